// Loads the lock driver library by path: the software lock's own, or the one the settings name.
#include "LockDriverLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>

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
} // namespace

QString SoftLockLibraryPath() {
    return QDir::cleanPath(ProgramFolder() + u'/' +
                           QString::fromUtf8(LOCKUTIL_SOFTLOCK_LIBRARY_FROM_PROGRAM));
}

QString SleepInhibitorLibraryPath() {
    return QDir::cleanPath(ProgramFolder() + u'/' +
                           QString::fromUtf8(LOCKUTIL_INHIBITOR_LIBRARY_FROM_PROGRAM));
}

LockDriverEntry ResolveLockDriver(const TDeploymentSettings& settings, const QString& settingsFile,
                                  TSettingsError& error) {
    const bool softLock = settings.Driver == TDriverKind::SoftLock;
    const QString path = softLock ? SoftLockLibraryPath() : settings.DriverLibrary;
    const QString entryPoint =
        softLock ? QString::fromLatin1(SoftLockEntryPoint) : settings.DriverEntryPoint;
    // One QLibrary per path, never unloaded once it answered (QLibrary's destructor leaves the
    // library loaded): connections hold the entry point until the process ends.
    static std::map<QString, QLibrary> libraries;
    const auto [place, added] = libraries.try_emplace(path, path);
    QLibrary* library = &place->second;
    if (!library->isLoaded() && !library->load()) {
        error.File = settingsFile;
        error.Key =
            SettingsKeyName(softLock ? TSettingsKey::DriverKind : TSettingsKey::DriverLibrary);
        // The loader's text holds the path from the settings file: escaped like every path.
        error.Problem =
            QStringLiteral("无法加载锁驱动库（%1）").arg(EscapedText(library->errorString()));
        libraries.erase(place);
        return nullptr;
    }
    const QFunctionPointer symbol = library->resolve(entryPoint.toLatin1().constData());
    if (symbol == nullptr) {
        error.File = settingsFile;
        error.Key =
            SettingsKeyName(softLock ? TSettingsKey::DriverKind : TSettingsKey::DriverEntryPoint);
        error.Problem = QStringLiteral("锁驱动库 %1 中没有此入口函数").arg(EscapedText(path));
        if (added) {
            // Loaded for this lookup alone; a library an earlier lookup loaded stays.
            library->unload();
            libraries.erase(place);
        }
        return nullptr;
    }
    return reinterpret_cast<LockDriverEntry>(symbol);
}
