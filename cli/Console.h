// SPDX-License-Identifier: MIT
// What the runner and its subcommands show on the terminal besides their output: one-line messages on
// standard error, and the toolkit kept from opening a window or adding notes of its own.
#pragma once

#include <QString>

// Writes "chromata-run: LINE" and a line end to standard error.
void Say(const QString& line);

// Never a window, and no toolkit notes but its critical ones (each as "chromata-run: ..."): to be called
// before the application object is made.
void QuietToolkit();
