// SPDX-License-Identifier: MIT
// What the status line says of the world's history, in the wordings it chooses among: a repeat the
// cycle detector found, and the start or the oldest generation kept reached by Step Back. The engine
// tells what it found; only the window puts it into words.
#pragma once

#include "CycleDetector.h"

#include <cstdint>
#include <string>

// How much room a message may take: the status line shortens it where it must.
enum class Wording {
    Full,    // "Repeats every P generations since generation G"
    Short,   // "Repeats every P since gen. G"
    Shortest // "Repeats every P": where the numbers are too long for two lines
};

// "Still since generation G", "Repeats every P generations since generation G",
// "All black since generation G" (or their shorter wordings); empty for None.
std::string CycleMessage(const CycleState& s, Wording wording = Wording::Full);

// What the status line says when Step Back is at `oldest`, the oldest generation a big world's history
// kept: "Oldest generation kept reached: N" ("Oldest kept: gen. N" shorter).
std::string OldestReachedMessage(std::int64_t oldest, Wording wording = Wording::Full);

// What the status line says when Step Back is at the last reset or Open ("Start reached" shorter).
std::string StartReachedMessage(Wording wording = Wording::Full);
