// SPDX-License-Identifier: MIT
#include "TempFile.h"

#include "Exception.h"
#include "TempFileLeftovers.h"
#include "TempFileRegistry.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace {

constexpr int Attempts = 100; // names taken already before we give up

QString ErrnoText(int code) {
    return QString::fromStdString(std::generic_category().message(code));
}

[[noreturn]] void FailToWrite(const QString& target, const QString& reason) {
    throw EPlatformError(QStringLiteral("Cannot write \"%1\": %2").arg(target, reason).toStdString());
}

// Why nothing may be written at `target`; empty when a regular file, a link or nothing stands there.
QString Unreplaceable(const QString& target) {
    struct stat status {};
    if (lstat(QFile::encodeName(target).constData(), &status) != 0 || S_ISREG(status.st_mode) ||
        S_ISLNK(status.st_mode))
        return {};
    return S_ISDIR(status.st_mode) ? ErrnoText(EISDIR) : QStringLiteral("Not a regular file");
}

// ".NAME.XXXXXXXXXX.tmp" in NAME's folder (`prefix` is ".NAME."): hidden, and NAME shortened when the
// whole would be too long.
QByteArray TemporaryName(const QByteArray& folder, const QByteArray& prefix, std::mt19937_64& random) {
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray path = folder + '/' + prefix;
    for (int i = 0; i < TemporaryRandomLetters; ++i)
        path += Letters[random() % (sizeof Letters - 1)];
    return path + ".tmp";
}

} // namespace

void CheckTarget(const QString& target) {
    if (const QString reason = Unreplaceable(target); !reason.isEmpty())
        FailToWrite(target, reason);
}

TTempFile::TTempFile(const QString& target) : target_(target) {
    const QFileInfo info(target);
    if (info.fileName().isEmpty())
        Fail(QStringLiteral("no file name"));
    CheckTarget(target);
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray prefix = TemporaryNamePrefix(QFile::encodeName(info.fileName()));
    RemoveLeftoverTemporaryFiles(folder, prefix);
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed() ^ std::uint64_t(getpid()));
    for (int attempt = 0; attempt < Attempts && fd_ < 0; ++attempt) {
        path_ = TemporaryName(folder, prefix, random);
        // O_EXCL fails on any name that exists, a dangling link too; O_NOFOLLOW says so again.
        fd_ = open(path_.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            Fail(ErrnoText(errno));
        if (fd_ < 0)
            continue;
        struct stat own {};
        if (fstat(fd_, &own) != 0) {
            const int code = errno;
            unlink(path_.constData()); // made a moment ago, exclusively
            close(fd_);
            fd_ = -1;
            path_.clear();
            Fail(ErrnoText(code));
        }
        device_ = own.st_dev;
        inode_ = own.st_ino;
        // Held while the file lives: another writer of this target never takes it for a leftover. In the
        // instant before, such a writer may have taken and removed it: then it is not ours, and another
        // name is. (A file system without locks gives no lock, and another writer removes nothing there.)
        const bool taken = flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (taken || !StillOurs()) {
            close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0) {
        path_.clear();
        Fail(QStringLiteral("no free temporary name"));
    }
    slot_ = RememberTemporaryFile(path_.constData());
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
    QString reason;
    if (fsync(fd_) != 0)
        reason = ErrnoText(errno);
    // The lock stays on a second descriptor until the rename, so that no other writer of this target
    // takes the complete file for a leftover in between.
    const int lock = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    // Some file systems (NFS) report a failed write only when the file is closed.
    if (close(fd_) != 0 && reason.isEmpty())
        reason = ErrnoText(errno);
    fd_ = -1;
    if (reason.isEmpty() && !StillOurs())
        reason = ErrnoText(ENOENT); // someone removed or replaced the temporary file: theirs is not renamed
    if (reason.isEmpty())
        reason = Unreplaceable(target_); // a pipe or a device put there while the file was written
    // rename() replaces the target in one step: it is either the old file or the new one.
    if (reason.isEmpty() && std::rename(path_.constData(), QFile::encodeName(target_).constData()) != 0)
        reason = ErrnoText(errno);
    if (!reason.isEmpty() && StillOurs())
        unlink(path_.constData());
    if (lock >= 0)
        close(lock);
    Forget();
    if (!reason.isEmpty())
        Fail(reason);
}

void TTempFile::Discard() noexcept {
    // Removed while still locked, then closed.
    if (!path_.isEmpty() && StillOurs())
        unlink(path_.constData());
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    Forget();
}

void TTempFile::Forget() noexcept {
    ForgetTemporaryFile(slot_);
    slot_ = -1;
    path_.clear();
}

void TTempFile::Fail(const QString& reason) {
    FailToWrite(target_, reason);
}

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

void WriteFileWhole(const QString& fileName, QByteArrayView bytes) {
    TTempFile file(fileName);
    if (!WriteAll(file.Descriptor(), bytes.data(), static_cast<std::size_t>(bytes.size())))
        file.Fail(ErrnoText(errno)); // the destructor removes the temporary file
    file.Commit();
}
