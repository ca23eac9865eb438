// SPDX-License-Identifier: MIT
// The shards beside a shard: the finished shards' sidecars in its output's folder, so that a shard cut
// another way than the survey it joins (another number of shards, or its index already in another file)
// stops before it runs rather than make a merge fail after every task is done.
#pragma once

#include "SurveyDescription.h"

#include <QString>

// What is wrong with shard `d` (whose picture's hash is known) writing `output` among the sidecars in
// that folder: empty when every finished shard there of the same survey is cut into as many shards and
// none holds d's index; sidecars of other surveys, of the whole survey (a merge's output) and files that
// are no sidecar are no neighbours. The message names the neighbours (a few, and how many in all).
std::string ShardNeighbourConflict(const QString& output, const TSurveyDescription& d);
