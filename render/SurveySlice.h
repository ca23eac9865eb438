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
    TAxis Axis = TAxis::Rule;
    int Value = 0; // a rule file: FirstRuleFileValue + its place among the survey's files (-1: not yet known)
};

// The axis named `name` ("rule", "red", "green", "blue"); ESurveyUsage naming `option` otherwise.
TAxis SurveyAxisNamed(const std::string& name, const std::string& option);
// "rule=2,blue=190" or "rule=swirl.crule,red=40" (empty: none): each axis at most once; ESurveyUsage
// ("--where ...") naming what is wrong. A rule file is looked up among `ruleFiles`, the survey's; without
// them only the syntax is checked.
std::vector<TSurveyWhere> ParseSurveyWhere(const std::string& text,
                                           const std::vector<std::string>* ruleFiles = nullptr);

// The value of `axis` in `row`.
int AxisValue(const TSurveyRow& row, TAxis axis);

struct TSurveySlice {
    TAxis X = TAxis::Red, Y = TAxis::Green;
    std::vector<int> XValues, YValues;       // ascending: the columns (left to right), rows (bottom to top)
    std::array<std::optional<int>, 4> Fixed; // the one value of each axis other than X and Y
    std::vector<TSurveyRow> Rows;            // the matching rows, in run order
    std::vector<std::string> RuleFiles;      // the survey's rule files, which rule values from 4 on name
    // A value of `axis` as the CSV, --where and the window name it: "40", "2", "swirl.crule".
    std::string ValueName(TAxis axis, int value) const;
};

// The rows of `rows` that match every `where`. ESurveyUsage when X and Y are the same axis, `where`
// names one of them, nothing matches, or another axis still has more than one value among the matches
// (naming that axis and its values). Rule values are ascending too: the built-in rules, then the rule
// files in the order the survey names them (`ruleFiles`).
TSurveySlice SliceSurvey(const std::vector<TSurveyRow>& rows, TAxis x, TAxis y,
                         const std::vector<TSurveyWhere>& where,
                         const std::vector<std::string>& ruleFiles = {});

// The window's command for a run of the slice, the varying axes named in capitals:
// "chromata --rule 2 --divisors RED,GREEN,190 --fit PICTURE"; a rule file by its name, quoted for the
// shell when it needs to be ("chromata --rule swirl.crule ..."); a world of another size than 200 x 200
// first ("chromata --size 1920x1080 --rule 2 ..."); the picture by `picture`, the name the survey was
// given it, quoted for the shell too ("PICTURE" when it is not known).
std::string SliceCommand(const TSurveySlice& slice, bool fit, WorldSize size = {},
                         const std::string& picture = {});
