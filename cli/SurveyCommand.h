// SPDX-License-Identifier: MIT
// `chromata-run survey` and `survey-merge`: the worker that runs a shard into OUT.csv.part and, when
// every run is there, writes OUT.csv and its sidecar; and the merge that checks the shards are whole.
#pragma once

#include "SurveyOptions.h"
#include "SurveyRows.h"
#include "World.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

// `chromata-run survey ...` and `chromata-run survey-merge ...` (arguments[1] tells which), from their
// command line on: the subcommands' entry.
int SurveyMain(const QStringList& arguments, char** argv);

// Exit status 0 when every run of the shard is in o.output, 1 when a file cannot be read or written
// (or OUT.csv.part is another survey's); says why on `say`.
int RunSurvey(const TSurveyOptions& o, const std::function<void(const QString&)>& say);
// Exit status 0 when the merged survey is written, 1 otherwise (nothing is written then).
int MergeSurveys(const TMergeOptions& o, const std::function<void(const QString&)>& say);
