// Program start-up: the application's identity and the building of the main window.
#pragma once

#include <memory>

class Tmain;

namespace AppInfo {
// The application title, shown on the task bar (and the desktop entry's name).
inline constexpr const char* Title = "数字安全锁升级";
// The file's version information (also in UPSoftdog.rc and upsoftdog.desktop).
inline constexpr const char* FileDescription = "升级数字安全锁";
inline constexpr const char* FileVersion = "5.0.0.1";
inline constexpr const char* ProductVersion = "1.0.0.0";
// Chinese (PRC).
inline constexpr int LanguageId = 2052;
// The base name of the desktop entry and of the installed icon.
inline constexpr const char* DesktopName = "upsoftdog";
} // namespace AppInfo

// Gives the running application its title, version information, desktop identity and icon.
void SetUpApplication();

// Builds the main window, not yet shown.
std::unique_ptr<Tmain> CreateMainWindow();
