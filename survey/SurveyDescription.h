// SPDX-License-Identifier: MIT
// What a survey is: the picture it starts from (by content), the generations of each run, the values of
// its four axes (rules by number or by rule file, each file by its text's hash), the fit, the world's
// size and the shard. The
// list of runs is computed from it, never stored: run r is the r-th combination of nested loops over rule
// (outermost), red, green and blue (innermost).
#pragma once

#include "Axis.h"
#include "History.h"
#include "WorldSize.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Bad usage (exit status 2): the message says what is wrong.
class ESurveyUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A file that cannot be read or written, or does not hold what it should (exit status 1).
class ESurveyFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most runs a survey may have: far beyond the BuiltInRuleCount x 200^3 settings there are, so a
// larger count is a list that repeats values by mistake.
constexpr std::int64_t MaxSurveyRuns = std::int64_t{1} << 40;

// A rule axis value at or above this is a rule file: FirstRuleFileValue + k names Files[k]; below it, a
// built-in rule's number.
constexpr int FirstRuleFileValue = BuiltInRuleCount;
// The most distinct rule files a survey may name: each is read and compiled (up to 64 KiB) before it runs.
constexpr std::size_t MaxSurveyRuleFiles = 1000;
// The longest name of a rule file in a survey: it is a row's rule column.
constexpr std::size_t MaxRuleFileNameBytes = 255;

struct TSurveyAxis {
    std::string Text;        // as given: "20:200:20", "1,5,9", "7", "swirl.crule,0,2"
    std::vector<int> Values; // in the order the text gives them
    // The rule axis's distinct rule files, as named, in the order they first appear.
    std::vector<std::string> Files;
    // What the CSV's column, --where and the window's --rule call value `v`: "2", "swirl.crule".
    std::string ValueName(int v) const;
    friend bool operator==(const TSurveyAxis&, const TSurveyAxis&) = default;
};

// The values of an axis: a list "1,5,9" or a range "first:last:step" (step 1 when left out), each value
// within the axis's range (a built-in rule's number, divisors 1..200); a rule list may also name rule files
// ("swirl.crule,0,2"). The one place axis values are read. Throws ESurveyUsage naming the axis ("--red
// ...").
TSurveyAxis ParseSurveyAxis(TAxis kind, const std::string& text);
// Whether `name` may name a rule file in a survey: it ends in ".crule", is at most MaxRuleFileNameBytes
// long and holds no space, comma, colon, quote, backslash or control character, so it is a CSV field, a
// word of the description line and a JSON string as it is, and a row stays short. Sets `why` to what is
// wrong otherwise.
bool SurveyRuleFileName(const std::string& name, std::string& why);
// A rule text's identity in a survey: FNV-1a 64 of its bytes, 16 hex digits (as the picture's hash).
std::string RuleTextHash(const std::string& text);
// The axis when its option is not given: every built-in rule ("0:3"), divisors 180, 185, 190.
TSurveyAxis DefaultSurveyAxis(TAxis kind);

struct TSurveyDescription {
    std::string Picture; // the starting world's content hash, 16 hex digits
    // The picture's file name as given, to name it again (a command to paste); not what the survey is:
    // shards given the picture by other names are one survey. Empty when unknown (older files).
    std::string PictureName;
    std::int64_t Generations = 0;      // N
    std::array<TSurveyAxis, 4> Axes{}; // rule, red, green, blue
    bool Fit = false;
    WorldSize Size;                              // the worlds' cells, 200 x 200 unless --size says other
    std::int64_t ShardIndex = 0, ShardCount = 1; // this file holds the runs with run mod count = index
    // RuleTextHash of each of Axes[0].Files, in its order: an edited rule file makes another survey.
    std::vector<std::string> RuleHashes;
    // The compiled rules of Axes[0].Files, for running; empty in a description read from a file.
    std::vector<std::shared_ptr<const CustomRule>> Rules;

    // Sets Rules and, from their texts, RuleHashes.
    void UseRules(std::vector<std::shared_ptr<const CustomRule>> rules);

    // Every run of the survey (all shards); ESurveyUsage when above MaxSurveyRuns or an axis is empty.
    std::int64_t Runs() const;
    // The runs of this shard.
    std::int64_t ShardRuns() const;
    // The axis values of run `run` (0 <= run < Runs()): rule (a rule file from FirstRuleFileValue on), red,
    // green, blue.
    std::array<int, 4> ValuesOf(std::int64_t run) const;
    // The rule and divisors of run `run`; a rule file's rule needs Rules (without them it is no rule).
    RuleSettings SettingsOf(std::int64_t run) const;
    // The survey without the shard: what the shards of one survey share.
    std::string SurveyText() const;
    // SurveyText and the shard: "chromata-survey picture=... n=... rule=... red=... green=... blue=...
    // fit=0 [size=WxH] [rulehash=H1,H2] shard=I/K [file=NAME]", the first line of a resume file; size only
    // for worlds that are not 200 x 200 and rulehash only with rule files; the picture's name last, as
    // PictureNameText writes it, so a line without it (an older resume file) still reads.
    std::string Line() const;
    // All but the compiled rules, which the hashes stand for, and the picture's name.
    friend bool operator==(const TSurveyDescription& a, const TSurveyDescription& b);
};

// Reads a description from its Line(); ESurveyFileError ("not a survey description") when it is not one.
TSurveyDescription ParseSurveyLine(const std::string& line);

// The sidecar of a finished shard (OUT.csv.json): the description as a flat JSON object, and the SHA-256
// of the CSV beside it ("csv_sha256", left out when `digest` is empty); "size" only when it is not 200x200.
std::string SidecarJson(const TSurveyDescription& d, const std::string& digest = {});
// Reads SidecarJson's output, its digest into `digest` (empty for a sidecar written before sidecars held
// one); ESurveyFileError naming what is wrong otherwise.
TSurveyDescription ParseSidecarJson(const std::string& json, std::string* digest = nullptr);

// A picture's file name as a word of the description line and a JSON string: bytes other than ASCII
// letters, digits and "._/+-@=,:~" as %XX ("wall photo.jpg" -> "wall%20photo.jpg"); read back strictly
// (false for a bad escape).
std::string PictureNameText(const std::string& name);
bool ReadPictureNameText(const std::string& text, std::string& name);

// A world's size as a survey writes it, "1920x1080"; and read back, strictly (false for anything else, or a
// size IsWorldSize refuses).
std::string SurveySizeText(WorldSize size);
bool ReadSurveySize(const std::string& text, WorldSize& size);

// Where two surveys differ, the first field of their description line that does: "n is 301 in A, 300 in
// B" for the names `aName` and `bName`; empty when they are one survey (the shard aside). Their worlds'
// sizes come first, before the pictures' hashes that differ with them.
std::string SurveyDifference(const TSurveyDescription& a, const std::string& aName,
                             const TSurveyDescription& b, const std::string& bName);
