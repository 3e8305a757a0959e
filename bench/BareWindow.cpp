// The start-up floors, built like the program: the program's window as the toolkit draws it (the
// same widgets, captions and fonts, the note's bold face included) without skin, settings,
// driver or decoding; built with LOCKUTIL_BARE_CHECKS, the same window after the least a program
// must do before its first paint to refuse to start without DES and code page 936: one DES-ECB
// block through OpenSSL's legacy provider and one GBK decode.
#include "BareWindowForm.h"

#include <QApplication>

#ifdef LOCKUTIL_BARE_CHECKS
#include "BareChecks.h"
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
#ifdef LOCKUTIL_BARE_CHECKS
    if (!bare::DesWorks() || !bare::CodePage936Works()) {
        return 1;
    }
    const QString name = QStringLiteral("BareWindowChecked");
#else
    const QString name = QStringLiteral("BareWindow");
#endif
    QWidget window;
    bare::BuildWindow(window, name);
    window.show();
    return QApplication::exec();
}
