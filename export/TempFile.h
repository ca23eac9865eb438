// SPDX-License-Identifier: MIT
// Writing a file whole or not at all. The bytes go into a temporary file of our own beside the target,
// made under a fresh random name (.NAME.XXXXXXXXXX.tmp), exclusively and never through a link, so nothing
// that already stands in the folder (a user's own file, a link, another recording's temporary file) is
// opened, overwritten or removed; when complete it is synced and renamed over the target in one step.
// Only a crash leaves the temporary file behind, and never under the target's name. Every file the
// program writes goes through it: pictures, videos and the statistics table.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

class TTempFile {
public:
    // Creates the temporary file in the folder of `target` (its permissions those a new file gets, or the
    // target's own when it exists). Throws EPlatformError "Cannot write "TARGET": REASON" when it cannot.
    explicit TTempFile(const QString& target);
    ~TTempFile(); // removes the temporary file unless committed
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // Open for reading and writing until Commit or Discard; -1 after.
    int Descriptor() const { return fd_; }
    const QString& Target() const { return target_; }
    QString Path() const; // the temporary file's

    // Syncs the file to disk and renames it over the target (whatever stands at that name, a link too, is
    // replaced, never followed). Throws EPlatformError naming the target when any step fails; the
    // temporary file is removed then and the target stays as it was.
    void Commit();

    // Closes and removes the temporary file, when it is still ours (nothing else of that name is removed).
    // Does nothing after Commit or a Discard.
    void Discard() noexcept;

    // "Cannot write "TARGET": REASON", the message every writer gives.
    [[noreturn]] void Fail(const QString& reason);

private:
    bool StillOurs() const; // the temporary name still names the file we made
    QString target_;
    QByteArray path_; // the temporary file's, encoded for the file system
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Writes `bytes` as the file `fileName` through a TTempFile; fails as TTempFile does.
void WriteFileWhole(const QString& fileName, QByteArrayView bytes);
