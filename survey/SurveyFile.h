// SPDX-License-Identifier: MIT
// A finished survey file: the CSV of rows (one per run, in run order) and its sidecar OUT.csv.json with
// the survey's description, read back and checked before anything trusts them, for the merge and the map.
#pragma once

#include "SurveyChecksum.h"
#include "SurveyDescription.h"
#include "SurveyInput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How a run ended within its N generations.
enum class TRunClass { Black, Still, Cycle, Open };
// "black", "still", "cycle", "open".
const char* RunClassName(TRunClass c);

// One row, as the CSV has it.
struct TSurveyRow {
    std::int64_t Run = 0;
    int Rule = 0, Red = 0, Green = 0,
        Blue = 0; // Rule: a built-in rule's number, or FirstRuleFileValue + k for ruleFiles[k]
    TRunClass Class = TRunClass::Open;
    std::int64_t Since = 0, Period = 0;              // G and P; 0 for an open run
    double MeanRed = 0, MeanGreen = 0, MeanBlue = 0; // over W(N), 0..255
    double Changed = 0;                              // share of cells changed from W(N - 1) to W(N)
    std::int64_t Colours = 0;                        // distinct (red, green, blue) triples in W(N)
    std::string Text;                                // the line as written, without its line end
};

// The CSV's first line, exactly.
inline const char* const SurveyCsvHeader =
    "run,rule,red,green,blue,class,since,period,mean_red,mean_green,mean_blue,changed,colours";

// Reads one CSV line; false when it is not a row (wrong field count, a number out of range, a rule file
// not among `ruleFiles`, ...).
bool ParseSurveyRow(const std::string& line, TSurveyRow& row, const std::vector<std::string>& ruleFiles = {});

struct TSurveyFile {
    TSurveyDescription Description;
    std::vector<TSurveyRow> Rows; // in run order, exactly the shard's runs
};

// The sidecar beside a survey CSV: "OUT.csv" -> "OUT.csv.json".
std::string SidecarPath(const std::string& csvPath);

// Reads a finished survey (or shard) CSV and its sidecar. Throws ESurveyFileError
// ("Cannot read "FILE": REASON") when either cannot be read or is not a regular file, the sidecar is
// larger than MaxSidecarBytes, the header is not SurveyCsvHeader, a row is damaged (longer than
// MaxSurveyLineBytes too) or its settings are not those of its run, the rows are not exactly the shard's
// runs in order (a truncated file: "ends after run R, before run S"), or the file is not the one its
// sidecar's SHA-256 describes (a sidecar without one, as older ones are, is taken at its word).
TSurveyFile ReadSurveyFile(const std::string& csvPath);

// A survey CSV whose sidecar is gone, read from its rows alone: the same header and rows as
// ReadSurveyFile checks, in any order, each rule file named in the rule column taken as the rows name
// it. Its description is unknown: no picture hash (Picture empty), N at least the longest cycle's G + P
// (2 at least), no axes. Throws ESurveyFileError ("Cannot read "FILE": REASON") as ReadSurveyFile does.
TSurveyFile ReadSurveyRowsAlone(const std::string& csvPath);
// Whether a description is a survey's, not one made up from its rows alone.
inline bool KnownSurvey(const TSurveyDescription& d) {
    return !d.Picture.empty();
}

// A finished survey CSV read row by row, for files too large to hold (a merge of the whole space): the
// same checks as ReadSurveyFile, each row's as it comes and the count at the end.
class TSurveyReader {
public:
    // Reads the sidecar and the header; throws as ReadSurveyFile does.
    explicit TSurveyReader(const std::string& csvPath);
    ~TSurveyReader();
    TSurveyReader(const TSurveyReader&) = delete;
    TSurveyReader& operator=(const TSurveyReader&) = delete;
    const TSurveyDescription& Description() const { return description_; }
    // The SHA-256 the sidecar gives for the CSV; empty for an older sidecar without one.
    const std::string& Digest() const { return digest_; }
    // The next row into `row`; false after the last, once the rows are known to be the shard's every run.
    bool Next(TSurveyRow& row);

private:
    bool Line(std::string& line);
    [[noreturn]] void Fail(const std::string& reason) const;
    std::string path_;
    TSurveyDescription description_;
    std::string digest_;
    int fd_ = -1;
    std::unique_ptr<TLineReader> in_;
    TCsvDigest hash_;
    std::int64_t rows_ = 0;
    std::int64_t lines_ = 0; // complete lines read, the header too
};
