// SPDX-License-Identifier: MIT
#include "HistoryWording.h"

// Puts what the engine found into status-line text, as long as the chosen wording allows. The tail
// naming the generation is built first and stays empty for Shortest, so each kind simply appends
// it. Period 6 since 120 gives "Repeats every 6 generations since generation 120", "Repeats every
// 6 since gen. 120" or "Repeats every 6".
std::string CycleMessage(const CycleState& s, Wording wording) {
    const std::string since = wording == Wording::Full    ? " since generation " + std::to_string(s.Since)
                              : wording == Wording::Short ? " since gen. " + std::to_string(s.Since)
                                                          : std::string();
    switch (s.Kind) {
    case CycleKind::None:
        return {};
    case CycleKind::Still:
        return "Still" + since;
    case CycleKind::Repeats:
        return "Repeats every " + std::to_string(s.Period) +
               (wording == Wording::Full ? " generations" : "") + since;
    case CycleKind::AllBlack:
        return "All black" + since;
    }
    return {};
}

std::string StartReachedMessage(Wording wording) {
    return wording == Wording::Full ? "Start reached: nothing to step back to" : "Start reached";
}

std::string OldestReachedMessage(std::int64_t oldest, Wording wording) {
    return (wording == Wording::Full ? "Oldest generation kept reached: " : "Oldest kept: gen. ") +
           std::to_string(oldest);
}
