// SPDX-License-Identifier: MIT
// The one reader of a world's size as the user gives it: "WxH" (or "W×H"), or "picture" for the
// picture's own size, within the limits of WorldSize.h.
#pragma once

#include "WorldSize.h"

#include <QString>

struct TWorldSizeRead {
    enum class TFault { None, NotASize, OutOfRange };
    TFault fault = TFault::None;
    bool picture = false; // "picture": the size is the picture's, known once it is opened
    WorldSize size;       // for None, unless `picture`
    bool Ok() const { return fault == TFault::None; }
};

// `text` as a size: two runs of ASCII digits around one "x", "X" or "×", spaces around the whole
// allowed; NotASize for anything else, OutOfRange for a size IsWorldSize refuses.
TWorldSizeRead ReadWorldSize(const QString& text);
// What is wrong with the --size value `text` that ReadWorldSize read as `read` (empty when nothing is):
// the one message of every command that takes --size.
QString WorldSizeFault(const TWorldSizeRead& read, const QString& text);
