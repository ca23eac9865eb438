// SPDX-License-Identifier: MIT
// The temporary files alive in this process, kept where a signal handler can find them, so that
// Ctrl+C, a `kill` or a closed terminal during a recording removes its hidden file of hundreds of
// megabytes instead of leaving it in the folder. The handler walks a fixed table of slots whose states
// are lock-free atomics: no lock, no allocation, only unlink(), then the signal again with its default
// action, so the process still ends by that signal (its exit status says so). A file the table could
// not hold, or one that a SIGKILL or a power cut left, is removed by the next writer of its target
// (TTempFile).
#pragma once

// Remembers `path` (a temporary file just made; a relative one is taken from the current folder now)
// for the handler. Returns its slot, or -1 when every slot is taken.
int RememberTemporaryFile(const char* path);

// Forgets the slot RememberTemporaryFile gave (after the file was renamed or removed). Does nothing
// for -1.
void ForgetTemporaryFile(int slot) noexcept;

// Installs the handler for SIGINT, SIGTERM and SIGHUP, each unless it is ignored (as nohup and a shell's
// background jobs ask): the program's main calls it once, before it writes anything.
void RemoveTemporaryFilesOnSignals();
