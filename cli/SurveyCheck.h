// SPDX-License-Identifier: MIT
// `chromata-run survey-merge --check SHARD...`: after a failed task, which shards of the survey are not
// finished yet, and the command that computes exactly those, so the merge can follow.
#pragma once

#include "SurveyDescription.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <string>

// The indices as Slurm's --array takes them: "3,17,40-49".
std::string ArrayIndices(const std::set<std::int64_t>& indices);

// The survey's own options (all but the shard, -j, -q and -o) as a shell reads them back, its picture
// first: by the name it was given, else "PICTURE".
std::string SurveyArguments(const TSurveyDescription& d);

// Reads every shard named, each row checked; writes to `out` the shards of the survey that are missing
// or unfinished by index and the sbatch line that computes them, or that every shard is finished. Exit
// status 0 when every shard is finished, 1 when one is not or the files are not the shards of one survey
// cut one way (said on `say`, with each shard that cannot be used and why).
int CheckShards(const QStringList& shards, const std::function<void(const QString&)>& out,
                const std::function<void(const QString&)>& say);
