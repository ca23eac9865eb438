// SPDX-License-Identifier: MIT
#include "Subcommands.h"

#include "SurveyCommand.h"
#include "SurveyMapCommand.h"

namespace {

// Ties each subcommand's name, help texts and entry function together in one constant table, which
// the lookup, the usage line and the help all walk in row order. The help therefore lists the rows
// as they stand here. The first two rows share one entry, which tells them apart by the arguments
// it is passed.
constexpr TSubcommand Table[] = {
    {"survey",
     "PICTURE -n N [--rules VALUES] [--red VALUES] [--green VALUES] [--blue VALUES]\n"
     "[--fit] [--shard I/K | --shard auto] [--shards K] [-j THREADS] [-q] -o OUT.csv",
     "one CSV row per run of a survey of the rules and divisors: its class\n"
     "(black, still, cycle, open) and its last world's measures; restartable, and\n"
     "split into shards for a cluster",
     SurveyMain},
    {"survey-merge", "-o SURVEY.csv SHARD.csv... | --check SHARD.csv...",
     "the shards of one survey as one CSV, every run once, in run order; with\n"
     "--check, the shards missing and the sbatch line that computes them",
     SurveyMain},
    {"survey-map", "SURVEY.csv --x AXIS --y AXIS [--where AXIS=VALUE,...] [--scale S] -o MAP.png",
     "a survey's slice drawn as a map, a square per run coloured by its class", SurveyMapMain},
};

// The help's lines under a subcommand start in the column of the options' descriptions above them.
constexpr int HelpColumn = 26;
// A synopsis too long for one line goes on under the subcommand's name.
constexpr int SynopsisIndent = 6;

// Splits at '\n' and ends every line with one, the last included. With `first` false the first
// line gets no indent, since the caller has already put the name before it: "a\nb" at indent 6
// gives "a", then six spaces and "b".
QString Indented(const char* text, int indent, bool first) {
    const QStringList lines = QString::fromLatin1(text).split(u'\n');
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i)
        out += (i > 0 || first ? QString(indent, u' ') : QString()) + lines[i] + u'\n';
    return out;
}

} // namespace

std::span<const TSubcommand> Subcommands() {
    return Table;
}

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const TSubcommand* FindSubcommand(const QString& name) {
    for (const TSubcommand& s : Table)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

QString SubcommandNames() {
    QStringList names;
    for (const TSubcommand& s : Table)
        names.append(QLatin1String(s.name));
    return names.join(u'|');
}

QString SubcommandsHelp() {
    QString text = QStringLiteral("Subcommands (each lists its options with --help):\n");
    for (const TSubcommand& s : Table) {
        text += QStringLiteral("  chromata-run %1 ").arg(QLatin1String(s.name));
        text += Indented(s.synopsis, SynopsisIndent, false);
        text += Indented(s.help, HelpColumn, true);
    }
    return text;
}
