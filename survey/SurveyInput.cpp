// SPDX-License-Identifier: MIT
#include "SurveyInput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens files and turns their bytes into either one bounded string or a series of bounded lines.
// OpenSurveyFile hands back a descriptor that its caller must close, as ReadSmallSurveyFile does
// on each way out. TLineReader pulls blocks through a callback instead: Fill appends them to one
// buffer, and Next cuts lines from it and counts their bytes. Failures to open carry the path,
// while a failed read in TLineReader carries the system's reason alone.
[[noreturn]] void Cannot(const char* what, const std::string& path, const std::string& reason) {
    throw ESurveyFileError(std::string(what) + " \"" + path + "\": " + reason);
}

[[noreturn]] void CannotRead(const std::string& path, const std::string& reason) {
    Cannot("Cannot read", path, reason);
}

} // namespace

int OpenSurveyFile(const std::string& path, bool write) {
    // Without blocking: a named pipe opens at once (and is then refused) instead of waiting for a writer.
    // A file read may be a link to one (shards gathered from many folders); one written is never a link.
    const int flags = (write ? O_RDWR | O_CREAT | O_NOFOLLOW : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags, 0666);
    const char* what = write ? "Cannot write" : "Cannot read";
    if (fd < 0)
        Cannot(what, path, errno == ELOOP ? "Not a regular file (a symbolic link)" : std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // Saved before close can change errno. It is reported only when fstat failed, which the
        // mode shows: status starts zeroed, so st_mode is still 0 then.
        const int error = errno;
        const bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        Cannot(what, path,
               status.st_mode == 0 ? std::strerror(error)
               : folder            ? std::strerror(EISDIR)
                                   : "Not a regular file");
    }
    // Reads of a regular file never block; the flag is dropped so writes wait for room as they always did.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string ReadSmallSurveyFile(const std::string& path, std::size_t limit) {
    const int fd = OpenSurveyFile(path);
    std::string bytes;
    char block[8192];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            CannotRead(path, std::strerror(error));
        }
        if (n == 0)
            break;
        bytes.append(block, static_cast<std::size_t>(n));
        // Checked after each block, so the string outgrows the limit by one block at most; exactly
        // `limit` bytes pass.
        if (bytes.size() > limit) {
            ::close(fd);
            CannotRead(path, "it is larger than " + std::to_string(limit / 1024) +
                                 " KiB, more than a survey's description ever is");
        }
    }
    ::close(fd);
    return bytes;
}

TLineReader TLineReader::OfDescriptor(int fd) {
    return TLineReader([fd](char* into, std::size_t size) -> long {
        for (;;) {
            const ssize_t n = ::read(fd, into, size);
            if (n >= 0 || errno != EINTR)
                return static_cast<long>(n);
        }
    });
}

TLineReader TLineReader::OfText(const std::string& text) {
    std::size_t at = 0;
    // The position lives in the callback between calls; once it reaches the text's size, n is 0,
    // which Fill takes as the end.
    return TLineReader([&text, at](char* into, std::size_t size) mutable -> long {
        const std::size_t n = std::min(size, text.size() - at);
        std::memcpy(into, text.data() + at, n);
        at += n;
        return static_cast<long>(n);
    });
}

bool TLineReader::Fill() {
    if (end_)
        return false;
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t had = buffer_.size();
    constexpr std::size_t Block = 1 << 16;
    buffer_.resize(had + Block);
    const long n = read_(buffer_.data() + had, Block);
    if (n < 0) {
        // Saved before the resize, which takes the unfilled block off again so that only bytes
        // really read stay in the buffer.
        const int error = errno;
        buffer_.resize(had);
        throw ESurveyFileError(std::strerror(error));
    }
    buffer_.resize(had + static_cast<std::size_t>(n));
    end_ = n == 0;
    return n > 0;
}

TLineReader::TResult TLineReader::Next(std::string& line, std::size_t limit) {
    std::size_t searched = at_;
    for (;;) {
        const std::size_t end = buffer_.find('\n', searched);
        if (end != std::string::npos && end - at_ <= limit) {
            line.assign(buffer_, at_, end - at_);
            offset_ += end - at_ + 1;
            at_ = end + 1;
            return TResult::Line;
        }
        // Covers a line end too far off as well as none yet: with a limit of 512, a line of 512
        // bytes passes, and 513 unread bytes without an earlier end do not. Nothing is consumed.
        if (buffer_.size() - at_ > limit)
            return TResult::TooLong;
        // Bytes already searched are skipped next time: with at_ 100 and 300 bytes held, this is
        // 300 now and 200 after Fill, the first new byte.
        searched = buffer_.size();
        const std::size_t kept = at_;
        if (!Fill()) {
            if (buffer_.size() == at_)
                return TResult::End;
            // Neither at_ nor offset_ moves, so Offset() still ends at the last complete line.
            line.assign(buffer_, at_, std::string::npos);
            return TResult::Torn;
        }
        searched -= kept; // Fill moved the unread bytes to the front
    }
}
