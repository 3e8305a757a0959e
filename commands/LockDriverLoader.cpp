// Loads the lock driver library by path: the software lock's own, or the one the settings name.
#include "LockDriverLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {
// The software lock library's exported entry point.
constexpr const char* SoftLockEntryPoint = "softlock_entry";

// The folder of the running program, also before (or without) an application object.
QString ProgramFolder() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationDirPath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

// Why the library at path could not be used, in Chinese; what failed tells which key is at fault.
struct TLoadFailure {
    bool EntryPoint = false; // the entry point, not the library itself
    QString Problem;
};

bool SameFile(const QByteArray& a, const QByteArray& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The entry point named entryPoint in exactly the library file at path: never another file that
// the loader's search would find for the name, nor a function of a library it depends on.
LockDriverEntry Load(const QString& path, const QString& entryPoint, TLoadFailure& failure) {
    const QString shown = EscapedText(path);
    const QByteArray name = QFile::encodeName(path);
    struct stat file {};
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(u'\0'))) {
        failure.Problem = QStringLiteral("应为驱动库文件的绝对路径");
        return nullptr;
    }
    if (::stat(name.constData(), &file) != 0) {
        failure.Problem = QStringLiteral("找不到锁驱动库 %1").arg(shown);
        return nullptr;
    }
    if (!S_ISREG(file.st_mode)) {
        failure.Problem = QStringLiteral("锁驱动库 %1 不是普通文件").arg(shown);
        return nullptr;
    }
    // A path with a slash is loaded as that file, never looked for elsewhere. The library stays
    // loaded for the life of the process: connections hold its entry point until the end.
    void* library = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        failure.Problem = QStringLiteral("无法加载锁驱动库（%1）")
                              .arg(EscapedText(QString::fromLocal8Bit(why ? why : "")));
        return nullptr;
    }
    void* symbol = ::dlsym(library, entryPoint.toLatin1().constData());
    Dl_info info{};
    failure.EntryPoint = true;
    if (symbol == nullptr) {
        failure.Problem = QStringLiteral("锁驱动库 %1 中没有此入口函数").arg(shown);
    } else if (::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr ||
               !SameFile(info.dli_fname, name)) {
        // dlsym also finds the name in the libraries this one depends on (close in the C
        // library): only a function of this file is its entry point.
        failure.Problem = QStringLiteral("入口函数不在锁驱动库 %1 中").arg(shown);
    } else {
        return reinterpret_cast<LockDriverEntry>(symbol);
    }
    // Loaded for this lookup alone, or counted once more by it: either way, given back.
    ::dlclose(library);
    return nullptr;
}
} // namespace

QString SoftLockLibraryPath() {
    return QDir::cleanPath(ProgramFolder() + u'/' +
                           QString::fromUtf8(LOCKUTIL_SOFTLOCK_LIBRARY_FROM_PROGRAM));
}

QString SleepInhibitorLibraryPath() {
    return QDir::cleanPath(ProgramFolder() + u'/' +
                           QString::fromUtf8(LOCKUTIL_INHIBITOR_LIBRARY_FROM_PROGRAM));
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
