// Recording what the display area shows as a video: from the picture shown when recording starts, every
// picture the display shows (each generation of a run or a step, each frame of a fast run, the picture of
// a reset, an open or "Show This World") becomes one frame. The status line counts the frames; the
// window's "Record Video..." entry reads "Stop Recording" meanwhile.
#pragma once

#include <QString>

bool IsRecording();

// Finishes a recording still open, then records into `fileName` (an MP4 file), the display as it is now
// its first frame. Throws EPlatformError "Cannot write "FILE": reason" when the file cannot be started;
// nothing is recorded then.
void StartRecording(const QString& fileName);

// Adds the picture the display shows now as the next frame, when recording; waits while the encoder is
// behind. Never fails: an encoder failure ends the recording (its partial file removed) and shows the
// error box, and whatever showed the picture goes on.
void RecordShownFrame();

// Completes the file, when recording. Throws EPlatformError naming the file when it cannot be completed;
// the recording is over either way and its partial file removed.
void StopRecording();

// Ends a recording at once, its partial file removed.
void AbandonRecording();
