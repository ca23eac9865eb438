// SPDX-License-Identifier: MIT
// Every number the window shows is written this way: decimal, a minus sign for negatives, no
// padding, all 64 bits.
#pragma once

#include <QString>

#include <cstdint>

inline QString IntToText(std::int64_t value) {
    return QString::number(value);
}
