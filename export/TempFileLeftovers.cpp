// SPDX-License-Identifier: MIT
#include "TempFileLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype MaxNameBytes = 255;                       // NAME_MAX on Linux's file systems
constexpr qsizetype SuffixBytes = TemporaryRandomLetters + 4; // the letters and ".tmp"
constexpr std::size_t MaxRereadEntries = 4096;                // a folder larger is read once a process

using TCandidates = std::map<QByteArray, std::vector<QByteArray>>; // by prefix: the names seen

// A large folder, by its device and inode (the same folder whatever the path that named it), and the
// temporary files it held when it was read, of every target.
std::mutex LargeFoldersLock;
std::map<std::pair<dev_t, ino_t>, TCandidates> LargeFolders;

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The ".NAME." of a name shaped as our temporary files' are; empty for any other name.
QByteArray PrefixOf(const char* entry) {
    const qsizetype length = qsizetype(std::strlen(entry));
    if (length < 3 + SuffixBytes || entry[0] != '.' || std::strcmp(entry + length - 4, ".tmp") != 0)
        return {};
    const char* letters = entry + length - SuffixBytes;
    for (int i = 0; i < TemporaryRandomLetters; ++i)
        if (!IsLetterOrDigit(letters[i]))
            return {};
    if (letters[-1] != '.')
        return {};
    return QByteArray(entry, length - SuffixBytes);
}

// Every temporary-looking file of `folder` by its prefix, and how many entries it has in all.
std::pair<TCandidates, std::size_t> Read(int folder) {
    std::pair<TCandidates, std::size_t> read{};
    const int own = fcntl(folder, F_DUPFD_CLOEXEC, 0); // closedir closes it
    DIR* entries = own >= 0 ? fdopendir(own) : nullptr;
    if (!entries) {
        if (own >= 0)
            close(own);
        return read;
    }
    while (const dirent* entry = readdir(entries)) {
        ++read.second;
        if (QByteArray prefix = PrefixOf(entry->d_name); !prefix.isEmpty())
            read.first[prefix].emplace_back(entry->d_name);
    }
    closedir(entries);
    return read;
}

enum class TLeft { Removed, Held, NotOurs };

// Removes `name` in `folder` when it is a regular file of this user that no process holds.
TLeft RemoveIfLeftOver(int folder, const QByteArray& name) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(folder, name.constData(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) // its permissions are the target's, which may be write-only
        fd = openat(folder, name.constData(), O_WRONLY | flags);
    if (fd < 0)
        return TLeft::NotOurs;
    TLeft left = TLeft::NotOurs;
    struct stat file {};
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == geteuid()) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            left = errno == EWOULDBLOCK ? TLeft::Held : TLeft::NotOurs;
        } else {
            // Locked now, so its writer (were it alive) cannot have it: the name is still this file's.
            struct stat named {};
            if (fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == file.st_dev && named.st_ino == file.st_ino &&
                unlinkat(folder, name.constData(), 0) == 0)
                left = TLeft::Removed;
        }
    }
    close(fd);
    return left;
}

} // namespace

QByteArray TemporaryNamePrefix(QByteArray name) {
    name.truncate(MaxNameBytes - 2 - SuffixBytes);
    return '.' + name + '.';
}

void RemoveLeftoverTemporaryFiles(const QByteArray& folder, const QByteArray& prefix) {
    const int fd = open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        return;
    }
    const std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
    const std::lock_guard lock(LargeFoldersLock);
    std::vector<QByteArray> names;
    auto large = LargeFolders.find(id);
    if (large != LargeFolders.end()) {
        if (auto seen = large->second.find(prefix); seen != large->second.end()) {
            names = std::move(seen->second);
            large->second.erase(seen);
        }
    } else {
        auto [candidates, entries] = Read(fd);
        if (auto seen = candidates.find(prefix); seen != candidates.end()) {
            names = std::move(seen->second);
            candidates.erase(seen);
        }
        if (entries > MaxRereadEntries)
            large = LargeFolders.emplace(id, std::move(candidates)).first;
    }
    std::vector<QByteArray> held;
    for (const QByteArray& name : names)
        if (RemoveIfLeftOver(fd, name) == TLeft::Held)
            held.push_back(name);
    // A large folder's files still held are tried again by the next writer: their writers may end.
    if (large != LargeFolders.end() && !held.empty())
        large->second[prefix] = std::move(held);
    close(fd);
}
