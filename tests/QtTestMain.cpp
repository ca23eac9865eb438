// main for the window tests: one QApplication for the whole program, created only when tests run
// (listing them, as CTest does at build time, needs no display).
#include "Application.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<TApplication> app;
    if (!listing)
        app = std::make_unique<TApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
