// Loads the lock driver the deployment settings choose, by path and entry-point name.
#pragma once

#include "DeploymentSettings.h"
#include "LockDriver.h"

// Where the software lock's shared library lies: in the program's private library folder, at
// the same place relative to the program in the build tree and in an installation.
QString SoftLockLibraryPath();

// Where the sleep inhibitor's module lies: beside the software lock's library.
QString SleepInhibitorLibraryPath();

// The entry point of the configured driver library, loaded by path (kept loaded for the life of
// the process): the software lock's own library for Kind=softlock, the named library and export
// for Kind=library. Null with error filled (naming the settings file and key) when the library
// cannot be loaded or lacks the export.
LockDriverEntry ResolveLockDriver(const TDeploymentSettings& settings, const QString& settingsFile,
                                  TSettingsError& error);
