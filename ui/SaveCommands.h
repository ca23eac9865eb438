// SPDX-License-Identifier: MIT
// The commands that keep what the window shows: the world or the view as a PNG, the view on the
// clipboard, a recording started or stopped. Each asks for its file in the save dialog, which opens in
// the folder a file was last saved to (remembered across starts; the pictures folder the first time).
#pragma once

#include <QString>

class QWidget;
struct TRunState;

// "Save World As PNG...": `run`'s world at one pixel a cell, with the text chunks of the rule, divisors,
// generation and `picturePath` (the picture opened last).
void SaveWorldAsPng(QWidget* owner, const TRunState& run, const QString& picturePath);
// "Save View As PNG...": the view as it shows now (the 800 x 800 display area, or the screen while full
// screen), with the same chunks of `run`.
void SaveViewAsPng(QWidget* owner, const TRunState& run, const QString& picturePath);
// "Copy View": the view as it shows now, as an image on the clipboard.
void CopyView();
// "Record Video..." / "Stop Recording": asks for an MP4 file and starts, or finishes the recording.
void RecordVideoOrStop(QWidget* owner);

// The folder the save dialog opens in.
QString SaveFolder();
