// Program start-up: the application's identity and the building of the main window.
#pragma once

#include "AppVersion.h"
#include "CommandLine.h"
#include "DeploymentSettings.h"
#include "LockDriver.h"
#include "ProgramSettings.h"
#include "ToolkitTexts.h"

#include <memory>

class Tmain;

namespace AppInfo {
// The application's name, ASCII: X11 makes the class of its windows (WM_CLASS) from it, which
// the desktop entry's StartupWMClass matches. The task bar shows the Chinese title from the
// desktop entry (数字安全锁升级) and the window's own caption.
inline constexpr const char* Name = LOCKUTIL_APP_NAME;
// The file's version information (the versions come from the build, as in UPSoftdog.rc and
// upsoftdog.desktop).
inline constexpr const char* FileDescription = "升级数字安全锁";
inline constexpr const char* FileVersion = LOCKUTIL_FILE_VERSION;
inline constexpr const char* ProductVersion = LOCKUTIL_PRODUCT_VERSION;
// Chinese (PRC).
inline constexpr int LanguageId = 2052;
// The application id: the base name of the desktop entry, the metainfo and the installed icon.
inline constexpr const char* DesktopName = LOCKUTIL_APP_ID;
} // namespace AppInfo

// The caption of the box that tells why the program cannot work (a start-up problem), before the
// window or over it, and again at a press: the same words as the close-failure box's, its own
// text all the same.
inline constexpr const char* StartupErrorCaption = "错误提示";

// Gives the running application its title, version information, desktop identity and icon.
void SetUpApplication();

// The same, its icon and the toolkit's Chinese texts left for after the main window's first
// paint (StartMainWindow), or for the first box that comes before it: the program's own start.
void SetUpApplicationForFirstPaint();

// Reads the deployment settings (the one file the command line names, else the usual places);
// on a problem shows the error box naming the file and key (never a value) and answers false.
bool ReadStartupSettings(TDeploymentSettings& settings, const TProgramOptions& options = {});

// Checks the decoding (MissingDecoding), reads the deployment settings (the one file the
// command line names, else the usual places) and resolves the lock driver they choose. On any
// problem shows the error box naming what is missing, or the settings file and key (never a
// value), and answers false. When no settings file exists at all, the message also says where
// the example settings are.
bool LoadStartupSettings(TDeploymentSettings& settings, LockDriverEntry& entry,
                         const TProgramOptions& options = {});

// Shows a start-up problem in the error box (and on standard error, with every settings file
// looked at), before any window or over it; skinned unless the command line asked for the
// platform's look.
void ShowStartupError(const TStartupProblem& problem, bool skinned = true);

// Checks the code page 936 converter, reads the settings, then builds and shows the main window;
// null (after the error box) when they are unusable. DES and the driver library are checked and
// loaded once the window is painted, before any press: when they fail, the error box shows over
// the window and the application's event loop ends with 1.
std::unique_ptr<Tmain> StartMainWindow(const TProgramOptions& options = {});

// Builds the main window over the given settings and driver, not yet shown.
std::unique_ptr<Tmain> CreateMainWindow(const TDeploymentSettings& settings = {},
                                        LockDriverEntry entry = nullptr);
