// SPDX-License-Identifier: MIT
#include "ShardNeighbours.h"

#include "SurveyInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <map>
#include <vector>

namespace {

// Searches the .json sidecars beside a shard's output for shards of the same survey that clash
// with it, and words one conflict, or returns an empty string. Each sidecar that parses and
// matches the survey is sorted by its fault: cut into another number of shards, or holding the
// same index. A different count is told first.
std::string ShardText(const TSurveyDescription& d) {
    return std::to_string(d.ShardIndex) + "/" + std::to_string(d.ShardCount);
}

// "a.csv (3/4), b.csv (5/4) and 7 more".
std::string Named(const std::vector<std::string>& names) {
    std::string text;
    const std::size_t shown = std::min<std::size_t>(names.size(), 3);
    // Compares with the full size, so of nine names the third follows a comma and " and 6 more"
    // ends the text.
    for (std::size_t i = 0; i < shown; ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    if (names.size() > shown)
        text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

} // namespace

std::string ShardNeighbourConflict(const QString& output, const TSurveyDescription& d) {
    const QFileInfo out(output);
    // Skipped below, so that writing a shard again does not clash with its own earlier sidecar.
    const QString own = out.fileName() + QStringLiteral(".json");
    QDir folder = out.absoluteDir();
    const QStringList names =
        folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name);
    std::map<std::int64_t, std::vector<std::string>> otherCuts; // K: the shards cut into K
    std::vector<std::string> sameIndex;
    for (const QString& name : names) {
        if (name == own)
            continue;
        const std::string path = QFile::encodeName(folder.filePath(name)).toStdString();
        struct stat status {};
        // lstat does not follow links, so a link is passed over, as is a pipe, whose reading could
        // block.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        TSurveyDescription there;
        try {
            there = ParseSidecarJson(ReadSmallSurveyFile(path, MaxSidecarBytes));
        } catch (const std::exception&) {
            continue; // not a survey's sidecar, or one that cannot be read: the merge says so
        }
        // A count of 1 is a whole survey, not a shard.
        if (there.ShardCount == 1 || !SurveyDifference(there, "", d, "").empty())
            continue;
        // Drops ".json": "a.csv.json" becomes "a.csv".
        const std::string csv = name.chopped(5).toStdString() + " (" + ShardText(there) + ")";
        if (there.ShardCount != d.ShardCount)
            otherCuts[there.ShardCount].push_back(csv);
        else if (there.ShardIndex == d.ShardIndex)
            sameIndex.push_back(csv);
    }
    const std::string self = "shard " + ShardText(d) + " of this survey";
    // The map is ordered, so the smallest other count is the one told.
    if (!otherCuts.empty()) {
        const auto& [count, shards] = *otherCuts.begin();
        return self + " does not fit the shards beside it: " + Named(shards) +
               (shards.size() == 1 ? " is a shard" : " are shards") + " of the same survey in " +
               std::to_string(count) + " (give --shards " + std::to_string(count) +
               " or set CHROMATA_SHARDS=" + std::to_string(count) + ")";
    }
    if (!sameIndex.empty())
        return self + " is in " + Named(sameIndex) + " already";
    return {};
}
