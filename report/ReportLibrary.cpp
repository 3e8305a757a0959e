// The report module's export: the receipt rendered as a PDF. The command line loads the module
// by path for history report alone, so that nothing else it does links or loads Qt Gui.
#include "ReceiptPdf.h"

#include <QGuiApplication>

#include <memory>
#include <new>

namespace {

namespace Msg {
const QString NotGui =
    QStringLiteral("回执需要 Qt Gui 的应用对象：调用前要结束程序的 Qt Core 应用对象。");
const QString NoMemory = QStringLiteral("内存不足");
} // namespace Msg

// The arguments of the module's own application: the offscreen platform and its own theme, asked
// for here and nowhere else (the environment stays as the user set it), so that no display, no
// desktop's theme plugin and no D-Bus is touched.
int ApplicationArgc = 5;
char ProgramName[] = "upsoftdog";
char PlatformOption[] = "-platform";
char Offscreen[] = "offscreen";
char ThemeOption[] = "-platformtheme";
char OffscreenTheme[] = "offscreen";
char* ApplicationArgv[] = {ProgramName, PlatformOption, Offscreen,
                           ThemeOption, OffscreenTheme, nullptr};

// The toolkit's own messages while the module runs (its application's start on a machine without
// XDG_RUNTIME_DIR, say): not the program's, which tells a failure in its own words.
void Unsaid(QtMsgType, const QMessageLogContext&, const QString&) {}

// Lets the toolkit say nothing for its life, then gives back what was there.
class TToolkitSilence {
public:
    TToolkitSilence() : Previous_(qInstallMessageHandler(&Unsaid)) {}
    ~TToolkitSilence() { qInstallMessageHandler(Previous_); }
    TToolkitSilence(const TToolkitSilence&) = delete;
    TToolkitSilence& operator=(const TToolkitSilence&) = delete;

private:
    QtMessageHandler Previous_;
};

} // namespace

// Renders receipt into pdf, in a QGuiApplication made for the call and ended after it when none
// runs yet (the command line's run); a program that has one already (a test) renders in it.
// False with problem.
extern "C" Q_DECL_EXPORT bool upsoftdog_report_render(const TReceipt* receipt, QByteArray* pdf,
                                                      QString* problem) {
    try {
        const TToolkitSilence silence;
        std::unique_ptr<QGuiApplication> application;
        if (QCoreApplication::instance() == nullptr) {
            application = std::make_unique<QGuiApplication>(ApplicationArgc, ApplicationArgv);
        } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
            *problem = Msg::NotGui;
            return false;
        }
        return RenderReceiptPdf(*receipt, *pdf, *problem);
    } catch (const std::bad_alloc&) {
        *problem = Msg::NoMemory;
        return false;
    }
}
