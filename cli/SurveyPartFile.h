// SPDX-License-Identifier: MIT
// The resume file OUT.csv.part as the survey's worker holds it: open and locked for as long as the
// process writes it, read and written through that one descriptor, its new rows appended and synced.
#pragma once

#include "SurveyInput.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <string>

// The resume file, open and locked for as long as this process writes it, so that a second process given
// the same OUT stops at once rather than compute the same rows and then fail. A POSIX record lock, whose
// holder's PID can be asked for; it lasts while the descriptor is open, and the file is read and written
// through that descriptor alone (closing any other would drop the lock).
class TPartFile {
public:
    // Opens (with `create`, creates; without, leaves Open() false when there is no such file) and locks
    // the file; throws ESurveyFileError when it is not a regular file, "another process (PID N) is
    // writing NAME" when another process holds the lock.
    TPartFile(const QString& name, bool create);
    ~TPartFile();
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    bool Open() const { return fd_ >= 0; }
    bool Existed() const { return existed_; } // it was there before this process opened it
    int Descriptor() const { return fd_; }
    // A reader of the file from its start.
    TLineReader Reader();
    // The file's start for a survey begun afresh, in place of whatever it held.
    void Start(const std::string& bytes);
    // Removed while still locked: no other process takes it over half gone.
    void Remove();
    // "Cannot read "NAME": REASON" (ESurveyFileError), "Cannot write "NAME": the system's reason"
    // (EPlatformError).
    [[noreturn]] void FailRead(const std::string& reason) const;
    [[noreturn]] void FailWrite() const;

private:
    QString name_;
    int fd_ = -1;
    bool existed_ = false;
};

// The resume file's new rows, appended after what is kept, each with its checksum: they gather in memory
// and go to the disk, synced, at least every two seconds and at the end, so a kill loses at most those
// seconds' rows.
class TPartWriter {
public:
    TPartWriter(TPartFile& file, std::size_t keep);
    void Add(const std::string& row);
    void Sync();

private:
    TPartFile& file_;
    std::string buffer_;
    std::chrono::steady_clock::time_point synced_ = std::chrono::steady_clock::now();
};
