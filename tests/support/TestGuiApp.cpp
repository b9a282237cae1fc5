#include <QApplication>

#include <cstdlib>
#include <memory>

std::unique_ptr<QCoreApplication> VqCreateTestApplication(int& argc, char** argv) {
    // Widget tests never need a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return std::make_unique<QApplication>(argc, argv);
}
