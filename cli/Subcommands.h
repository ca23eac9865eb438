// SPDX-License-Identifier: MIT
// The runner's subcommands, one row each: `chromata-run NAME ...` runs the row's entry, and the runner's
// help lists every row. A new subcommand is one row here and the code it runs.
#pragma once

#include <QString>
#include <QStringList>

#include <span>

struct TSubcommand {
    const char* name;
    const char* synopsis; // its options, as `chromata-run --help` shows them; a '\n' breaks the line
    const char* help;     // what it does, as `chromata-run --help` shows it; a '\n' breaks the line
    // Runs it: `arguments` are the program's (its name, the subcommand's name, then the options), `argv`
    // the process's, for the application object; gives the exit status.
    int (*entry)(const QStringList& arguments, char** argv);
};

std::span<const TSubcommand> Subcommands();
// The row named `name` exactly, or null.
const TSubcommand* FindSubcommand(const QString& name);

// Their names for the runner's usage line: "survey|survey-merge|survey-map".
QString SubcommandNames();
// The part of `chromata-run --help` that lists them, from its heading to its last line end.
QString SubcommandsHelp();
