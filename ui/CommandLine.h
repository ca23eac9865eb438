// SPDX-License-Identifier: MIT
// The program's command line: `chromata [PICTURE]`, `chromata --random S`, `--help`, `--version`. Reading it
// needs no application object and no display, so the help (from which the manual page is made) and the
// version print anywhere.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct TCommandLine {
    // Set when the program ends at once with this exit code: 0 after the help or the version, 2 after a
    // wrong option or argument (the reason and the usage already printed to standard error).
    std::optional<int> exitCode;
    QString picture;                         // the picture to open at start-up; empty: none
    std::optional<std::uint64_t> randomSeed; // --random S: the random world to start from instead
};

// Reads `arguments` (the program's name first) and prints what the help and version options ask for.
// With `toolkitOptionsRemoved` false an unknown option is not yet an error: the toolkit's own options
// (such as -platform) are still among the arguments; then only --help and --version are answered (and,
// when there is no display to start on, the errors too).
TCommandLine ReadCommandLine(const QStringList& arguments, bool toolkitOptionsRemoved);
