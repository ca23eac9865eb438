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
            TSurveyRunner runner(start);
            for (;;) {
                const std::int64_t k = next.fetch_add(1);
                if (k >= end)
                    return;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || k < written + ahead; });
                    if (stop)
                        return;
                }
                const std::int64_t run = d.ShardIndex + d.ShardCount * k;
                const RuleSettings settings = d.SettingsOf(run);
                std::string row = SurveyRowText(run, settings, runner.Run(settings, d.Generations),
                                                d.Axes[0].ValueName(d.ValuesOf(run)[0]));
                std::lock_guard lock(mutex);
                ready.emplace(k, std::move(row));
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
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
                if (failure)
                    break;
                const auto it = ready.find(k);
                row = std::move(it->second);
                ready.erase(it);
                written = k + 1;
                changed.notify_all();
            }
            write(row);
            if (progress)
                progress->Advance();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// Writes all `size` bytes, going on after an interrupted write; false with errno set when it cannot.
bool WriteAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    TPartWriter(const QString& fileName, std::size_t keep) : name_(fileName) {
        fd_ = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0)
            Fail();
        if (::ftruncate(fd_, static_cast<off_t>(keep)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0)
            Fail();
    }
    ~TPartWriter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void Add(const std::string& line) {
        buffer_ += line;
        buffer_ += '\n';
        if (std::chrono::steady_clock::now() - synced_ >= std::chrono::seconds(2))
            Sync();
    }
    void Sync() {
        if (!WriteAll(fd_, buffer_.data(), buffer_.size()))
            Fail();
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
        ResetRun(*start, picture, 0, {180, 185, 190});
    } catch (const EPlatformError& e) {
        const QString message = Text(e.Message());
        say(message.contains(u'"' + o.picture + u'"')
                ? message
                : QStringLiteral("Cannot read \"%1\": %2").arg(o.picture, message));
        return 1;
    }
    TSurveyDescription d = o.description;
    d.Picture = StartHash(*start);
    const QString part = o.output + QStringLiteral(".part");
    TResumePoint resume;
    if (QFile::exists(part)) {
        try {
            resume = ResumePoint(ReadBytes(part), d);
        } catch (const ESurveyFileError&) {
            say(QStringLiteral("%1 belongs to another survey").arg(part));
            return 1;
        }
    }
    if (!resume.Header) {
        WriteFileWhole(part, QByteArray::fromStdString(PartFileStart(d)));
        resume = ResumePoint(PartFileStart(d), d);
    }
    const std::int64_t runs = d.ShardRuns();
    const int jobs =
        o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    {
        TPartWriter writer(part, resume.Bytes);
        TProgress progress(runs, "runs", TProgress::WantedOnStderr(o.quiet));
        progress.Advance(resume.Rows);
        ComputeSurveyRows(
            d, *start, resume.Rows, runs - resume.Rows, jobs,
            [&](const std::string& row) { writer.Add(row); }, &progress);
        writer.Sync();
        progress.Finish();
    }
    // Written whole from the complete resume file, less its description line, copied a block at a time
    // (a shard of the whole space is gigabytes); the sidecar first, so a finished OUT.csv always has its
    // description beside it.
    WriteFileWhole(o.output + QStringLiteral(".json"), QByteArray::fromStdString(SidecarJson(d)));
    QFile rows(part);
    if (!rows.open(QIODevice::ReadOnly))
        throw EPlatformError("Cannot read \"" + part.toStdString() +
                             "\": " + rows.errorString().toStdString());
    rows.readLine(); // the description
    TTempFile out(o.output);
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        const qint64 n = rows.read(block.data(), static_cast<qint64>(block.size()));
        if (n < 0)
            throw EPlatformError("Cannot read \"" + part.toStdString() +
                                 "\": " + rows.errorString().toStdString());
        if (n == 0)
            break;
        if (!WriteAll(out.Descriptor(), block.data(), static_cast<std::size_t>(n)))
            out.Fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    out.Commit();
    QFile::remove(part);
    return 0;
}

} // namespace

int RunSurvey(const TSurveyOptions& o, const std::function<void(const QString&)>& say) {
    try {
        return Survey(o, say);
    } catch (...) {
        say(Text(FailureMessage(std::current_exception())));
    }
    return 1;
}

int MergeSurveys(const TMergeOptions& o, const std::function<void(const QString&)>& say) {
    try {
        // Every shard is read row by row, side by side, in run order: a merge of the whole space never
        // holds more than one row of each.
        std::vector<std::unique_ptr<TSurveyReader>> shards;
        for (const QString& name : o.shards) {
            shards.push_back(std::make_unique<TSurveyReader>(QFile::encodeName(name).toStdString()));
            if (shards.back()->Description().SurveyText() != shards.front()->Description().SurveyText()) {
                say(QStringLiteral("\"%1\" is a shard of another survey than \"%2\"")
                        .arg(name, o.shards.front()));
                return 1;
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
        std::string buffer = std::string(SurveyCsvHeader) + '\n';
        const auto flush = [&] {
            if (!WriteAll(out.Descriptor(), buffer.data(), buffer.size()))
                out.Fail(QString::fromLocal8Bit(std::strerror(errno)));
            buffer.clear();
        };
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
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            const auto [at, i] = heap.back();
            heap.pop_back();
            for (; run < at; ++run)
                note(missing, missingCount, run);
            if (at < run) {
                note(twice, twiceCount, at);
            } else {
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
            say(QStringLiteral("runs present twice in the shards: %1").arg(list(twice, twiceCount)));
            return 1;
        }
        if (missingCount > 0) {
            say(QStringLiteral("runs missing from the shards: %1").arg(list(missing, missingCount)));
            return 1;
        }
        flush();
        WriteFileWhole(o.output + QStringLiteral(".json"), QByteArray::fromStdString(SidecarJson(d)));
        out.Commit();
        return 0;
    } catch (...) {
        say(Text(FailureMessage(std::current_exception())));
    }
    return 1;
}
