// SPDX-License-Identifier: MIT
// Reading the survey's files as outside input: only regular files are opened (never blocking on a named
// pipe, never reading a device that does not end), a sidecar is read up to its largest size, and lines
// come one at a time up to a length, so no file makes a reader hang or fill the memory.
#pragma once

#include "SurveyDescription.h"

#include <cstddef>
#include <functional>
#include <string>

// The largest sidecar, and so the largest description: far beyond what a survey of 1000 rule files needs.
constexpr std::size_t MaxSidecarBytes = 64 * 1024;
// The longest line of a survey CSV, its line end not counted; a row is at most some 400 bytes.
constexpr std::size_t MaxSurveyLineBytes = 512;

// Opens `path` for reading (or, with `write`, reading and writing, created when missing, never through a
// symbolic link at its name), without blocking; throws ESurveyFileError "Cannot read
// "PATH": Not a regular file" ("Cannot write" with `write`), or the system's reason, for anything but a
// regular file.
int OpenSurveyFile(const std::string& path, bool write = false);

// The whole of `path`, at most `limit` bytes; ESurveyFileError naming the file when it is larger.
std::string ReadSmallSurveyFile(const std::string& path, std::size_t limit);

// A file's lines, one at a time, each up to a length given with each read.
class TLineReader {
public:
    // `read` fills up to `size` bytes of `into` and gives their number, 0 at the end, -1 with errno set.
    using TRead = std::function<long(char* into, std::size_t size)>;
    explicit TLineReader(TRead read) : read_(std::move(read)) {}
    // Reads from a descriptor, which stays its owner's.
    static TLineReader OfDescriptor(int fd);
    // Reads from text held in memory (the text must outlive the reader).
    static TLineReader OfText(const std::string& text);

    enum class TResult {
        Line,    // a complete line, its line end dropped
        End,     // no more bytes
        Torn,    // bytes at the end with no line end: `line` holds them
        TooLong, // more than `limit` bytes before a line end (the rest is not read)
    };
    // The next line into `line`; throws ESurveyFileError "the system's reason" (without a file name)
    // when reading fails.
    TResult Next(std::string& line, std::size_t limit);
    // The bytes of every complete line read so far, line ends included.
    std::size_t Offset() const { return offset_; }

private:
    bool Fill();
    TRead read_;
    std::string buffer_;
    std::size_t at_ = 0;
    std::size_t offset_ = 0;
    bool end_ = false;
};
