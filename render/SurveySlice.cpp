// SPDX-License-Identifier: MIT
#include "SurveySlice.h"

#include "ShellWord.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace {

// Indexed by TAxis; SliceCommand puts these where an axis has no single value, for the reader to
// fill in.
const std::array<const char*, 4> CapitalNames{"RULE", "RED", "GREEN", "BLUE"};

std::string Name(TAxis axis) {
    return AxisNames[size_t(axis)];
}

// The set makes the list ascending and free of repeats.
std::string ValueList(const TSurveySlice& slice, TAxis axis, const std::set<int>& values) {
    std::string text;
    for (const int v : values)
        text += (text.empty() ? "" : ", ") + slice.ValueName(axis, v);
    return text;
}

} // namespace

TAxis SurveyAxisNamed(const std::string& name, const std::string& option) {
    if (const std::optional<TAxis> axis = AxisNamed(name))
        return *axis;
    throw ESurveyUsage(option + ": \"" + name + "\" is not an axis (rule, red, green or blue)");
}

std::string TSurveySlice::ValueName(TAxis axis, int value) const {
    // A rule value from FirstRuleFileValue on is a place in RuleFiles; one with no file at that
    // place is written as its number.
    if (axis == TAxis::Rule && value >= FirstRuleFileValue &&
        size_t(value - FirstRuleFileValue) < RuleFiles.size())
        return RuleFiles[size_t(value - FirstRuleFileValue)];
    return std::to_string(value);
}

std::vector<TSurveyWhere> ParseSurveyWhere(const std::string& text,
                                           const std::vector<std::string>* ruleFiles) {
    std::vector<TSurveyWhere> where;
    size_t start = 0;
    // Allowing start to equal the size makes a trailing comma an error: "rule=2," leaves an empty
    // pair at 7, which has no "=". Without the comma, start becomes 7, past the size of 6, and the
    // loop ends.
    while (!text.empty() && start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string pair = text.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals == std::string::npos)
            throw ESurveyUsage("--where: give AXIS=VALUE pairs separated by commas, not \"" + pair + "\"");
        const TAxis axis = SurveyAxisNamed(pair.substr(0, equals), "--where");
        const std::string value = pair.substr(equals + 1);
        const int low = AxisRange(axis).low, high = AxisRange(axis).high;
        // Stays -1 for a rule file's name when no list of files was given.
        int number = -1;
        std::string why;
        // File names are tried for the rule axis alone; a value that is not one must pass as a
        // number below.
        if (axis == TAxis::Rule && SurveyRuleFileName(value, why)) {
            if (ruleFiles) {
                const auto file = std::find(ruleFiles->begin(), ruleFiles->end(), value);
                if (file == ruleFiles->end()) {
                    std::string files;
                    for (const std::string& f : *ruleFiles)
                        files += (files.empty() ? "" : ", ") + f;
                    throw ESurveyUsage(
                        "--where " + pair + ": the survey has no rule file \"" + value + "\" (" +
                        (files.empty() ? "its rules are built-in" : "its rule files: " + files) + ")");
                }
                // The value depends on the file's place, so SliceSurvey must get the same files in
                // the same order for it to match the rows and be named correctly.
                number = FirstRuleFileValue + int(file - ruleFiles->begin());
            }
        } else {
            // from_chars stops at the first character that does not belong to the number, so the
            // end is compared too: "40x" would otherwise pass as 40.
            const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (value.empty() || error != std::errc() || stop != value.data() + value.size() ||
                number < low || number > high)
                throw ESurveyUsage("--where " + pair + ": " + Name(axis) + " takes one whole number " +
                                   std::to_string(low) + ".." + std::to_string(high) +
                                   (axis == TAxis::Rule ? " or a rule file's name" : ""));
        }
        // Compares with the pairs taken so far, so a second one for an axis is refused even with
        // the same value.
        for (const TSurveyWhere& w : where)
            if (w.Axis == axis)
                throw ESurveyUsage("--where: " + Name(axis) + " is given twice");
        where.push_back({axis, number});
        start = end + 1;
    }
    return where;
}

int AxisValue(const TSurveyRow& row, TAxis axis) {
    switch (axis) {
    case TAxis::Rule:
        return row.Rule;
    case TAxis::Red:
        return row.Red;
    case TAxis::Green:
        return row.Green;
    case TAxis::Blue:
        return row.Blue;
    }
    // Reached only by a value outside the four enumerators.
    return 0;
}

// Refuses clashing axes first, then filters the rows while collecting each axis's values, and last
// checks that the two axes not drawn are down to one value each.
TSurveySlice SliceSurvey(const std::vector<TSurveyRow>& rows, TAxis x, TAxis y,
                         const std::vector<TSurveyWhere>& where, const std::vector<std::string>& ruleFiles) {
    if (x == y)
        throw ESurveyUsage("--x and --y are both " + Name(x) + "; give two different axes");
    for (const TSurveyWhere& w : where)
        if (w.Axis == x || w.Axis == y)
            throw ESurveyUsage("--where: " + Name(w.Axis) + " is the map's " + (w.Axis == x ? "--x" : "--y") +
                               " axis and cannot be fixed");
    TSurveySlice slice;
    slice.X = x;
    slice.Y = y;
    slice.RuleFiles = ruleFiles;
    std::array<std::set<int>, 4> seen;
    for (const TSurveyRow& row : rows) {
        // With no conditions this holds for every row, so the whole survey goes on to the checks
        // below.
        if (!std::all_of(where.begin(), where.end(),
                         [&](const TSurveyWhere& w) { return AxisValue(row, w.Axis) == w.Value; }))
            continue;
        slice.Rows.push_back(row);
        for (size_t a = 0; a < 4; ++a)
            seen[a].insert(AxisValue(row, TAxis(a)));
    }
    // Must come before the sets are read: past this point each has at least one value, which
    // taking the first one below relies on.
    if (slice.Rows.empty()) {
        std::string named;
        for (const TSurveyWhere& w : where)
            named += (named.empty() ? "" : ",") + Name(w.Axis) + "=" + slice.ValueName(w.Axis, w.Value);
        throw ESurveyUsage("--where " + named + ": no run of the survey matches");
    }
    for (size_t a = 0; a < 4; ++a) {
        const auto axis = TAxis(a);
        if (axis == x || axis == y)
            continue;
        if (seen[a].size() > 1)
            throw ESurveyUsage(Name(axis) + " has " + std::to_string(seen[a].size()) +
                               " values in the matching runs (" + ValueList(slice, axis, seen[a]) +
                               "): fix one with --where " + Name(axis) + "=VALUE");
        // An axis need not be named in `where`: one that has a single value throughout the
        // matching rows is fixed as well.
        slice.Fixed[a] = *seen[a].begin();
    }
    // A set runs in ascending order without repeats, as DrawSurveyMap's binary search for columns
    // and rows needs.
    slice.XValues.assign(seen[size_t(x)].begin(), seen[size_t(x)].end());
    slice.YValues.assign(seen[size_t(y)].begin(), seen[size_t(y)].end());
    return slice;
}

std::string SliceCommand(const TSurveySlice& slice, bool fit, WorldSize size, const std::string& picture) {
    auto value = [&](TAxis axis) {
        const std::optional<int>& fixed = slice.Fixed[size_t(axis)];
        // Only the fixed value is quoted for the shell, since a rule file's name may need it.
        return fixed ? ShellWord(slice.ValueName(axis, *fixed)) : std::string(CapitalNames[size_t(axis)]);
    };
    // A default WorldSize adds no --size option.
    const std::string sized = size == WorldSize{} ? std::string() : " --size " + SurveySizeText(size);
    return "chromata" + sized + " --rule " + value(TAxis::Rule) + " --divisors " + value(TAxis::Red) + "," +
           value(TAxis::Green) + "," + value(TAxis::Blue) + (fit ? " --fit" : "") + " " +
           (picture.empty() ? "PICTURE" : ShellWord(picture));
}
