// SPDX-License-Identifier: MIT
#include "SurveyPart.h"

#include "SurveyChecksum.h"
#include "SurveyFile.h"

// Builds the opening of a resume file and finds how much of an existing one can be kept.
// ResumePoint reads forward through description, header and rows, and moves Bytes on only after a
// line has passed its checks, so Bytes and Rows describe the same intact prefix wherever it stops.
std::string PartFileStart(const TSurveyDescription& d) {
    return d.Line() + '\n' + SurveyCsvHeader + '\n';
}

bool IsLineOf(const std::string& line, const TSurveyDescription& d) {
    if (line == d.Line())
        return true;
    // A line with other text can still describe the same survey, so the parsed descriptions are
    // compared; one that does not parse is no match.
    try {
        return ParseSurveyLine(line) == d;
    } catch (const ESurveyFileError&) {
        return false;
    }
}

TResumePoint ResumePoint(TLineReader& in, const TSurveyDescription& d) {
    using R = TLineReader::TResult;
    std::string line;
    TResumePoint p;
    switch (in.Next(line, MaxSidecarBytes)) {
    case R::End:
        p.Fresh = true;
        p.Note = "it is empty";
        return p;
    case R::Torn:
        p.Fresh = true;
        p.Note = "it is cut short inside its first line";
        return p;
    case R::TooLong:
        throw ESurveyOtherSurvey("belongs to another survey");
    case R::Line:
        break;
    }
    if (!IsLineOf(line, d))
        throw ESurveyOtherSurvey("belongs to another survey");
    p.Bytes = in.Offset();
    // Stopping here leaves Header false and Bytes just after the description line.
    if (in.Next(line, MaxPartLineBytes) != R::Line || line != SurveyCsvHeader)
        return p;
    p.Bytes = in.Offset();
    p.Header = true;
    const std::int64_t runs = d.ShardRuns();
    while (p.Rows < runs) {
        // The run this row must hold: with ShardIndex 2 and ShardCount 5, the row after three kept
        // ones is run 2 + 5 * 3 = 17.
        const std::int64_t run = d.ShardIndex + d.ShardCount * p.Rows;
        const R got = in.Next(line, MaxPartLineBytes);
        if (got == R::TooLong)
            throw ESurveyFileError("run " + std::to_string(run) + " is damaged: its line is longer than " +
                                   std::to_string(MaxPartLineBytes) + " bytes, more than any row");
        if (got != R::Line)
            return p;
        std::string text;
        TSurveyRow row;
        switch (CheckPartRow(line, text)) {
        case TPartRowCheck::Mismatch:
            throw ESurveyFileError("run " + std::to_string(run) + " does not match its checksum");
        case TPartRowCheck::NoChecksum:
            // Parsed only to choose the note: a line that is no row either ends the kept part
            // without one.
            if (ParseSurveyRow(line, row, d.Axes[0].Files))
                p.Note = "its rows from run " + std::to_string(run) +
                         " on carry no checksum, so they are computed again";
            return p;
        case TPartRowCheck::Good:
            break;
        }
        // A valid checksum does not prove the row belongs here, so its run number and settings
        // must also be those due at this place.
        if (!ParseSurveyRow(text, row, d.Axes[0].Files) || row.Run != run ||
            std::array<int, 4>{row.Rule, row.Red, row.Green, row.Blue} != d.ValuesOf(run))
            return p;
        p.Bytes = in.Offset();
        ++p.Rows;
    }
    return p;
}

TResumePoint ResumePoint(const std::string& text, const TSurveyDescription& d) {
    TLineReader in = TLineReader::OfText(text);
    return ResumePoint(in, d);
}
