// The program's icon: every size it is drawn in, for title bars, task switchers and high-DPI
// screens.
#include "ProgramIcon.h"

#include <QImageReader>
#include <QPixmap>

QIcon ProgramIcon() {
    QIcon icon;
    // Up to 128 pixels: a 32-pixel title bar and a 64-pixel task switcher at twice the scale.
    // The 256-pixel image is the theme's, for the menu and the software centres: handed to the
    // window system with every start, it cost about 10 ms of the start-up under X11.
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        // Read as PNG by Qt's built-in reader: a reader left to find the format itself loads
        // and asks every image plugin installed (gif, ico, jpeg, ...) before it.
        QImageReader reader(QStringLiteral(":/icons/icons/upsoftdog-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}
