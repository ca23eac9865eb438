// SPDX-License-Identifier: MIT
// The resume file OUT.csv.part: the survey's description line, the CSV header, then the rows done so
// far, appended in batches. A restart goes on after the last complete row; a torn last line (the write
// a crash or a kill cut short) is dropped.
#pragma once

#include "SurveyDescription.h"

#include <cstdint>
#include <string>

// What a new resume file starts with: the description line and the CSV header, each with its line end.
std::string PartFileStart(const TSurveyDescription& d);

struct TResumePoint {
    std::size_t Bytes = 0; // the length of the file up to the end of its last complete row (or header)
    std::int64_t Rows = 0; // the shard's runs done: rows 0 .. Rows - 1 of the shard, in order
    bool Header = false;   // the CSV header is complete (else Bytes covers the description line alone)
};

// Where a restart of survey `d` goes on in a resume file holding `text`. Throws ESurveyFileError
// "belongs to another survey" when its first line is not d.Line(). A line that is not the shard's next
// row ends what is kept, as a torn one does.
TResumePoint ResumePoint(const std::string& text, const TSurveyDescription& d);
