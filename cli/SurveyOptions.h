// SPDX-License-Identifier: MIT
// The command lines of `chromata-run survey` and `chromata-run survey-merge`, read and checked before
// anything runs: bad usage changes nothing and says what is wrong (exit status 2).
#pragma once

#include "SurveyDescription.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

struct TSurveyOptions {
    QString picture;
    TSurveyDescription description; // all but the picture's hash, which the picture gives; its rules compiled
    bool sizePicture = false;       // --size picture: the world is the picture's size, known once it is read
    bool sharded = false;           // --shard given: one of the shards beside it
    int jobs = 0;                   // 0: one per core
    bool quiet = false;
    QString output;
};

struct TMergeOptions {
    QStringList shards;
    QString output;     // empty with check
    bool check = false; // --check: which shards are missing, and nothing written
};

struct TParsedSurvey {
    // BadFile: a rule file that cannot be read (exit 1) or is not a rule (exit 2).
    enum class TKind { Survey, Merge, Help, UsageError, BadFile };
    TKind kind = TKind::Survey;
    TSurveyOptions survey;
    TMergeOptions merge;
    QString text;       // the help text, or what is wrong
    int exitStatus = 0; // for BadFile
};

// An environment variable's value, or nothing when it is not set.
using TEnvironment = std::function<std::optional<std::string>(const char* name)>;
TEnvironment ProcessEnvironment();

// The shard --shard auto means: Slurm's array task (SLURM_ARRAY_TASK_ID of `shards` or CHROMATA_SHARDS,
// else SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN of SLURM_ARRAY_TASK_COUNT), a Kubernetes Indexed Job's
// JOB_COMPLETION_INDEX, or GNU parallel's PARALLEL_SEQ - 1, the last two of `shards` (--shards) or
// CHROMATA_SHARDS. Throws ESurveyUsage naming the variable that is missing or does not fit.
void AutoShard(const TEnvironment& environment, std::optional<std::int64_t> shards, TSurveyDescription& d);

// Reads `arguments` (the program's name first, then "survey" or "survey-merge") and compiles the rule
// files --rules names. Never fails: bad usage comes back as UsageError, a bad rule file as BadFile.
TParsedSurvey ParseSurveyCommandLine(const QStringList& arguments,
                                     const TEnvironment& environment = ProcessEnvironment());

inline const char* const SurveyUsageLine = "Usage: chromata-run survey PICTURE -n N [options] -o OUT.csv\n"
                                           "       chromata-run survey-merge -o SURVEY.csv SHARD.csv...\n"
                                           "       chromata-run survey-merge --check SHARD.csv...";
