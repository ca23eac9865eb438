// Every number the window shows is written this way: decimal, a minus sign for negatives, no
// padding (printf's "%i").
#pragma once

#include <QString>

#include <cstdint>

inline QString IntToText(std::int32_t value) {
    return QString::number(value);
}
