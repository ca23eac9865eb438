// SPDX-License-Identifier: MIT
// `chromata-run survey-map`: the map of a survey's slice as a PNG. Only the options and the files here;
// the slice and the drawing are render/SurveySlice and render/SurveyMap.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct TSurveyMapOptions {
    QString survey, output;
    QString x, y, where; // as given; --where may be given more than once, joined with commas
    int scale = 0;       // 0: SurveyMapScaleFor the slice
};

// Reads the arguments after "survey-map"; the reason when they are wrong. Sets `help` for --help.
std::optional<QString> ParseSurveyMapOptions(const QStringList& arguments, TSurveyMapOptions& options,
                                             bool& help);

// The help text of `chromata-run survey-map --help`.
extern const char* const SurveyMapHelp;

// Runs the command; `arguments` are the program's (its name, "survey-map", then the options). Exit
// status 0, 1 when a file cannot be read or written, 2 for bad usage.
int SurveyMapMain(const QStringList& arguments, char** argv);
