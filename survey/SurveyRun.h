// SPDX-License-Identifier: MIT
// One run of a survey: from the starting world, at most N generations with one rule and its divisors,
// classified by the cycle its worlds end in and measured at W(N). The run stops stepping as soon as its
// class is known: a world in a cycle of period P from generation G is W(G + (N - G) mod P).
#pragma once

#include "ByteWorld.h"
#include "CycleDetector.h"
#include "SurveyFile.h"
#include "SurveyStart.h"
#include "World.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TRunResult {
    TRunClass Class = TRunClass::Open;
    std::int64_t Since = 0, Period = 0;                 // G and P; 0 for Open
    std::int64_t SumRed = 0, SumGreen = 0, SumBlue = 0; // over W(N)
    std::int32_t Changed = 0;                           // cells that differ between W(N - 1) and W(N)
    std::int64_t Colours = 0;                           // distinct (red, green, blue) in W(N)
    std::int64_t Stepped = 0; // generations computed, confirmations included (not part of the row)
    friend bool operator==(const TRunResult&, const TRunResult&) = default;
};

// Runs a survey's runs one after another on one thread; one per thread, its worlds its own. A world of
// any size but the window's runs every rule on byte worlds (ByteWorld.h), each stepped by this thread
// alone; it holds a world, the scratch world of its confirmations (made at the first) and the colour
// count's 6 bytes a cell, beside the start's cells it shares.
class TSurveyRunner {
public:
    // `start`: W(0), the picture in the current planes and the next planes cleared, as a reset leaves it.
    explicit TSurveyRunner(const TWorld& start);
    explicit TSurveyRunner(const TSurveyStart& start);
    TSurveyRunner(const TSurveyRunner&) = delete;
    TSurveyRunner& operator=(const TSurveyRunner&) = delete;

    // The run with `settings` (any rule) for `generations` (N >= 0) generations.
    TRunResult Run(const RuleSettings& settings, std::int64_t generations);

private:
    // Whether W(earlier) equals W(later) (later <= now_), recomputed from the start: the steps measure
    // only the hash, and a confirmation comes once a run.
    bool Same(std::int64_t earlier, std::int64_t later);
    // W(g) into `w` from the start.
    void Recompute(TWorld& w, std::int64_t g);
    // The distinct colours of W(N), from world_ or, while the run steps there, from bytes_.
    void CountColours(TRunResult& r);
    // Steps bytes_ from W(now_) until the detector knows the run's class or W(generations) is reached.
    void StepBytesUntilKnown(std::int64_t generations);
    // world_ holds W(now_) again: the runs of built-in rules step bytes_ and leave world_ behind.
    void CatchUp();
    // Run, Same and the colours' cells for a world of another size than 200 x 200, all on byte worlds.
    TRunResult RunSized(std::int64_t generations);
    bool SameSized(std::int64_t earlier, std::int64_t later);
    void RecomputeSized(ByteWorld& w, std::int64_t g);
    void SizedColours();

    // The start's cells when the worlds are of another size (else null), and their size.
    std::shared_ptr<const std::vector<std::uint8_t>> cells_;
    WorldSize size_;
    std::unique_ptr<ByteWorld> sizedScratch_;

    std::unique_ptr<TWorld> start_, world_, scratch_, scratch2_;
    // The start in 8-bit planes, and the world a run of a built-in rule steps (none when the start's planes
    // do not fit: ByteWorld::Holds).
    std::unique_ptr<ByteWorld> byteStart_, bytes_;
    bool onBytes_ = false; // this run steps bytes_
    bool caughtUp_ = true; // world_ holds W(now_)
    RuleSettings settings_;
    std::int64_t now_ = 0; // the generation world_ holds
    std::int64_t recomputed_ = 0;
    CycleDetector detector_;
    // The colour count's room: every cell's colour, their green and blue sorted by red, and one bit per
    // green and blue of one red, cleared after each.
    std::vector<std::uint32_t> colours_;
    std::vector<std::uint16_t> byRed_;
    std::vector<std::uint64_t> seen_;
};

// The CSV row of `run`, without its line end: means over the world's cells (`cells`) with 3 decimals,
// changed with 4, C locale. The rule column is `rule` (a rule file's name), or the built-in rule's number
// when it is empty.
std::string SurveyRowText(std::int64_t run, const RuleSettings& settings, const TRunResult& r,
                          const std::string& rule = {}, std::int64_t cells = CellCount);
