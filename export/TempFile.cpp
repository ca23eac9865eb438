// SPDX-License-Identifier: MIT
#include "TempFile.h"

#include "Exception.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace {

constexpr int Attempts = 100;           // names taken already before we give up
constexpr int RandomLetters = 10;       // 62^10 names: another writer never guesses ours
constexpr qsizetype MaxNameBytes = 255; // NAME_MAX on Linux's file systems

QString ErrnoText(int code) {
    return QString::fromStdString(std::generic_category().message(code));
}

// ".NAME.XXXXXXXXXX.tmp" in NAME's folder: hidden, and NAME shortened when the whole would be too long.
QByteArray TemporaryName(const QByteArray& folder, QByteArray name, std::mt19937_64& random) {
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const qsizetype extra = 1 + 1 + RandomLetters + 4;
    name.truncate(MaxNameBytes - extra);
    QByteArray path = folder + "/." + name + '.';
    for (int i = 0; i < RandomLetters; ++i)
        path += Letters[random() % (sizeof Letters - 1)];
    return path + ".tmp";
}

} // namespace

TTempFile::TTempFile(const QString& target) : target_(target) {
    const QFileInfo info(target);
    if (info.fileName().isEmpty())
        Fail(QStringLiteral("no file name"));
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray name = QFile::encodeName(info.fileName());
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed() ^ std::uint64_t(getpid()));
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        path_ = TemporaryName(folder, name, random);
        // O_EXCL fails on any name that exists, a dangling link too; O_NOFOLLOW says so again.
        fd_ = open(path_.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST)
            Fail(ErrnoText(errno));
    }
    if (fd_ < 0)
        Fail(QStringLiteral("no free temporary name"));
    struct stat own {};
    if (fstat(fd_, &own) != 0) {
        const int code = errno;
        Discard();
        Fail(ErrnoText(code));
    }
    device_ = own.st_dev;
    inode_ = own.st_ino;
    // A file replaced keeps its permissions (a link's target's: what the user saw of it).
    struct stat old {};
    if (stat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        fchmod(fd_, old.st_mode & 0777);
}

TTempFile::~TTempFile() {
    Discard();
}

QString TTempFile::Path() const {
    return QFile::decodeName(path_);
}

bool TTempFile::StillOurs() const {
    struct stat now {};
    return lstat(path_.constData(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_;
}

void TTempFile::Commit() {
    if (fd_ < 0)
        Fail(QStringLiteral("the file is closed"));
    int code = 0;
    if (fsync(fd_) != 0)
        code = errno;
    // Some file systems (NFS) report a failed write only when the file is closed.
    if (close(fd_) != 0 && code == 0)
        code = errno;
    fd_ = -1;
    if (code == 0 && !StillOurs())
        code = ENOENT; // someone removed or replaced the temporary file: theirs is not renamed
    // rename() replaces the target in one step: it is either the old file or the new one.
    if (code == 0 && std::rename(path_.constData(), QFile::encodeName(target_).constData()) != 0)
        code = errno;
    if (code != 0) {
        if (StillOurs())
            unlink(path_.constData());
        path_.clear();
        Fail(ErrnoText(code));
    }
    path_.clear();
}

void TTempFile::Discard() noexcept {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!path_.isEmpty() && StillOurs())
        unlink(path_.constData());
    path_.clear();
}

void TTempFile::Fail(const QString& reason) {
    throw EPlatformError(QStringLiteral("Cannot write \"%1\": %2").arg(target_, reason).toStdString());
}

void WriteFileWhole(const QString& fileName, QByteArrayView bytes) {
    TTempFile file(fileName);
    const char* at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(file.Descriptor(), at, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            file.Fail(ErrnoText(errno)); // the destructor removes the temporary file
        at += written;
        left -= written;
    }
    file.Commit();
}
