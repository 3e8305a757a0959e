// Resolves the lock driver: the built-in software lock or a driver library loaded by path.
#include "LockDriverLoader.h"

#include "SoftLock.h"

#include <QLibrary>

#include <list>

LockDriverEntry ResolveLockDriver(const TDeploymentSettings& settings, const QString& settingsFile,
                                  TSettingsError& error) {
    if (settings.Driver == TDriverKind::SoftLock) {
        return &softlock_entry;
    }
    // Never unloaded (QLibrary's destructor leaves the library loaded): connections hold the
    // entry point until the process ends.
    static std::list<QLibrary> libraries;
    QLibrary* library = &libraries.emplace_back(settings.DriverLibrary);
    if (!library->load()) {
        error.File = settingsFile;
        error.Key = QStringLiteral("[Driver] Library");
        error.Problem = QStringLiteral("无法加载锁驱动库（%1）").arg(library->errorString());
        libraries.pop_back();
        return nullptr;
    }
    const QFunctionPointer symbol = library->resolve(settings.DriverEntryPoint.toLatin1().constData());
    if (symbol == nullptr) {
        error.File = settingsFile;
        error.Key = QStringLiteral("[Driver] EntryPoint");
        error.Problem = QStringLiteral("锁驱动库 %1 中没有此入口函数").arg(settings.DriverLibrary);
        library->unload();
        libraries.pop_back();
        return nullptr;
    }
    return reinterpret_cast<LockDriverEntry>(symbol);
}
