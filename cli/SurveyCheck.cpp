// SPDX-License-Identifier: MIT
#include "SurveyCheck.h"

#include "ShellWord.h"
#include "SurveyFile.h"

#include <QFile>
#include <QFileInfo>

#include <map>
#include <optional>

// Reads the shards to their ends, notes which file holds each index, and turns the gaps into a
// command line that computes them. The first readable shard sets the survey and the shard count
// that later ones must match, and its folder and options go into the command. The gaps are kept in
// a sorted set, which the range writer relies on to join consecutive indices: {0,1,5,6,7} becomes
// "0,1,5-7".
std::string ArrayIndices(const std::set<std::int64_t>& indices) {
    std::string text;
    for (auto it = indices.begin(); it != indices.end();) {
        const std::int64_t first = *it;
        std::int64_t last = first;
        for (++it; it != indices.end() && *it == last + 1; ++it)
            ++last;
        text += (text.empty() ? "" : ",") + std::to_string(first);
        // Two neighbours stay a pair, as in "3,4"; from three on only the ends are written, with a
        // dash between.
        if (last > first)
            text += (last == first + 1 ? "," : "-") + std::to_string(last);
    }
    return text;
}

// The options pair with the axes by position, so both must keep the order rules, red, green, blue.
// --fit and --size are added only when they differ from the default.
std::string SurveyArguments(const TSurveyDescription& d) {
    std::string s = d.PictureName.empty() ? "PICTURE" : ShellWord(d.PictureName);
    s += " -n " + std::to_string(d.Generations);
    static const std::array<const char*, 4> options{"--rules", "--red", "--green", "--blue"};
    for (int a = 0; a < 4; ++a)
        s += std::string(" ") + options[a] + " " + ShellWord(d.Axes[a].Text);
    if (d.Fit)
        s += " --fit";
    if (d.Size != WorldSize{})
        s += " --size " + SurveySizeText(d.Size);
    return s;
}

int CheckShards(const QStringList& shards, const std::function<void(const QString&)>& out,
                const std::function<void(const QString&)>& say) {
    std::optional<TSurveyDescription> survey;
    QString first, folder;
    std::map<std::int64_t, QString> finished; // index: its file
    bool usable = true;
    for (const QString& name : shards) {
        TSurveyDescription d;
        try {
            TSurveyReader reader(QFile::encodeName(name).toStdString());
            // The rows are read for their checks alone: a bad one throws, so a shard counts as
            // finished only after its last row has passed.
            TSurveyRow row;
            while (reader.Next(row)) {
            }
            d = reader.Description();
        } catch (const std::exception& e) {
            say(QString::fromStdString(e.what()));
            continue; // its index stays missing: the task that writes it must run again
        }
        if (!survey) {
            survey = d;
            first = name;
            folder = QFileInfo(name).path();
        } else if (d.SurveyText() != survey->SurveyText()) {
            say(QStringLiteral("\"%1\" is a shard of another survey than \"%2\": %3")
                    .arg(name, first,
                         QString::fromStdString(
                             SurveyDifference(d, QFileInfo(name).fileName().toStdString(), *survey,
                                              QFileInfo(first).fileName().toStdString()))));
            return 1;
        } else if (d.ShardCount != survey->ShardCount) {
            say(QStringLiteral("\"%1\" is shard %2/%3, \"%4\" shard %5/%6: the survey is cut two ways")
                    .arg(name)
                    .arg(d.ShardIndex)
                    .arg(d.ShardCount)
                    .arg(first)
                    .arg(survey->ShardIndex)
                    .arg(survey->ShardCount));
            return 1;
        }
        // emplace keeps the file already stored under an index, so the message can name both; one
        // file given twice is caught here too.
        const auto [at, fresh] = finished.emplace(d.ShardIndex, name);
        if (!fresh) {
            say(QStringLiteral("shard %1/%2 is in both \"%3\" and \"%4\"")
                    .arg(d.ShardIndex)
                    .arg(d.ShardCount)
                    .arg(at->second, name));
            // The loop goes on, so that further doubles are reported in the same call; the failure
            // is returned after it.
            usable = false;
        }
    }
    if (!usable)
        return 1;
    if (!survey) {
        say(QStringLiteral("none of the shards is finished: the survey they belong to is unknown"));
        return 1;
    }
    const std::int64_t count = survey->ShardCount;
    std::set<std::int64_t> missing;
    // With 4 shards of which 0 and 2 are finished, this leaves {1,3}.
    for (std::int64_t i = 0; i < count; ++i)
        if (!finished.count(i))
            missing.insert(i);
    if (missing.empty()) {
        out(QStringLiteral("every shard of the survey is finished: %1 shard%2, %3 runs")
                .arg(count)
                .arg(count == 1 ? "" : "s")
                .arg(survey->Runs()));
        return 0;
    }
    const QString indices = QString::fromStdString(ArrayIndices(missing));
    // Only the line for the reader gets a space after each comma; in the command a space would
    // split the --array value into two words.
    out(QStringLiteral("%1 of the survey's %2 shards are missing or unfinished: %3")
            .arg(missing.size())
            .arg(count)
            .arg(QString(indices).replace(u',', QStringLiteral(", "))));
    // The prefix carries its own trailing space, so an empty one leaves no gap before
    // CHROMATA_SHARDS.
    const QString dir =
        folder == QStringLiteral("survey")
            ? QString()
            : QStringLiteral("SURVEY_DIR=%1 ")
                  .arg(QString::fromStdString(ShellWord(QFile::encodeName(folder).toStdString())));
    out(QStringLiteral("compute them on Slurm with:\n  %1CHROMATA_SHARDS=%2 sbatch --array=%3 "
                       "scripts/slurm/survey.sbatch %4")
            .arg(dir)
            .arg(count)
            .arg(indices, QString::fromStdString(SurveyArguments(*survey))));
    return 1;
}
