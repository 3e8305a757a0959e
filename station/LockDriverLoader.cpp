// Loads the lock driver library by path: the software lock's own, or the one the settings name.
#include "LockDriverLoader.h"

#include "ModuleLoader.h"

namespace {
// The software lock library's exported entry point.
constexpr const char* SoftLockEntryPoint = "softlock_entry";

// Why the library at path could not be used, in Chinese; what failed tells which key is at fault.
struct TLoadFailure {
    bool EntryPoint = false; // the entry point, not the library itself
    QString Problem;
};

// The operator's words for a driver library that could not be used.
QString DriverProblem(const TModuleProblem& problem) {
    const QString shown = EscapedText(problem.Path);
    switch (problem.Step) {
    case TModuleProblem::TStep::NotAbsolute:
        return QStringLiteral("应为驱动库文件的绝对路径");
    case TModuleProblem::TStep::Missing:
        return QStringLiteral("找不到锁驱动库 %1").arg(shown);
    case TModuleProblem::TStep::NotFile:
        return QStringLiteral("锁驱动库 %1 不是普通文件").arg(shown);
    case TModuleProblem::TStep::NotLoaded:
        return QStringLiteral("无法加载锁驱动库（%1）").arg(EscapedText(problem.LoaderText));
    case TModuleProblem::TStep::NoFunction:
        return QStringLiteral("锁驱动库 %1 中没有此入口函数").arg(shown);
    case TModuleProblem::TStep::ForeignFunction:
        return QStringLiteral("入口函数不在锁驱动库 %1 中").arg(shown);
    }
    return {};
}

// The entry point named entryPoint in exactly the library file at path.
LockDriverEntry Load(const QString& path, const QString& entryPoint, TLoadFailure& failure) {
    TModuleProblem problem;
    void* entry = LoadModuleFunction(path, entryPoint.toLatin1().constData(), problem);
    if (entry == nullptr) {
        failure.EntryPoint = problem.Step == TModuleProblem::TStep::NoFunction ||
                             problem.Step == TModuleProblem::TStep::ForeignFunction;
        failure.Problem = DriverProblem(problem);
    }
    return reinterpret_cast<LockDriverEntry>(entry);
}
} // namespace

QString SoftLockLibraryPath() {
    return ProgramFile(QString::fromUtf8(LOCKUTIL_SOFTLOCK_LIBRARY_FROM_PROGRAM));
}

LockDriverEntry LoadSoftLockDriver(const QString& path, TSettingsError& error) {
    TLoadFailure failure;
    const LockDriverEntry entry = Load(path, QString::fromLatin1(SoftLockEntryPoint), failure);
    if (entry == nullptr) {
        SettingsFailure(error, TSettingsProblem::BrokenInstall, QString());
        error.Problem = failure.Problem;
    }
    return entry;
}

LockDriverEntry ResolveLockDriver(const TDeploymentSettings& settings, const QString& settingsFile,
                                  TSettingsError& error) {
    if (settings.Driver == TDriverKind::SoftLock) {
        return LoadSoftLockDriver(SoftLockLibraryPath(), error);
    }
    TLoadFailure failure;
    const LockDriverEntry entry = Load(settings.DriverLibrary, settings.DriverEntryPoint, failure);
    if (entry == nullptr) {
        SettingsFailure(error, TSettingsProblem::DriverUnusable, settingsFile,
                        SettingsKeyName(failure.EntryPoint ? TSettingsKey::DriverEntryPoint
                                                           : TSettingsKey::DriverLibrary));
        error.Problem = failure.Problem;
    }
    return entry;
}
