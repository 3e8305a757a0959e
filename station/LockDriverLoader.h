// Loads the lock driver the deployment settings choose, by path and entry-point name.
#pragma once

#include "DeploymentSettings.h"
#include "LockDriver.h"

// Where the software lock's shared library lies: in the program's private library folder, at
// the same place relative to the program in the build tree and in an installation.
QString SoftLockLibraryPath();

// The software lock's entry point from its library at path; a library missing or unusable there
// is a broken installation (error of kind BrokenInstall), not a fault of the settings.
LockDriverEntry LoadSoftLockDriver(const QString& path, TSettingsError& error);

// The entry point of the configured driver library, loaded by path (kept loaded for the life of
// the process): the software lock's own library for Kind=softlock, the named library and export
// for Kind=library: exactly the file [Driver] Library names (an absolute path to a regular file),
// and a function of that file. Null with error filled when it cannot be used: naming the settings
// file and [Driver] Library or EntryPoint, or a broken installation for the software lock.
LockDriverEntry ResolveLockDriver(const TDeploymentSettings& settings, const QString& settingsFile,
                                  TSettingsError& error);
