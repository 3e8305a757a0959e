// The main() of the GoogleTest programs that need a QApplication, on the offscreen platform.
#include "OffscreenMain.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::UseOffscreenPlatform();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
