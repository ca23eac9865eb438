// SPDX-License-Identifier: MIT
#include "SurveyCommand.h"

#include "Exception.h"
#include "Progress.h"
#include "Run.h"
#include "SurveyFile.h"
#include "SurveyPart.h"
#include "SurveyRun.h"
#include "TempFile.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

// Here `first`, `count` and `k` are places within the shard, not run numbers of the survey.
// `write` is called on the calling thread only, in order and without the lock. An exception from a
// run or from `write` reaches the caller, but only after all threads have been joined, since they
// use this function's locals by reference.
void ComputeSurveyRows(const TSurveyDescription& d, const TWorld& start, std::int64_t first,
                       std::int64_t count, int jobs, const std::function<void(const std::string& row)>& write,
                       TProgress* progress) {
    // Threads take runs in order and hand their rows to the calling thread, which writes them in order;
    // a thread waits rather than run more than `ahead` runs past the oldest row not yet written.
    const std::int64_t ahead = std::int64_t{64} * jobs;
    std::atomic<std::int64_t> next{first};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int64_t, std::string> ready; // guarded by mutex
    std::int64_t written = first;              // guarded by mutex
    bool stop = false;                         // guarded by mutex
    std::exception_ptr failure;                // guarded by mutex
    const std::int64_t end = first + count;

    const auto work = [&] {
        try {
            // Each thread has a runner of its own. It is built inside the try, so a failure here
            // is passed on too instead of ending the program.
            TSurveyRunner runner(start);
            for (;;) {
                // Gives each place to one thread. The counter may run past `end`, by one for each
                // thread that finds nothing left.
                const std::int64_t k = next.fetch_add(1);
                if (k >= end)
                    return;
                {
                    std::unique_lock lock(mutex);
                    // Bounds the rows held in `ready` when one run is slow. With 4 jobs `ahead` is
                    // 256: while row 10 is unwritten, places up to 265 may start and 266 waits.
                    changed.wait(lock, [&] { return stop || k < written + ahead; });
                    if (stop)
                        return;
                }
                // Shards take turns through the runs: index 1 of 3 computes runs 1, 4, 7 and so on
                // for k = 0, 1, 2.
                const std::int64_t run = d.ShardIndex + d.ShardCount * k;
                const RuleSettings settings = d.SettingsOf(run);
                // The long part of the work, done without the lock so that the threads really run
                // side by side.
                std::string row = SurveyRowText(run, settings, runner.Run(settings, d.Generations));
                std::lock_guard lock(mutex);
                ready.emplace(k, std::move(row));
                // The writer and the held-back threads wait on the same condition, so all are
                // woken; waking just one might pick a thread that still cannot go on.
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            // The first failure is kept. The other threads notice `stop` before their next run,
            // not in the middle of one.
            if (!failure)
                failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    // Has to run on every way out once threads exist: destroying a std::thread that was not joined
    // terminates the program. Setting `stop` releases those still waiting for their turn.
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (std::thread& t : threads)
            t.join();
    };
    try {
        for (int i = 0; i < std::max(1, jobs); ++i)
            threads.emplace_back(work);
        for (std::int64_t k = first; k < end; ++k) {
            std::string row;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return failure || ready.count(k) != 0; });
                // Leaves the loop instead of throwing here, so that the threads are joined first.
                // Rows computed but not yet written are dropped.
                if (failure)
                    break;
                const auto it = ready.find(k);
                row = std::move(it->second);
                ready.erase(it);
                // Moves the limit on by one, which lets the thread waiting for place k + ahead
                // start.
                written = k + 1;
                changed.notify_all();
            }
            // Outside the lock, because the caller's `write` may wait for the disk, and the
            // threads can hand in rows meanwhile.
            write(row);
            if (progress)
                progress->Advance();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // Read without the lock: all threads have ended by now.
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

std::string ReadBytes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPlatformError("Cannot read \"" + fileName.toStdString() +
                             "\": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    return bytes.toStdString();
}

// The resume file, open for appending: rows gather in memory and go to the disk, synced, at least every
// two seconds and at the end, so a kill loses at most those seconds' rows.
class TPartWriter {
public:
    // `keep` is the length of the part worth keeping; whatever follows is cut off before new rows
    // are appended. The file must exist already, as there is no O_CREAT, and with O_NOFOLLOW a
    // symbolic link under that name is an error.
    TPartWriter(const QString& fileName, std::size_t keep) : name_(fileName) {
        fd_ = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0)
            Fail();
        if (::ftruncate(fd_, static_cast<off_t>(keep)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0)
            Fail();
    }
    // Only closes the file. Rows still in the buffer are not written, so Sync must be called after
    // the last Add.
    ~TPartWriter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void Add(const std::string& line) {
        buffer_ += line;
        buffer_ += '\n';
        // The clock is looked at only when a row arrives, so with runs longer than two seconds
        // each row is synced as it comes.
        if (std::chrono::steady_clock::now() - synced_ >= std::chrono::seconds(2))
            Sync();
    }
    void Sync() {
        // write() may take only part of the buffer or be interrupted by a signal, so the loop goes
        // on from what has been accepted.
        for (std::size_t done = 0; done < buffer_.size();) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Fail();
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        if (::fsync(fd_) != 0)
            Fail();
        synced_ = std::chrono::steady_clock::now();
    }

private:
    [[noreturn]] void Fail() {
        throw EPlatformError("Cannot write \"" + name_.toStdString() + "\": " + std::strerror(errno));
    }
    QString name_;
    int fd_ = -1;
    std::string buffer_;
    std::chrono::steady_clock::time_point synced_ = std::chrono::steady_clock::now();
};

int Survey(const TSurveyOptions& o, const std::function<void(const QString&)>& say) {
    TBitmap picture;
    auto start = std::make_unique<TWorld>();
    try {
        OpenRunPicture(picture, o.picture, o.description.Fit);
        // Fixed starting values: the runs get their rule and divisors from SettingsOf. Being the
        // same each time, they cannot make StartHash differ between two starts from one picture.
        ResetRun(*start, picture, 0, {180, 185, 190});
    } catch (const EPlatformError& e) {
        const QString message = Text(e.Message());
        // Adds the file's name only when the message does not quote it already.
        say(message.contains(u'"' + o.picture + u'"')
                ? message
                : QStringLiteral("Cannot read \"%1\": %2").arg(o.picture, message));
        return 1;
    }
    TSurveyDescription d = o.description;
    // The survey is identified by its starting world, not by the picture's file name.
    d.Picture = StartHash(*start);
    const QString part = o.output + QStringLiteral(".part");
    TResumePoint resume;
    if (QFile::exists(part)) {
        try {
            resume = ResumePoint(ReadBytes(part), d);
        } catch (const ESurveyFileError&) {
            // Returns before anything is written, so the other survey's rows stay as they are.
            say(QStringLiteral("%1 belongs to another survey").arg(part));
            return 1;
        }
    }
    // With no start to resume from, the file is created with just its opening text, and the resume
    // point is taken from that same text. TPartWriter then finds a file to open and the length to
    // keep.
    if (!resume.Header) {
        WriteFileWhole(part, QByteArray::fromStdString(PartFileStart(d)));
        resume = ResumePoint(PartFileStart(d), d);
    }
    const std::int64_t runs = d.ShardRuns();
    // hardware_concurrency() may return 0 when the number is unknown, hence the minimum of 1.
    const int jobs =
        o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    {
        TPartWriter writer(part, resume.Bytes);
        TProgress progress(runs, "runs", TProgress::WantedOnStderr(o.quiet));
        // Rows from an earlier start count as done: with 300 of 1000 present the bar begins at
        // 300.
        progress.Advance(resume.Rows);
        ComputeSurveyRows(
            d, *start, resume.Rows, runs - resume.Rows, jobs,
            [&](const std::string& row) { writer.Add(row); }, &progress);
        // Needed for the rows of the last seconds, which the destructor would drop; the file is
        // read back right after this block.
        writer.Sync();
        progress.Finish();
    }
    // Written whole from the complete resume file, less its description line; the sidecar first, so a
    // finished OUT.csv always has its description beside it.
    const std::string rows = ReadBytes(part);
    const std::size_t firstLine = rows.find('\n') + 1;
    WriteFileWhole(o.output + QStringLiteral(".json"), QByteArray::fromStdString(SidecarJson(d)));
    WriteFileWhole(o.output,
                   QByteArrayView(rows.data() + firstLine, static_cast<qsizetype>(rows.size() - firstLine)));
    // Removed last, so if writing either output fails the rows remain, and the next start has
    // nothing left to compute.
    QFile::remove(part);
    return 0;
}

} // namespace

// The outer layer of Survey: whatever it throws becomes a message through `say` and the status 1.
int RunSurvey(const TSurveyOptions& o, const std::function<void(const QString&)>& say) {
    try {
        return Survey(o, say);
    } catch (...) {
        say(Text(FailureMessage(std::current_exception())));
    }
    return 1;
}

namespace {

// "1, 2, 3" or "1, 2, 3, ... (12 in all)".
QString RunList(const std::vector<std::int64_t>& runs) {
    QStringList shown;
    for (std::size_t i = 0; i < runs.size() && i < 10; ++i)
        shown.append(QString::number(runs[i]));
    QString text = shown.join(QStringLiteral(", "));
    if (runs.size() > 10)
        text += QStringLiteral(", ... (%1 in all)").arg(runs.size());
    return text;
}

} // namespace

// Checks everything before it writes: the shards must agree on the survey and together hold each
// run exactly once, otherwise nothing is written and the status is 1.
int MergeSurveys(const TMergeOptions& o, const std::function<void(const QString&)>& say) {
    try {
        std::vector<TSurveyFile> shards;
        for (const QString& name : o.shards) {
            shards.push_back(ReadSurveyFile(QFile::encodeName(name).toStdString()));
            if (shards.back().Description.SurveyText() != shards.front().Description.SurveyText()) {
                say(QStringLiteral("\"%1\" is a shard of another survey than \"%2\"")
                        .arg(name, o.shards.front()));
                return 1;
            }
        }
        TSurveyDescription d = shards.front().Description;
        // The result is described as a single shard holding everything, and its sidecar says so.
        d.ShardIndex = 0;
        d.ShardCount = 1;
        const std::int64_t runs = d.Runs();
        // One slot per run, pointing into `shards`, which must not grow or change from here on.
        // Walking the slots gives the rows in run order without sorting.
        std::vector<const TSurveyRow*> byRun(static_cast<std::size_t>(runs), nullptr);
        std::vector<std::int64_t> twice, missing;
        for (const TSurveyFile& shard : shards)
            for (const TSurveyRow& row : shard.Rows) {
                const TSurveyRow*& slot = byRun[static_cast<std::size_t>(row.Run)];
                if (slot)
                    twice.push_back(row.Run);
                slot = &row;
            }
        for (std::int64_t r = 0; r < runs; ++r)
            if (!byRun[static_cast<std::size_t>(r)])
                missing.push_back(r);
        std::sort(twice.begin(), twice.end());
        // A run found in three shards was noted twice, so repeats are removed before listing.
        // `missing` needs neither step, as it is filled in run order, once per run.
        twice.erase(std::unique(twice.begin(), twice.end()), twice.end());
        if (!twice.empty()) {
            say(QStringLiteral("runs present twice in the shards: %1").arg(RunList(twice)));
            return 1;
        }
        if (!missing.empty()) {
            say(QStringLiteral("runs missing from the shards: %1").arg(RunList(missing)));
            return 1;
        }
        std::string text = std::string(SurveyCsvHeader) + '\n';
        for (const TSurveyRow* row : byRun)
            text += row->Text + '\n';
        WriteFileWhole(o.output + QStringLiteral(".json"), QByteArray::fromStdString(SidecarJson(d)));
        WriteFileWhole(o.output, QByteArray::fromStdString(text));
        return 0;
    } catch (...) {
        say(Text(FailureMessage(std::current_exception())));
    }
    return 1;
}
