// SPDX-License-Identifier: MIT
// Chromata: a colour cellular automaton over the pixels of a picture.
#include "Application.h"
#include "CommandLine.h"
#include "StartSettings.h"
#include "TempFileRegistry.h"
#include "Unit1.h"

#include <QByteArray>

#include <memory>

int main(int argc, char** argv) {
    // Ctrl+C, a kill or a closed terminal during a save or a recording leaves no hidden temporary file.
    RemoveTemporaryFilesOnSignals();
    // --help and --version need no display: answered before the toolkit starts.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const TCommandLine early = ReadCommandLine(arguments, false); early.exitCode)
        return *early.exitCode;

    // The world is shown one image pixel to one screen pixel, whatever the screen's scale.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArray("0"));
    TApplication Application(argc, argv); // takes the toolkit's own options out of the arguments
    const TCommandLine commandLine = ReadCommandLine(TApplication::arguments(), true);
    if (commandLine.exitCode)
        return *commandLine.exitCode;

    std::unique_ptr<TForm1> mainForm;
    int status = 0;
    try {
        mainForm = std::make_unique<TForm1>();
        Form1 = mainForm.get();
        Form1->show();
        StartWith(*Form1, commandLine);
        status = Application.exec();
    } catch (...) {
        TApplication::ShowCurrentException();
        status = 1; // the window did not end as it should: a failure for whoever started it
    }
    Form1 = nullptr;
    return status;
}
