// SPDX-License-Identifier: MIT
// The runner's command line: what a run or an atlas is asked to do, read and checked before anything
// runs, so bad usage changes nothing and says what is wrong.
#pragma once

#include "Axis.h"
#include "PicturePixels.h"
#include "RuleFile.h"
#include "WorldSize.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

constexpr int MaxAtlasTiles = 1000;
// The tiles of an atlas together, in pixels: 1,000 tiles of 200 x 200 at scale 2 fit, with room to spare.
constexpr std::int64_t MaxAtlasTilePixels = std::int64_t{256} * 1000 * 1000;

// The text of an atlas whose `tiles` tiles of `tile` cells would take more: empty when they fit.
QString TooManyAtlasPixels(std::int64_t tiles, WorldSize tile, int scale);

// The text of a world whose video the encoder would not take at its --scale (VideoTakes, FrameSink.h).
QString TooLargeForVideo(WorldSize size, int scale);

// A rule as the command line names it: the rule, and the rule file it was read from, as named (empty
// for a number), whose name labels the rule's text in an atlas.
struct TNamedRule {
    RuleChoice rule;
    QString file;
};

// What an atlas axis varies (the rule or one channel's divisor) and its values.
struct TAtlasAxis {
    TAxis axis = TAxis::Rule;
    std::vector<int> values;       // a built-in rule's number (-1 for a rule file) or a divisor
    QString text;                  // as given, after the "=": "1,5,9" or "20:200:20"
    std::vector<TNamedRule> rules; // the rule axis's rules, one a value
};

// The name an axis is given on the command line and in the atlas: "rule", "red", "green", "blue".
QString AxisName(TAxis axis);

struct TRunOptions {
    QString picture; // the file, or "random:S" for a random world (what saved pictures record)
    std::optional<std::uint64_t> randomSeed;    // --random S: the random world instead of a file
    TNamedRule rule;                            // a built-in rule's number or a rule file
    std::array<int, 3> divisors{180, 185, 190}; // red, green, blue
    std::int64_t generations = 100;             // 0..2^63 - 1
    bool fit = false;
    QString output;
    int scale = 1;
    QString frames;
    QString video;
    int every = 1;
    QString atlas;
    std::optional<TAtlasAxis> x; // atlas columns
    std::optional<TAtlasAxis> y; // atlas rows
    int jobs = 0;                // atlas threads, or a sized run's step threads; 0: every core
    // --size: the world's size, when given (200 x 200 runs as without it); sizePicture for "picture".
    std::optional<WorldSize> size;
    bool sizePicture = false;
    bool quiet = false;
};

struct TParsedCommandLine {
    // BadFile: a rule file that cannot be read (exit 1) or is not a rule (exit 2), or an output that is
    // not a regular file (exit 1).
    enum class TKind { Run, Help, Version, UsageError, BadFile };
    TKind kind = TKind::Run;
    TRunOptions options; // for Run
    QString text;        // the help text, or what is wrong
    int exitStatus = 0;  // for BadFile
};

// The usage line shown with every usage error.
inline const char* const UsageLine = "Usage: chromata-run [options] PICTURE";

// Reads `arguments` (the program's name first), and the rule files they name, and checks that no output
// names a device, a pipe, a socket or a folder (CheckTarget). Never fails: bad usage comes back as
// UsageError, a bad rule file or output as BadFile.
TParsedCommandLine ParseCommandLine(const QStringList& arguments);
