// SPDX-License-Identifier: MIT
// The size the window's worlds open at: 200 x 200 (as always), the picture's own size, or a width and
// height of the user's. The choice is remembered (QSettings `WorldSize`, in ReadWorldSize's words);
// the command line's --size replaces it for one start without being remembered.
#pragma once

#include "WorldSizeValue.h"

#include <QString>

#include <optional>

// The size worlds open at now: the command line's for this start, else the remembered one, else
// 200 x 200 (also for a remembered text that is no size).
TWorldSizeRead WorldSizeChoice();
// `choice` becomes the remembered size, and the command line's is forgotten.
void RememberWorldSize(const TWorldSizeRead& choice);
// The command line's --size, for this start only (none: the remembered size again).
void SetStartWorldSize(std::optional<TWorldSizeRead> choice);
// Whether `choice` is the window's own 200 x 200 world (not the picture's size).
bool IsDefaultWorldSize(const TWorldSizeRead& choice);
// How the settings keep a size: "picture" or "WxH".
QString WorldSizeText(const TWorldSizeRead& choice);
