// SPDX-License-Identifier: MIT
#include "RuleFile.h"

#include "Exception.h"
#include "TempFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Turns the bytes of a rule file into a compiled rule, and writes such bytes back. Loading goes
// through ReadRuleFile, then CompileRuleText, which hands a bad rule back as data; LoadRuleFile
// makes that an exception. No state is kept between calls.
[[noreturn]] void CannotRead(const QString& fileName, const QString& reason) {
    throw EPlatformError(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, reason).toStdString());
}

} // namespace

QString RuleName(const RuleChoice& rule) {
    return rule.IsCustom() ? QString::fromStdString(rule.Compiled()->Name()) : QString::number(rule.Number());
}

QString RuleText(const RuleChoice& rule) {
    return rule.IsCustom() ? QString::fromStdString(rule.Compiled()->Text()) : QString();
}

TRuleCompiled CompileRuleText(const QByteArray& utf8) {
    RuleCompilation compiled =
        CompileRule(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    TRuleCompiled result;
    // `rule` stays null on this path, which is what LoadRuleFile tests.
    if (compiled.Error) {
        result.line = compiled.Error->Line;
        result.column = compiled.Error->Column;
        result.message = QString::fromStdString(compiled.Error->Text());
        return result;
    }
    result.rule = std::move(compiled.Rule);
    return result;
}

QByteArray ReadRuleFile(const QString& fileName) {
    // Only a regular file: a named pipe would block until a writer comes, a device may never end.
    const QFileInfo info(fileName);
    // A missing file passes, so that open() below gives the system's reason.
    if (info.exists() && !info.isFile())
        CannotRead(fileName, QStringLiteral("not a regular file"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        CannotRead(fileName, file.errorString());
    // The one byte extra tells a file at the limit from a longer one: 65536 bytes pass, 65537 are
    // refused.
    const QByteArray bytes = file.read(MaxRuleFileBytes + 1);
    // Checked before the size, since a failed read may return fewer bytes and look like a short
    // rule.
    if (file.error() != QFileDevice::NoError)
        CannotRead(fileName, file.errorString());
    if (bytes.size() > MaxRuleFileBytes)
        throw ERuleFileError((fileName + QStringLiteral(": a rule is at most 64 KiB")).toStdString());
    return bytes;
}

RuleChoice LoadRuleFile(const QString& fileName) {
    const TRuleCompiled compiled = CompileRuleText(ReadRuleFile(fileName));
    if (!compiled.rule)
        throw ERuleFileError((fileName + QStringLiteral(": ") + compiled.message).toStdString());
    return RuleChoice::Custom(compiled.rule);
}

bool IsRuleFileName(const QString& text) {
    // Outer spaces and case do not count: " Life.CRULE " is a file name too.
    return text.trimmed().endsWith(QStringLiteral(".crule"), Qt::CaseInsensitive);
}

void WriteRuleFile(const QString& fileName, const QByteArray& utf8) {
    WriteFileWhole(fileName, utf8);
}
