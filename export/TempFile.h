// SPDX-License-Identifier: MIT
// Writing a file whole or not at all. The bytes go into a temporary file of our own beside the target,
// made under a fresh random name (.NAME.XXXXXXXXXX.tmp), exclusively and never through a link, so nothing
// that already stands in the folder (a user's own file, a link, another recording's temporary file) is
// opened, overwritten or removed; when complete it is synced and renamed over the target in one step.
// Only a regular file (or a link, itself replaced) is ever replaced: a device, a named pipe, a socket or
// a folder at the target's name is refused. Every file the program writes goes through it: pictures,
// videos and the statistics table.
//
// Nothing is left behind for long, never under the target's name: a temporary file is removed when its
// writer fails, on SIGINT, SIGTERM and SIGHUP once the program installed RemoveTemporaryFilesOnSignals
// (TempFileRegistry.h), and otherwise (SIGKILL, a power cut) by the next writer of the same target, which
// removes the temporary files of that target no live process holds (TempFileLeftovers.h).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>

#include <sys/types.h>

class TTempFile {
public:
    // Removes what killed writers of `target` left (TempFileLeftovers.h), then creates the temporary file
    // in the folder of `target` (its permissions those a new file gets, or the target's own when it
    // exists), locked while it lives. Throws EPlatformError "Cannot write "TARGET": REASON" when it
    // cannot, and as CheckTarget does.
    explicit TTempFile(const QString& target);
    ~TTempFile(); // removes the temporary file unless committed
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // Open for reading and writing until Commit or Discard; -1 after.
    int Descriptor() const { return fd_; }
    const QString& Target() const { return target_; }
    QString Path() const; // the temporary file's

    // Syncs the file to disk and renames it over the target (a regular file or a link at that name is
    // replaced, a link never followed). Throws EPlatformError naming the target when any step fails, as
    // CheckTarget does too; the temporary file is removed then and the target stays as it was.
    void Commit();

    // Closes and removes the temporary file, when it is still ours (nothing else of that name is removed).
    // Does nothing after Commit or a Discard.
    void Discard() noexcept;

    // "Cannot write "TARGET": REASON", the message every writer gives.
    [[noreturn]] void Fail(const QString& reason);

private:
    bool StillOurs() const; // the temporary name still names the file we made
    void Forget() noexcept; // the file is gone: nothing for a signal to remove
    QString target_;
    QByteArray path_; // the temporary file's, encoded for the file system
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int slot_ = -1; // in the signal handler's table
};

// Throws EPlatformError "Cannot write "TARGET": Not a regular file" (for a folder "Is a directory") when
// something other than a regular file or a symbolic link stands at `target`. TTempFile checks it as it
// starts and again as it commits; a command checks its outputs with it before any work.
void CheckTarget(const QString& target);

// Writes all `size` bytes of `data` to `fd`, going on after an interrupted or partial write; false, with
// errno set, when it cannot.
bool WriteAll(int fd, const char* data, std::size_t size);

// Writes `bytes` as the file `fileName` through a TTempFile; fails as TTempFile does.
void WriteFileWhole(const QString& fileName, QByteArrayView bytes);
