// SPDX-License-Identifier: MIT
// The hidden temporary files (.NAME.XXXXXXXXXX.tmp) that a writer killed outright (SIGKILL, a power cut)
// left beside its target, removed by the next writer of that target. A file is left over only when no
// process holds it: every TTempFile holds an flock on its file while it lives, and the kernel lets go of
// it when the process ends, however it ends. Files of other targets, other names, other users, links and
// anything but regular files stay.
#pragma once

#include <QByteArray>

inline constexpr int TemporaryRandomLetters = 10; // 62^10 names: another writer never guesses ours

// ".NAME." for the temporary files of the target named NAME, NAME shortened so that the whole name
// (with its random letters and ".tmp") stays within the 255 bytes a file name may have.
QByteArray TemporaryNamePrefix(QByteArray name);

// Removes, in `folder`, every file named `prefix`, ten letters or digits, ".tmp" that is a regular file
// of this user whose lock can be taken at once. Never fails: what cannot be looked at stays. A folder of
// more than a few thousand entries is read once a process (a run's frames would otherwise cost time
// that grows with the square of their number); what it held is remembered.
void RemoveLeftoverTemporaryFiles(const QByteArray& folder, const QByteArray& prefix);
