// SPDX-License-Identifier: MIT
// "World Size...": the dialog that chooses the size worlds open at, among 200 x 200, the picture's own
// size and a width and height of the user's (each 8..16384; OK stays disabled over the cell limit).
#pragma once

#include "WorldSizeValue.h"

#include <optional>

class QWidget;

// Asks for a size, starting from `current`; none when cancelled.
std::optional<TWorldSizeRead> AskWorldSize(QWidget* owner, const TWorldSizeRead& current);
