// SPDX-License-Identifier: MIT
// Recording what the display area shows as a video: from the picture shown when recording starts, every
// picture the display shows (each generation of a run or a step, each frame of a fast run, the picture of
// a reset, an open or "Show This World") becomes one frame. The status line counts the frames; the
// window's "Record Video..." entry reads "Stop Recording" meanwhile. Stopping returns at once: the
// encoder's thread completes the file while the status line says "Finishing video...".
#pragma once

#include <QString>

class QAction;
class QWidget;

// What shows the recording in the window: `entry`, the "Record Video..." command, reads "Stop Recording"
// while recording; `owner` holds the dialog of a long wait for the file. nullptr for either: none, as
// before the window starts and after it goes.
void ShowRecordingIn(QAction* entry, QWidget* owner);

// Whether frames are being recorded (not while a stopped recording is finishing).
bool IsRecording();

// Waits for a recording still finishing (AwaitRecording), then records into `fileName` (an MP4 file),
// the display as it is now its first frame. Throws EPlatformError "Cannot write "FILE": reason" when the
// file cannot be started, or when the one finishing failed; nothing is recorded then.
void StartRecording(const QString& fileName);

// Adds the picture the display shows now as the next frame, when recording; waits while the encoder is
// behind. Never fails: an encoder failure ends the recording (its partial file removed) and shows the
// error box, and whatever showed the picture goes on.
void RecordShownFrame();

// Stops recording, when recording, and returns: the file is completed on the encoder's thread, with
// "Finishing video..." in the status line until it is done; then the status clears, or a failure shows the
// error box naming the file (its partial file removed). Throws that EPlatformError at once when nothing
// was recorded.
void StopRecording();

// Waits until a stopped recording's file is complete, keeping the window painted and, after half a
// second, showing a small progress dialog. Throws EPlatformError naming the file when it failed.
// Returns at once when nothing is finishing.
void AwaitRecording();

// Ends a recording at once, also one finishing, its partial file removed.
void AbandonRecording();
