// The program's icon: every size it is drawn in, for title bars, task switchers and high-DPI
// screens.
#pragma once

#include <QIcon>

// The desktop theme's icon for the application id where the theme has one, else the built-in
// icon.
QIcon ProgramIcon();

// The built-in icon in the sizes 16 to 128, read by Qt's built-in PNG reader alone.
QIcon BuiltInProgramIcon();
