// SPDX-License-Identifier: MIT
// The program's command line: `chromata [--rule R|FILE.crule] [--divisors RED,GREEN,BLUE] [--fit] [PICTURE]`,
// `chromata --random S`, each with `--size WxH|picture`, `--help`, `--version`. Reading it needs no
// application object and no display, so the help (from which the manual page is made) and the version print
// anywhere.
#pragma once

#include "RuleFile.h"
#include "WorldSizeValue.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

struct TCommandLine {
    // Set when the program ends at once with this exit code: 0 after the help or the version, 2 after a
    // wrong option or argument (the reason and the usage already printed to standard error), 1 when the
    // rule file --rule names cannot be read (the reason printed).
    std::optional<int> exitCode;
    QString picture; // the picture to open at start-up; empty: none
    // The settings a survey's row names, set as the user would before the picture opens; any of them
    // needs a picture. Given any, the picture opens fitted exactly when `fit` is set (not remembered).
    std::optional<RuleChoice> rule{};             // --rule R, a built-in rule, or FILE.crule, compiled
    std::optional<std::array<int, 3>> divisors{}; // red, green, blue, each 1..200
    bool fit = false;
    std::optional<std::uint64_t> randomSeed{}; // --random S: the random world to start from instead
    std::optional<TWorldSizeRead> size{};      // --size WxH|picture: the world's size for this start
    bool SetsTheWorld() const { return rule || divisors || fit; }
};

// Reads `arguments` (the program's name first) and prints what the help and version options ask for.
// With `toolkitOptionsRemoved` false an unknown option is not yet an error: the toolkit's own options
// (such as -platform) are still among the arguments; then only --help and --version are answered (and,
// when there is no display to start on, the errors too).
TCommandLine ReadCommandLine(const QStringList& arguments, bool toolkitOptionsRemoved);
