// SPDX-License-Identifier: MIT
// main for the window tests: one application object for the whole program, created only when tests run
// (listing them, as CTest does at build time, needs no display).
#include "Application.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Read from the parsed flags: InitGoogleTest has taken "--gtest_list_tests" out of argv.
    const bool listing = GTEST_FLAG_GET(list_tests);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0"); // one image pixel to one screen pixel, as the program runs
    // Tests for a real X server skip when there is none, rather than failing to start.
    const bool noXServer = qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY");
    // Settings the window remembers go to a folder of the test's own, never to the user's.
    QTemporaryDir settings;
    if (!listing)
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    // So does the data folder, with the samples folder an installed program finds there (the test
    // programs have none beside them): the open dialog's first folder.
    QTemporaryDir data;
    if (!listing) {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        QDir(data.path()).mkpath(QStringLiteral("chromata/samples"));
    }
    std::unique_ptr<TApplication> app;
    if (!listing && !noXServer) {
        app = std::make_unique<TApplication>(argc, argv);
        // Tests close windows and open new ones: closing one must not end the application.
        TApplication::setQuitOnLastWindowClosed(false);
    }
    return RUN_ALL_TESTS();
}
