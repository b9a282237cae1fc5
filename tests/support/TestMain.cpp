#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>

// Tests that link vq_test_gui get a QApplication instead (see TestGuiApp.cpp).
std::unique_ptr<QCoreApplication> VqCreateTestApplication(int& argc, char** argv) __attribute__((weak));

int main(int argc, char** argv) {
    // Where tests find their data and the programs of the build.
    ::setenv("VQ_SOURCE_DIR", VQ_SOURCE_DIR, 0);
    ::setenv("VQ_TEST_DATA", VQ_SOURCE_DIR "/tests/data", 0);
    ::setenv("VQ_BUILD_DIR", VQ_BUILD_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (VqCreateTestApplication)
        app = VqCreateTestApplication(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
