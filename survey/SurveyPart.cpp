// SPDX-License-Identifier: MIT
#include "SurveyPart.h"

#include "SurveyFile.h"

std::string PartFileStart(const TSurveyDescription& d) {
    return d.Line() + '\n' + SurveyCsvHeader + '\n';
}

TResumePoint ResumePoint(const std::string& text, const TSurveyDescription& d) {
    const std::string first = d.Line() + '\n';
    if (text.compare(0, first.size(), first) != 0)
        throw ESurveyFileError("belongs to another survey");
    TResumePoint p{first.size(), 0, false};
    const std::string header = std::string(SurveyCsvHeader) + '\n';
    if (text.compare(p.Bytes, header.size(), header) != 0)
        return p;
    p.Bytes += header.size();
    p.Header = true;
    const std::int64_t runs = d.ShardRuns();
    for (;;) {
        const std::size_t end = text.find('\n', p.Bytes);
        if (end == std::string::npos || p.Rows >= runs)
            return p;
        TSurveyRow row;
        const std::int64_t run = d.ShardIndex + d.ShardCount * p.Rows;
        if (!ParseSurveyRow(text.substr(p.Bytes, end - p.Bytes), row, d.Axes[0].Files) || row.Run != run ||
            std::array<int, 4>{row.Rule, row.Red, row.Green, row.Blue} != d.ValuesOf(run))
            return p;
        p.Bytes = end + 1;
        ++p.Rows;
    }
}
