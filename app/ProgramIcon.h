// The program's icon: every size it is drawn in, for title bars, task switchers and high-DPI
// screens.
#pragma once

#include <QIcon>

// The icon with its 16-pixel images (4-, 8- and 32-bit) and the sizes 24 to 128.
QIcon ProgramIcon();
