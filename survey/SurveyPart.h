// SPDX-License-Identifier: MIT
// The resume file OUT.csv.part: the survey's description line, the CSV header, then the rows done so
// far, each with its checksum as an extra last field, appended in batches. A restart goes on after the
// last complete row; a torn last line (the write a crash or a kill cut short) is dropped.
#pragma once

#include "SurveyDescription.h"
#include "SurveyInput.h"

#include <cstdint>
#include <string>

// What a new resume file starts with: the description line and the CSV header, each with its line end.
std::string PartFileStart(const TSurveyDescription& d);
// Whether `line` is the description line of survey `d`, written now or before (without the picture's
// name, or with another name for the same picture).
bool IsLineOf(const std::string& line, const TSurveyDescription& d);

// The longest line of a resume file after its description line: a row and its checksum.
constexpr std::size_t MaxPartLineBytes = MaxSurveyLineBytes + 9;

struct TResumePoint {
    std::size_t Bytes = 0; // the length of the file up to the end of its last complete row (or header)
    std::int64_t Rows = 0; // the shard's runs done: rows 0 .. Rows - 1 of the shard, in order
    bool Header = false;   // the CSV header is complete (else Bytes covers the description line alone)
    // Empty, or cut short inside its first line: whose it is cannot be told, and it holds no rows, so the
    // survey starts afresh (Bytes 0).
    bool Fresh = false;
    std::string Note; // what a restart says about the file, when it says anything: "it is empty", ...
};

// A resume file whose first line is another survey's description (or none at all).
class ESurveyOtherSurvey : public ESurveyFileError {
public:
    using ESurveyFileError::ESurveyFileError;
};

// Where a restart of survey `d` goes on in a resume file read from `in`. Throws ESurveyOtherSurvey
// "belongs to another survey" when its first line is not d.Line(), ESurveyFileError "run R does not
// match its checksum" for a row whose checksum is not its own and "run R is damaged: ..." for a line
// longer than any row (the caller names the file). A line that is not the shard's next row ends what is
// kept, as a torn one does; so does a row without a checksum, which is computed again (a resume file of
// an older chromata-run: its rows are not trusted, as those of a torn tail are not).
TResumePoint ResumePoint(TLineReader& in, const TSurveyDescription& d);
TResumePoint ResumePoint(const std::string& text, const TSurveyDescription& d);
