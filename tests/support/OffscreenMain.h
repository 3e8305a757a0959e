// Runs one Qt Test class on the offscreen platform, so the window tests need no display.
#pragma once

#include <QApplication>
#include <QTest>

// The body of a test program's main(): picks the platform, then runs every test of TestClass.
template <class TestClass> int RunOffscreen(int argc, char* argv[]) {
    // The platform is chosen when the application object is made, so it is set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}
