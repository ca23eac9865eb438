// SPDX-License-Identifier: MIT
// What the runner and its subcommands show on the terminal besides their output: one-line messages on
// standard error, and the toolkit kept from opening a window or adding notes of its own.
#pragma once

#include <QString>

// The words of an option that is not known, or that lacks its value, as the window's and the runner's own
// parser (the toolkit's) says them, so every command says them alike: "Unknown option 'bogus'." for
// "--bogus" or "--bogus=1", "Missing value after '--x'." for "--x".
QString UnknownOption(const QString& item);
QString MissingValue(const QString& item);

// Writes "chromata-run: LINE" and a line end to standard error.
void Say(const QString& line);

// Never a window, and no toolkit notes but its critical ones (each as "chromata-run: ..."): to be called
// before the application object is made.
void QuietToolkit();
