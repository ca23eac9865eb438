// SPDX-License-Identifier: MIT
#include "SurveyCommand.h"

#include "Console.h"
#include "Exception.h"
#include "ExitStatus.h"
#include "OwnInputs.h"
#include "PictureFailure.h"
#include "Progress.h"
#include "Run.h"
#include "ShardNeighbours.h"
#include "SizedStart.h"
#include "SurveyCheck.h"
#include "SurveyChecksum.h"
#include "SurveyFile.h"
#include "SurveyInput.h"
#include "SurveyPart.h"
#include "SurveyPartFile.h"
#include "SurveyRun.h"
#include "TempFile.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

std::string Local(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

// Writes `out` a megabyte at a time from `buffer`, feeding the digest.
void Flush(TTempFile& out, std::string& buffer, TCsvDigest& digest) {
    digest.Add(buffer);
    if (!WriteAll(out.Descriptor(), buffer.data(), buffer.size()))
        out.Fail(QString::fromLocal8Bit(std::strerror(errno)));
    buffer.clear();
}

// A finished CSV and its sidecar, both written whole to their temporary files before either is renamed:
// a failure leaves the old pair. The sidecar goes first, so a crash between the two renames leaves the
// new sidecar beside the old CSV (or none), which its digest tells apart.
void CommitPair(TTempFile& csv, const QString& output, const TSurveyDescription& d,
                const std::string& digest) {
    TTempFile sidecar(output + QStringLiteral(".json"));
    const std::string json = SidecarJson(d, digest);
    if (!WriteAll(sidecar.Descriptor(), json.data(), json.size()))
        sidecar.Fail(QString::fromLocal8Bit(std::strerror(errno)));
    sidecar.Commit();
    csv.Commit();
}

enum class TOutputState { Free, Complete, Again };

// What stands at OUT.csv already: nothing of a survey (Free, written over as any file is), this survey
// complete and checked, or this survey's file damaged (Again: it is made anew). Another survey's file
// is refused: a survey never replaces another's rows.
TOutputState CheckOutput(const QString& output, const TSurveyDescription& d,
                         const std::function<void(const QString&)>& say) {
    struct stat status {};
    const QByteArray local = QFile::encodeName(output);
    if (::lstat(local.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return TOutputState::Free;
    const std::string sidecar = Local(output + QStringLiteral(".json"));
    TSurveyDescription there;
    try {
        there = ParseSidecarJson(ReadSmallSurveyFile(sidecar, MaxSidecarBytes));
    } catch (const ESurveyFileError& e) {
        // A CSV that begins as a survey's, whose survey cannot be told: not to be written over blindly.
        bool survey = false;
        try {
            const int fd = OpenSurveyFile(local.toStdString());
            TLineReader in = TLineReader::OfDescriptor(fd);
            std::string header;
            survey = in.Next(header, MaxSurveyLineBytes) == TLineReader::TResult::Line &&
                     header == SurveyCsvHeader;
            ::close(fd);
        } catch (const ESurveyFileError&) {
        }
        if (!survey)
            return TOutputState::Free;
        const std::string what = e.what();
        throw ESurveyFileError(output.toStdString() + " holds another survey: its sidecar tells not which (" +
                               (what.rfind("Cannot read", 0) == 0 ? what : "\"" + sidecar + "\": " + what) +
                               ")");
    }
    if (there != d) {
        std::string why = SurveyDifference(there, output.toStdString(), d, "this survey");
        if (why.empty())
            why = "shard is " + std::to_string(there.ShardIndex) + "/" + std::to_string(there.ShardCount) +
                  " in " + output.toStdString() + ", " + std::to_string(d.ShardIndex) + "/" +
                  std::to_string(d.ShardCount) + " in this survey";
        throw ESurveyFileError(output.toStdString() + " holds another survey (" + why + ")");
    }
    try {
        TSurveyReader reader(local.toStdString());
        TSurveyRow row;
        while (reader.Next(row)) {
        }
    } catch (const ESurveyFileError& e) {
        say(QStringLiteral("%1 is this survey's, but does not check out (%2): it is made again")
                .arg(output, Text(e.what())));
        return TOutputState::Again;
    }
    return TOutputState::Complete;
}

// OUT.csv and its sidecar from the complete resume file: its rows, each checked against its checksum
// once more and written without it, read a block at a time (a shard of the whole space is gigabytes).
void FinishSurvey(TPartFile& part, const QString& output, const TSurveyDescription& d) {
    TTempFile csv(output);
    TCsvDigest digest;
    TLineReader in = part.Reader();
    std::string line, row, buffer;
    const auto next = [&](std::size_t limit) {
        try {
            return in.Next(line, limit) == TLineReader::TResult::Line;
        } catch (const ESurveyFileError& e) {
            part.FailRead(e.what());
        }
    };
    if (!next(MaxSidecarBytes) || !next(MaxPartLineBytes)) // the description, the header
        part.FailRead("it ends before its rows");
    buffer = line + '\n';
    for (std::int64_t k = 0; k < d.ShardRuns(); ++k) {
        const std::int64_t run = d.ShardIndex + d.ShardCount * k;
        if (!next(MaxPartLineBytes))
            part.FailRead("it ends before run " + std::to_string(run));
        if (CheckPartRow(line, row) != TPartRowCheck::Good)
            part.FailRead("run " + std::to_string(run) + " does not match its checksum");
        buffer += row;
        buffer += '\n';
        if (buffer.size() >= (std::size_t{1} << 20))
            Flush(csv, buffer, digest);
    }
    Flush(csv, buffer, digest);
    CommitPair(csv, output, d, digest.Hex());
}

// The survey's W(0): the window's world as a run resets it, or the picture's cells at another size as a
// single run of that size takes them (`d`'s size set for --size picture). False, having said why, when
// the picture cannot give it.
bool OpenStart(const TSurveyOptions& o, TSurveyDescription& d, TSurveyStart& start,
               const std::function<void(const QString&)>& say) {
    if (!o.sizePicture && d.Size == WorldSize{}) {
        TBitmap picture;
        auto world = std::make_unique<TWorld>();
        try {
            OpenRunPicture(picture, o.picture, d.Fit);
            ResetRun(*world, picture, RuleChoice::BuiltIn(0), {180, 185, 190});
        } catch (const EPlatformError& e) {
            say(RunPictureFailure(o.picture, e));
            return false;
        }
        start = TSurveyStart::OfWorld(*world);
        return true;
    }
    try {
        WorldSize size;
        std::vector<std::uint8_t> cells =
            SizedStart({o.picture, std::nullopt, d.Fit, o.sizePicture, d.Size}, size);
        d.Size = size;
        start = TSurveyStart::OfCells(size, std::move(cells));
    } catch (const EPlatformError& e) {
        say(PictureFailure(o.picture, e));
        return false;
    }
    return true;
}

int Survey(const TSurveyOptions& o, const std::function<void(const QString&)>& say) {
    TSurveyDescription d = o.description;
    TSurveyStart start;
    if (!OpenStart(o, d, start, say))
        return ExitFileFailure;
    d.Picture = StartHash(start);
    const QString part = o.output + QStringLiteral(".part");
    std::vector<std::pair<QString, QString>> inputs{{o.picture, QStringLiteral("the survey's picture")}};
    for (const std::string& file : d.Axes[0].Files)
        inputs.emplace_back(QString::fromStdString(file),
                            QStringLiteral("the rule file %1 of --rules").arg(QString::fromStdString(file)));
    RefuseOwnInputs({o.output, part, o.output + QStringLiteral(".json")}, inputs);
    if (o.sharded) {
        const std::string conflict = ShardNeighbourConflict(o.output, d);
        if (!conflict.empty())
            throw ESurveyUsage(conflict);
    }

    const TOutputState state = CheckOutput(o.output, d, say);
    if (state == TOutputState::Complete) {
        // A resume file left by a crash after the renames is this survey's, and done with; one that is
        // not, or that another process holds, is left alone.
        try {
            TPartFile stale(part, false);
            if (stale.Open()) {
                TLineReader in = stale.Reader();
                std::string line;
                if (in.Next(line, MaxSidecarBytes) == TLineReader::TResult::Line && IsLineOf(line, d))
                    stale.Remove();
            }
        } catch (const std::exception&) {
        }
        say(QStringLiteral("%1 is already complete").arg(o.output));
        return ExitSuccess;
    }
    TPartFile file(part, true);
    TResumePoint resume;
    try {
        TLineReader in = file.Reader();
        resume = ResumePoint(in, d);
    } catch (const ESurveyOtherSurvey&) {
        say(QStringLiteral("%1 belongs to another survey").arg(part));
        return ExitFileFailure;
    } catch (const ESurveyFileError& e) {
        file.FailRead(e.what());
    }
    if (file.Existed() && !resume.Note.empty())
        say(QStringLiteral("%1: %2").arg(part, Text(resume.Note)) +
            (resume.Fresh ? QStringLiteral(", and holds no rows: the survey starts afresh") : QString()));
    if (!resume.Header) {
        file.Start(PartFileStart(d));
        TLineReader in = file.Reader();
        resume = ResumePoint(in, d);
    }
    const std::int64_t runs = d.ShardRuns();
    const int jobs =
        o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    {
        TPartWriter writer(file, resume.Bytes);
        TProgress progress(runs, "runs", TProgress::WantedOnStderr(o.quiet));
        progress.Advance(resume.Rows);
        ComputeSurveyRows(d, start, resume.Rows, runs - resume.Rows, jobs, [&](const std::string& row) {
            writer.Add(row);
            progress.Advance();
        });
        writer.Sync();
        progress.Finish();
    }
    FinishSurvey(file, o.output, d);
    file.Remove();
    return ExitSuccess;
}

} // namespace

int RunSurvey(const TSurveyOptions& o, const std::function<void(const QString&)>& say) {
    try {
        return Survey(o, say);
    } catch (...) {
        say(Text(FailureMessage(std::current_exception())));
        return ExitStatusOf(std::current_exception());
    }
}

int MergeSurveys(const TMergeOptions& o, const std::function<void(const QString&)>& say) {
    try {
        // Every shard is read row by row, side by side, in run order: a merge of the whole space never
        // holds more than one row of each.
        std::vector<std::pair<QString, QString>> inputs;
        for (const QString& name : o.shards) {
            inputs.emplace_back(name, QStringLiteral("the shard %1").arg(name));
            inputs.emplace_back(name + QStringLiteral(".json"),
                                QStringLiteral("the sidecar of the shard %1").arg(name));
        }
        RefuseOwnInputs({o.output, o.output + QStringLiteral(".json")}, inputs);
        std::vector<std::unique_ptr<TSurveyReader>> shards;
        for (const QString& name : o.shards) {
            shards.push_back(std::make_unique<TSurveyReader>(QFile::encodeName(name).toStdString()));
            const TSurveyDescription& d = shards.back()->Description();
            const TSurveyDescription& first = shards.front()->Description();
            if (d.SurveyText() != first.SurveyText()) {
                say(QStringLiteral("\"%1\" is a shard of another survey than \"%2\": %3")
                        .arg(name, o.shards.front(),
                             Text(SurveyDifference(d, QFileInfo(name).fileName().toStdString(), first,
                                                   QFileInfo(o.shards.front()).fileName().toStdString()))));
                return ExitFileFailure;
            }
        }
        TSurveyDescription d = shards.front()->Description();
        d.ShardIndex = 0;
        d.ShardCount = 1;
        const std::int64_t runs = d.Runs();
        std::vector<TSurveyRow> next(shards.size());
        std::vector<bool> more(shards.size());
        // (next run, shard) of every shard with rows left, the smallest first.
        std::vector<std::pair<std::int64_t, std::size_t>> heap;
        const auto later = [](const auto& a, const auto& b) { return a > b; };
        for (std::size_t i = 0; i < shards.size(); ++i)
            if (shards[i]->Next(next[i])) {
                heap.emplace_back(next[i].Run, i);
                std::push_heap(heap.begin(), heap.end(), later);
            }
        TTempFile out(o.output);
        TCsvDigest digest;
        std::string buffer = std::string(SurveyCsvHeader) + '\n';
        const auto flush = [&] { Flush(out, buffer, digest); };
        std::vector<std::int64_t> twice, missing;
        std::int64_t twiceCount = 0, missingCount = 0;
        const auto note = [](std::vector<std::int64_t>& list, std::int64_t& count, std::int64_t run) {
            if (list.empty() || list.back() != run) {
                ++count;
                if (list.size() < 10)
                    list.push_back(run);
            }
        };
        std::int64_t run = 0;
        std::size_t from = 0; // the shard the last run written came from
        QString twiceIn;      // the files of the first run present twice
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            const auto [at, i] = heap.back();
            heap.pop_back();
            for (; run < at; ++run)
                note(missing, missingCount, run);
            if (at < run) {
                note(twice, twiceCount, at);
                if (twiceIn.isEmpty() && at == run - 1)
                    twiceIn = QStringLiteral("; run %1 is in both %2 and %3")
                                  .arg(at)
                                  .arg(o.shards[from], o.shards[i]);
            } else {
                from = i;
                if (twiceCount == 0 && missingCount == 0) {
                    buffer += next[i].Text;
                    buffer += '\n';
                    if (buffer.size() >= (std::size_t{1} << 20))
                        flush();
                }
                run = at + 1;
            }
            if (shards[i]->Next(next[i])) {
                heap.emplace_back(next[i].Run, i);
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
        for (; run < runs; ++run)
            note(missing, missingCount, run);
        const auto list = [](const std::vector<std::int64_t>& runsShown, std::int64_t count) {
            QStringList shown;
            for (std::int64_t r : runsShown)
                shown.append(QString::number(r));
            QString text = shown.join(QStringLiteral(", "));
            if (count > static_cast<std::int64_t>(runsShown.size()))
                text += QStringLiteral(", ... (%1 in all)").arg(count);
            return text;
        };
        if (twiceCount > 0) {
            say(QStringLiteral("runs present twice in the shards: %1%2")
                    .arg(list(twice, twiceCount), twiceIn));
            return ExitFileFailure;
        }
        if (missingCount > 0) {
            say(QStringLiteral("runs missing from the shards: %1").arg(list(missing, missingCount)));
            return ExitFileFailure;
        }
        flush();
        CommitPair(out, o.output, d, digest.Hex());
        return ExitSuccess;
    } catch (...) {
        say(Text(FailureMessage(std::current_exception())));
        return ExitStatusOf(std::current_exception());
    }
}

int SurveyMain(const QStringList& arguments, char** argv) {
    const TParsedSurvey parsed = ParseSurveyCommandLine(arguments);
    switch (parsed.kind) {
    case TParsedSurvey::TKind::Help:
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        return ExitSuccess;
    case TParsedSurvey::TKind::UsageError:
        Say(parsed.text);
        std::fprintf(stderr, "%s\nTry \"chromata-run survey --help\" for the options.\n", SurveyUsageLine);
        return ExitBadUsage;
    case TParsedSurvey::TKind::BadFile:
        Say(parsed.text);
        return parsed.exitStatus;
    case TParsedSurvey::TKind::Merge:
    case TParsedSurvey::TKind::Survey:
        break;
    }
    // The files a survey or a merge writes, checked before any run: none replaces a device or a pipe.
    const bool merge = parsed.kind == TParsedSurvey::TKind::Merge;
    if (merge && parsed.merge.check)
        return CheckShards(
            parsed.merge.shards,
            [](const QString& line) { std::fputs((line + u'\n').toLocal8Bit().constData(), stdout); }, Say);
    const QString& output = merge ? parsed.merge.output : parsed.survey.output;
    QStringList written{output, output + QStringLiteral(".json")};
    if (!merge)
        written.append(output + QStringLiteral(".part"));
    try {
        for (const QString& file : written)
            CheckTarget(file);
    } catch (const EPlatformError& e) {
        Say(QString::fromStdString(e.Message()));
        return ExitStatusOf(std::current_exception());
    }
    if (merge)
        return MergeSurveys(parsed.merge, Say);
    QuietToolkit();
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    return RunSurvey(parsed.survey, Say);
}
