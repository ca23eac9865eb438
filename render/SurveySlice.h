// SPDX-License-Identifier: MIT
// A two-axis slice of a survey: the rows that match the fixed values, checked to hold one run per
// (x, y) pair, and the window's command that opens any run of it. No Qt: the map draws what this picks.
#pragma once

#include "SurveyFile.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

struct TSurveyWhere {
    TSurveyAxisKind Axis = TSurveyAxisKind::Rule;
    int Value = 0;
};

// The axis named `name` ("rule", "red", "green", "blue"); ESurveyUsage naming `option` otherwise.
TSurveyAxisKind SurveyAxisNamed(const std::string& name, const std::string& option);
// "rule=2,blue=190" (empty: none): each axis at most once; ESurveyUsage ("--where ...") naming what is wrong.
std::vector<TSurveyWhere> ParseSurveyWhere(const std::string& text);

// The value of `axis` in `row`.
int AxisValue(const TSurveyRow& row, TSurveyAxisKind axis);

struct TSurveySlice {
    TSurveyAxisKind X = TSurveyAxisKind::Red, Y = TSurveyAxisKind::Green;
    std::vector<int> XValues, YValues;       // ascending: the columns (left to right), rows (bottom to top)
    std::array<std::optional<int>, 4> Fixed; // the one value of each axis other than X and Y
    std::vector<TSurveyRow> Rows;            // the matching rows, in run order
};

// The rows of `rows` that match every `where`. ESurveyUsage when X and Y are the same axis, `where`
// names one of them, nothing matches, or another axis still has more than one value among the matches
// (naming that axis and its values).
TSurveySlice SliceSurvey(const std::vector<TSurveyRow>& rows, TSurveyAxisKind x, TSurveyAxisKind y,
                         const std::vector<TSurveyWhere>& where);

// The window's command for a run of the slice, the varying axes named in capitals:
// "chromata --rule 2 --divisors RED,GREEN,190 --fit PICTURE".
std::string SliceCommand(const TSurveySlice& slice, bool fit);
