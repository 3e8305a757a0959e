// The window tests' one way onto the offscreen platform, so that they need no display: for a Qt
// Test class, a GoogleTest program (OffscreenTestMain.cpp) and a test's own program alike.
#pragma once

#include <QApplication>
#include <QTest>

namespace testsupport {

// Chooses the offscreen platform; called before the application object is made, which is when
// the platform is chosen.
inline void UseOffscreenPlatform() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace testsupport

// The body of a test program's main(): picks the platform, then runs every test of TestClass.
template <class TestClass> int RunOffscreen(int argc, char* argv[]) {
    testsupport::UseOffscreenPlatform();
    QApplication app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}
