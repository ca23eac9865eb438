// SPDX-License-Identifier: MIT
#include "SurveyFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>

// Reads a survey's CSV back and turns each line into a checked row, throwing ESurveyFileError at
// the first thing that does not fit. With a sidecar, the reader takes the description and digest
// first, then the header, and repeated Next calls check each row against the run due at that
// place. Lines are hashed as they pass, so the digest can be compared only once Next has reached
// the end. Without a sidecar, the rows are parsed the same way, but the rule files and a number of
// generations are worked out from the rows themselves.
const char* RunClassName(TRunClass c) {
    switch (c) {
    case TRunClass::Black:
        return "black";
    case TRunClass::Still:
        return "still";
    case TRunClass::Cycle:
        return "cycle";
    case TRunClass::Open:
        return "open";
    }
    return "open";
}

namespace {

// Strict because from_chars takes no leading space or plus sign, the minus is refused here, and
// `stop == end` refuses trailing text. A number too large for 64 bits fails through `error`.
// `value` may already be changed when the result is false.
bool Whole(const std::string& text, std::int64_t& value, std::int64_t low, std::int64_t high) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && text[0] != '-' && error == std::errc() && stop == end && value >= low &&
           value <= high;
}

// A number as the rows write it: digits, a point, exactly `decimals` digits.
bool Decimal(const std::string& text, int decimals, double& value) {
    const std::size_t point = text.find('.');
    // For "12.345" the point is at 2 and the size is 6, so 6 - 2 - 1 = 3 decimals. The character
    // set shuts out signs and exponents, which from_chars would otherwise accept.
    if (point == std::string::npos || point == 0 || text.size() - point - 1 != std::size_t(decimals) ||
        text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A second point passes the character test, but from_chars stops at it, so "1.2.3" fails here.
    return error == std::errc() && stop == text.data() + text.size();
}

} // namespace

// On false, `row` may be partly filled, so callers must not use it.
bool ParseSurveyRow(const std::string& line, TSurveyRow& row, const std::vector<std::string>& ruleFiles) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        // At the last field `comma` is npos, and substr cuts the huge count to the end of the
        // line. An empty field still counts, which open runs need for their two blank columns.
        f.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (f.size() != 13)
        return false;
    std::int64_t v[4];
    const auto file = std::find(ruleFiles.begin(), ruleFiles.end(), f[1]);
    // A file name becomes its position in `ruleFiles`: the second one gives FirstRuleFileValue +
    // 1. The list must therefore be in the order of the description's Files, or the value names
    // another rule.
    if (file != ruleFiles.end())
        v[0] = FirstRuleFileValue + (file - ruleFiles.begin());
    else if (!Whole(f[1], v[0], 0, BuiltInRuleCount - 1))
        return false;
    if (!Whole(f[0], row.Run, 0, MaxSurveyRuns - 1) || !Whole(f[2], v[1], 1, 200) ||
        !Whole(f[3], v[2], 1, 200) || !Whole(f[4], v[3], 1, 200))
        return false;
    row.Rule = int(v[0]), row.Red = int(v[1]), row.Green = int(v[2]), row.Blue = int(v[3]);
    bool known = false;
    for (TRunClass c : {TRunClass::Black, TRunClass::Still, TRunClass::Cycle, TRunClass::Open})
        if (f[5] == RunClassName(c))
            row.Class = c, known = true;
    if (!known)
        return false;
    // An open run has no start or period: both columns must be blank, and are stored as 0.
    if (row.Class == TRunClass::Open) {
        if (!f[6].empty() || !f[7].empty())
            return false;
        row.Since = row.Period = 0;
    } else {
        const std::int64_t top = INT64_MAX;
        // The last test refuses a cycle of period 1 and a black or still run of any other period.
        if (!Whole(f[6], row.Since, 1, top) || !Whole(f[7], row.Period, 1, top) ||
            (row.Period == 1) == (row.Class == TRunClass::Cycle))
            return false;
    }
    double changed = 0;
    if (!Decimal(f[8], 3, row.MeanRed) || !Decimal(f[9], 3, row.MeanGreen) ||
        !Decimal(f[10], 3, row.MeanBlue) || !Decimal(f[11], 4, changed) || row.MeanRed > 255 ||
        row.MeanGreen > 255 || row.MeanBlue > 255 || changed > 1 || !Whole(f[12], row.Colours, 1, 40000))
        return false;
    row.Changed = changed;
    row.Text = line;
    return true;
}

std::string SidecarPath(const std::string& csvPath) {
    return csvPath + ".json";
}

TSurveyReader::TSurveyReader(const std::string& csvPath) : path_(csvPath) {
    const std::string sidecar = SidecarPath(csvPath);
    try {
        // The description must be known before any row is read, since it gives the expected runs
        // and the rule files' names.
        description_ = ParseSidecarJson(ReadSmallSurveyFile(sidecar, MaxSidecarBytes), &digest_);
    } catch (const ESurveyFileError& e) {
        const std::string what = e.what();
        throw ESurveyFileError(
            what.rfind("Cannot read", 0) == 0 ? what : "Cannot read \"" + sidecar + "\": " + what);
    }
    fd_ = OpenSurveyFile(csvPath);
    in_ = std::make_unique<TLineReader>(TLineReader::OfDescriptor(fd_));
    std::string header;
    if (!Line(header))
        Fail("it has no header (an empty file)");
    if (header != SurveyCsvHeader)
        Fail("its first line is not the survey's header");
}

TSurveyReader::~TSurveyReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Always throws; callers rely on it not returning.
void TSurveyReader::Fail(const std::string& reason) const {
    throw ESurveyFileError("Cannot read \"" + path_ + "\": " + reason);
}

bool TSurveyReader::Line(std::string& line) {
    TLineReader::TResult got{};
    try {
        got = in_->Next(line, MaxSurveyLineBytes);
    } catch (const ESurveyFileError& e) {
        Fail(e.what());
    }
    switch (got) {
    case TLineReader::TResult::Line:
        ++lines_;
        // The line end is added back for the hash. The header passes through here too, so the
        // digest covers it as well as the rows.
        hash_.Add(line);
        hash_.Add("\n");
        return true;
    case TLineReader::TResult::End:
        return false;
    case TLineReader::TResult::Torn: // no line end: the write that made it was cut short
        Fail("its last line is cut short (a truncated file)");
    case TLineReader::TResult::TooLong:
        break;
    }
    Fail("line " + std::to_string(lines_ + 1) + " is damaged: longer than " +
         std::to_string(MaxSurveyLineBytes) + " bytes, more than any survey row");
}

// Returns false only after the row count and any digest have been checked, so rows handed out
// earlier are not yet covered by the digest.
bool TSurveyReader::Next(TSurveyRow& row) {
    const TSurveyDescription& d = description_;
    const std::int64_t expected = d.ShardRuns();
    std::string line;
    if (!Line(line)) {
        // Surplus rows are refused further down, so a difference here means too few.
        if (rows_ != expected)
            Fail(rows_ == 0
                     ? "it has no rows, where the shard has " + std::to_string(expected) + " runs"
                     : "it ends after run " + std::to_string(d.ShardIndex + d.ShardCount * (rows_ - 1)) +
                           ", before run " + std::to_string(d.ShardIndex + d.ShardCount * rows_));
        // Every row is a row of its run: what the digest still catches is a measure or a class changed.
        if (!digest_.empty() && hash_.Hex() != digest_)
            Fail("it does not match its sidecar \"" + SidecarPath(path_) +
                 "\" (its SHA-256 is not the one the survey wrote)");
        return false;
    }
    // With ShardIndex 1 and ShardCount 3, the rows must be runs 1, 4, 7 and so on.
    const std::int64_t run = d.ShardIndex + d.ShardCount * rows_;
    if (!ParseSurveyRow(line, row, d.Axes[0].Files))
        Fail("line " + std::to_string(rows_ + 2) + " is not a survey row");
    // Rows of another survey beside a sidecar that has its CSV's digest: the pair is torn (a crash
    // between the renames of a CSV and its sidecar), and is named as such.
    const auto mismatch = [&](const std::string& why) {
        Fail(digest_.empty() ? why
                             : "it does not match its sidecar \"" + SidecarPath(path_) + "\" (" + why + ")");
    };
    // Must come before the settings check: past the shard's last row, `run` may be outside what
    // ValuesOf accepts.
    if (rows_ >= expected || row.Run != run)
        mismatch("run " + std::to_string(row.Run) + " is out of place: run " +
                 (rows_ >= expected ? std::string("none") : std::to_string(run)) + " was expected there");
    if (std::array<int, 4>{row.Rule, row.Red, row.Green, row.Blue} != d.ValuesOf(run))
        mismatch("run " + std::to_string(run) + " has settings that are not its survey's");
    ++rows_;
    return true;
}

TSurveyFile ReadSurveyRowsAlone(const std::string& csvPath) {
    const auto fail = [&](const std::string& reason) {
        throw ESurveyFileError("Cannot read \"" + csvPath + "\": " + reason);
    };
    const int fd = OpenSurveyFile(csvPath);
    // Closes the descriptor on each way out, including the throws below.
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } closer{fd};
    TLineReader in = TLineReader::OfDescriptor(fd);
    TSurveyFile file;
    TSurveyDescription& d = file.Description;
    // The least value reported, kept when no row shows a larger one.
    d.Generations = 2;
    std::vector<std::string>& files = d.Axes[0].Files;
    std::string line;
    for (std::int64_t number = 1;; ++number) {
        TLineReader::TResult got{};
        try {
            got = in.Next(line, MaxSurveyLineBytes);
        } catch (const ESurveyFileError& e) {
            fail(e.what());
        }
        if (got == TLineReader::TResult::End)
            break;
        if (got == TLineReader::TResult::Torn)
            fail("its last line is cut short (a truncated file)");
        if (got == TLineReader::TResult::TooLong)
            fail("line " + std::to_string(number) + " is damaged: longer than " +
                 std::to_string(MaxSurveyLineBytes) + " bytes, more than any survey row");
        if (number == 1) {
            if (line != SurveyCsvHeader)
                fail("its first line is not the survey's header");
            continue;
        }
        // The rule column names a rule file as the survey was given it; the files are known from the rows.
        const std::size_t first = line.find(',');
        // The second field: "7,swirl.crule,20" gives "swirl.crule". A line without a comma gives
        // an empty name and is refused by ParseSurveyRow below.
        const std::string rule =
            first == std::string::npos ? "" : line.substr(first + 1, line.find(',', first + 1) - first - 1);
        std::string why;
        // A new name must join `files` before the row is parsed, because ParseSurveyRow looks it
        // up there. Values thus follow the order of first appearance.
        if (SurveyRuleFileName(rule, why) && std::find(files.begin(), files.end(), rule) == files.end()) {
            if (files.size() == MaxSurveyRuleFiles)
                fail("its rows name more than " + std::to_string(MaxSurveyRuleFiles) + " rule files");
            files.push_back(rule);
        }
        TSurveyRow row;
        if (!ParseSurveyRow(line, row, files))
            fail("line " + std::to_string(number) + " is not a survey row");
        // A run that settled at 10 with period 4 raises the count to at least 14. The comparison
        // is written as a subtraction so that the sum cannot overflow.
        if (row.Class != TRunClass::Open && row.Since <= INT64_MAX - row.Period)
            d.Generations = std::max(d.Generations, row.Since + row.Period);
        file.Rows.push_back(std::move(row));
    }
    if (file.Rows.empty())
        fail("it has no rows");
    return file;
}

TSurveyFile ReadSurveyFile(const std::string& csvPath) {
    TSurveyReader reader(csvPath);
    TSurveyFile file{reader.Description(), {}};
    TSurveyRow row;
    // A failure in any row, or in the digest at the end, throws out of the loop, so the caller
    // never gets a partial file.
    while (reader.Next(row))
        file.Rows.push_back(std::move(row));
    return file;
}
