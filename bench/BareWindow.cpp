// The start-up floor: a bare Qt window with one memo and one button, built like the program.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("BareWindow"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QPlainTextEdit(&window));
    // The program's own button caption: drawing Chinese text needs a CJK font whatever the
    // program does, so the floor pays for it too.
    layout->addWidget(new QPushButton(QStringLiteral("信息查看"), &window));
    window.resize(440, 178);
    window.show();
    return QApplication::exec();
}
