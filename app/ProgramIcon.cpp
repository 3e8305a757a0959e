// The program's icon: every size it is drawn in, for title bars, task switchers and high-DPI
// screens.
#include "ProgramIcon.h"

QIcon ProgramIcon() {
    QIcon icon(QStringLiteral(":/icons/UPSoftdog.ico"));
    for (const int size : {24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/icons/upsoftdog-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}
