// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to every reader of the survey's files: the description line, a CSV row and a
// resume file's row, the resume point of a resume file, the sidecar's JSON. Each must accept or refuse
// with a message, in bounded time and memory; what one accepts must come back the same when written
// again. Anything else (a crash, undefined behaviour, a hang, a round trip that differs) is a finding.
#include "SurveyChecksum.h"
#include "SurveyFile.h"
#include "SurveyPart.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// A refusal says why.
void Refused(const ESurveyFileError& e) {
    Require(*e.what() != '\0');
}

// A survey of its own for the resume files that name none that reads.
TSurveyDescription Fallback() {
    TSurveyDescription d;
    d.Picture = "0123456789abcdef";
    d.Generations = 30;
    const char* texts[4] = {"swirl.crule,1", "1,200", "185", "190"};
    for (int a = 0; a < 4; ++a)
        d.Axes[a] = ParseSurveyAxis(TAxis(a), texts[a]);
    d.RuleHashes = {RuleTextHash("")};
    d.ShardIndex = 1;
    d.ShardCount = 3;
    return d;
}

void ResumeFrom(const std::string& text, const TSurveyDescription& d) {
    try {
        const TResumePoint p = ResumePoint(text, d);
        Require(p.Bytes <= text.size() && p.Rows <= d.ShardRuns() && (!p.Fresh || p.Bytes == 0));
        Require(p.Rows == 0 || p.Header);
    } catch (const ESurveyFileError& e) {
        Refused(e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TSurveyDescription fallback = Fallback();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first = text.substr(0, text.find('\n'));

    TSurveyDescription d = fallback;
    try {
        d = ParseSurveyLine(first);
        Require(ParseSurveyLine(d.Line()) == d);
        Require(ParseSidecarJson(SidecarJson(d)) == d);
    } catch (const ESurveyFileError& e) {
        Refused(e);
    }
    ResumeFrom(text, d);
    ResumeFrom(PartFileStart(fallback) + text, fallback);

    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        TSurveyRow row;
        if (ParseSurveyRow(line, row, d.Axes[0].Files)) {
            Require(row.Text == line);
            std::string again;
            Require(CheckPartRow(PartRowText(line), again) == TPartRowCheck::Good && again == line);
        }
        std::string part;
        if (CheckPartRow(line, part) == TPartRowCheck::Good)
            Require(PartRowText(part) == line);
        at = end + 1;
    }

    try {
        std::string digest;
        const TSurveyDescription sidecar = ParseSidecarJson(text, &digest);
        Require(digest.empty() || IsCsvDigest(digest));
        std::string again;
        Require(ParseSidecarJson(SidecarJson(sidecar, digest), &again) == sidecar && again == digest);
    } catch (const ESurveyFileError& e) {
        Refused(e);
    }
    return 0;
}
