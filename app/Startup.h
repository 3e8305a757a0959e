// Program start-up: the application's identity and the building of the main window.
#pragma once

#include "AppVersion.h"
#include "DeploymentSettings.h"
#include "LockDriver.h"

#include <memory>

class Tmain;

namespace AppInfo {
// The application title, shown on the task bar (and the desktop entry's name).
inline constexpr const char* Title = "数字安全锁升级";
// The file's version information (the versions come from the build, as in UPSoftdog.rc and
// upsoftdog.desktop).
inline constexpr const char* FileDescription = "升级数字安全锁";
inline constexpr const char* FileVersion = LOCKUTIL_FILE_VERSION;
inline constexpr const char* ProductVersion = LOCKUTIL_PRODUCT_VERSION;
// Chinese (PRC).
inline constexpr int LanguageId = 2052;
// The base name of the desktop entry and of the installed icon.
inline constexpr const char* DesktopName = "upsoftdog";
} // namespace AppInfo

// Gives the running application its title, version information, desktop identity and icon.
void SetUpApplication();

// What the program's answers rest on, beyond the settings: DES (the enterprise code) and the
// code page 936 converter (the lock texts and the key). Empty when both work, else the message
// that says what is missing.
QString MissingDecoding();

// Checks the decoding (MissingDecoding), reads the deployment settings and resolves the lock
// driver they choose. On any problem shows the skinned error box naming what is missing, or the
// settings file and key (never a value), and answers false.
bool LoadStartupSettings(TDeploymentSettings& settings, LockDriverEntry& entry);

// Shows a start-up error in the skinned error box (and on standard error), before any window.
void ShowStartupError(const QString& message);

// Reads the settings, chooses the driver, then builds and shows the main window; null (after the
// error box) when the settings or the driver are unusable.
std::unique_ptr<Tmain> StartMainWindow();

// Builds the main window over the given settings and driver, not yet shown.
std::unique_ptr<Tmain> CreateMainWindow(const TDeploymentSettings& settings = {},
                                        LockDriverEntry entry = nullptr);
