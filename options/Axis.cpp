// SPDX-License-Identifier: MIT
#include "Axis.h"

// Searches AxisNames, so its order must stay that of TAxis.
std::optional<TAxis> AxisNamed(std::string_view name) {
    for (std::size_t i = 0; i < AxisNames.size(); ++i)
        if (name == AxisNames[i])
            return TAxis(i);
    return std::nullopt;
}
