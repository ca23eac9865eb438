// SPDX-License-Identifier: MIT
#include "SurveyPartFile.h"

#include "Exception.h"
#include "SurveyChecksum.h"
#include "TempFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TPartFile::TPartFile(const QString& name, bool create) : name_(name) {
    const QByteArray local = QFile::encodeName(name);
    struct stat status {};
    existed_ = ::lstat(local.constData(), &status) == 0;
    if (!existed_ && !create)
        return;
    fd_ = OpenSurveyFile(local.toStdString(), true); // a write lock needs a descriptor open for writing
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_SETLK, &lock) == 0)
        return;
    const int error = errno;
    struct flock holder = lock;
    const bool known = ::fcntl(fd_, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
    ::close(fd_);
    fd_ = -1;
    if (error != EACCES && error != EAGAIN)
        throw ESurveyFileError("Cannot write \"" + name.toStdString() + "\": " + std::strerror(error));
    throw ESurveyFileError("another process" +
                           (known ? " (PID " + std::to_string(holder.l_pid) + ")" : std::string()) +
                           " is writing " + name.toStdString());
}

TPartFile::~TPartFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

TLineReader TPartFile::Reader() {
    if (::lseek(fd_, 0, SEEK_SET) < 0)
        FailRead(std::strerror(errno));
    return TLineReader::OfDescriptor(fd_);
}

void TPartFile::Start(const std::string& bytes) {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0 ||
        !WriteAll(fd_, bytes.data(), bytes.size()) || ::fsync(fd_) != 0)
        FailWrite();
}

void TPartFile::Remove() {
    if (::unlink(QFile::encodeName(name_).constData()) != 0 && errno != ENOENT)
        FailWrite();
}

void TPartFile::FailRead(const std::string& reason) const {
    throw ESurveyFileError("Cannot read \"" + name_.toStdString() + "\": " + reason);
}

void TPartFile::FailWrite() const {
    throw EPlatformError("Cannot write \"" + name_.toStdString() + "\": " + std::strerror(errno));
}

TPartWriter::TPartWriter(TPartFile& file, std::size_t keep) : file_(file) {
    if (::ftruncate(file.Descriptor(), static_cast<off_t>(keep)) != 0 ||
        ::lseek(file.Descriptor(), 0, SEEK_END) < 0)
        file_.FailWrite();
}

void TPartWriter::Add(const std::string& row) {
    buffer_ += PartRowText(row);
    buffer_ += '\n';
    if (std::chrono::steady_clock::now() - synced_ >= std::chrono::seconds(2))
        Sync();
}

void TPartWriter::Sync() {
    if (!WriteAll(file_.Descriptor(), buffer_.data(), buffer_.size()))
        file_.FailWrite();
    buffer_.clear();
    if (::fsync(file_.Descriptor()) != 0)
        file_.FailWrite();
    synced_ = std::chrono::steady_clock::now();
}
