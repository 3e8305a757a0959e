// The program's icon: the desktop theme's first, else the built-in images in every size they are
// drawn in, for title bars, task switchers and high-DPI screens.
#include "ProgramIcon.h"

#include "AppVersion.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPixmap>

namespace {

// Up to 128 pixels: a 32-pixel title bar and a 64-pixel task switcher at twice the scale. The
// 256-pixel image is the theme's, for the menu and the software centres: handed to the window
// system with every start, it cost about 10 ms of the start-up under X11.
constexpr int LargestWindowIcon = 128;

} // namespace

QIcon BuiltInProgramIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, LargestWindowIcon}) {
        // Read as PNG by Qt's built-in reader: a reader left to find the format itself loads
        // and asks every image plugin installed (gif, ico, jpeg, ...) before it.
        QImageReader reader(QStringLiteral(":/icons/upsoftdog-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

namespace {

QIcon MakeProgramIcon() {
    // The installed icon under the application id, as the desktop entry names it: a theme that
    // draws its own gets it in the window too. Looked up by name in the theme's folders only;
    // the built-in images are made only when the theme has none.
    const QIcon themed = QIcon::fromTheme(QStringLiteral(LOCKUTIL_APP_ID));
    QIcon icon;
    if (!themed.isNull()) {
        for (const QSize& size : themed.availableSizes()) {
            if (size.width() <= LargestWindowIcon) {
                icon.addPixmap(themed.pixmap(size, 1.0));
            }
        }
    }
    return icon.isNull() ? BuiltInProgramIcon() : icon;
}

// The icon made for this application object's life.
QIcon* Made = nullptr;

void ForgetProgramIcon() {
    delete Made;
    Made = nullptr;
}

} // namespace

QIcon ProgramIcon() {
    // Made once: the application and its main window both carry it, and making it (the theme's
    // look-up, its images read) cost a few milliseconds of the start-up each time. Let go with
    // the application object, whose pixmaps it holds.
    if (Made == nullptr) {
        Made = new QIcon(MakeProgramIcon());
        qAddPostRoutine(&ForgetProgramIcon);
    }
    return *Made;
}
