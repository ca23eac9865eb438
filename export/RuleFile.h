// SPDX-License-Identifier: MIT
// Rule files (.crule) and the rule a world runs, for the window and the runner alike: a file is read
// within the language's size bound and compiled before anything uses it, and written whole.
#pragma once

#include "Exception.h"
#include "RuleLanguage.h"
#include "World.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A longer file is refused before it is compiled, and never read further.
constexpr qint64 MaxRuleFileBytes = static_cast<qint64>(MaxRuleTextBytes);

// What Chromata.Rule says, the rule list shows and an atlas labels: a custom rule's name, a built-in
// rule's number (-1 for none).
QString RuleName(const RuleChoice& rule);
// The whole text of a custom rule; empty for any other.
QString RuleText(const RuleChoice& rule);

// Compiles `text`; the message of a bad rule is RuleError::Text(), "line 2, column 14: ...".
struct TRuleCompiled {
    std::shared_ptr<const CustomRule> rule; // null when the text is not a rule
    int line = 0, column = 0;               // where the error is (column 0: the whole line)
    QString message;                        // empty for a rule
};
TRuleCompiled CompileRuleText(const QByteArray& utf8);

// The bytes of rule file `fileName`. Throws EPlatformError "Cannot read "FILE": REASON" when it cannot be
// read, ERuleFileError "FILE: a rule is at most 64 KiB" when it is longer (read no further than that).
QByteArray ReadRuleFile(const QString& fileName);
// A rule file that was read but holds no rule: "FILE: line 2, column 14: ...", the file as named.
class ERuleFileError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};
// Reads and compiles rule file `fileName`: a custom rule, or ERuleFileError for a text that is not a
// rule. Throws EPlatformError as ReadRuleFile when it cannot be read.
RuleChoice LoadRuleFile(const QString& fileName);
// Whether a rule given as text names a rule file rather than a number: it ends in ".crule".
bool IsRuleFileName(const QString& text);

// Writes `utf8` as rule file `fileName`, whole or not at all; fails as WriteFileWhole.
void WriteRuleFile(const QString& fileName, const QByteArray& utf8);
