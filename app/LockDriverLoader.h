// Chooses the lock driver's entry point from the deployment settings.
#pragma once

#include "DeploymentSettings.h"
#include "LockDriver.h"

// The entry point of the configured driver: the software lock, or the named export of a driver
// library loaded by path (kept loaded for the life of the process). Null with error filled
// (naming the settings file and key) when the library cannot be loaded or lacks the export.
LockDriverEntry ResolveLockDriver(const TDeploymentSettings& settings, const QString& settingsFile,
                                  TSettingsError& error);
