// SPDX-License-Identifier: MIT
#include "StatusLine.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TStatusParts Parts;     // history, recording, rate, brush
QPointer<QLabel> Label; // where they show; none once the window has gone

// Indices into Parts. Their order is also the order of preference: FittedStatusText gives room to
// the earlier parts first.
enum : std::size_t { HistoryPart, RecordingPart, RatePart, BrushPart };

QString Joined(const std::vector<QString>& lines) {
    QStringList list(lines.begin(), lines.end());
    return list.join(QLatin1Char('\n'));
}

// Fits the parts to the label's present font and size, and touches the label only where something
// differs.
void Show() {
    QLabel* label = Label;
    if (!label)
        return;
    const QString text = FittedStatusText(Parts, label->font(), label->contentsRect().size());
    const QString full = FullStatusText(Parts);
    // Compared apart from the text: a part that is shortened or left out can change in full while
    // the visible line stays the same.
    if (label->toolTip() != full)
        label->setToolTip(full);
    if (label->text() == text)
        return;
    // The text is set before the event is sent, so a screen reader that asks for the name then
    // gets the new one.
    label->setText(text);
    // Its accessible name is its text (Unit1.ui gives it none of its own): a screen reader hears it.
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

// Keeps each part as a list without empty or repeated wordings, fullest first; FittedStatusText
// relies on that order when it takes front and back. An empty `text` clears the part, whatever
// `shorter` holds.
void SetPart(std::size_t part, const QString& text, const QStringList& shorter) {
    QStringList wordings;
    if (!text.isEmpty()) {
        wordings << text;
        for (const QString& s : shorter)
            if (!s.isEmpty() && !wordings.contains(s))
                wordings << s;
    }
    // The same wordings again draw nothing, even into a new label; a caller that wants them shown
    // there clears the part first.
    if (Parts[part] == wordings)
        return;
    Parts[part] = std::move(wordings);
    Show();
}

} // namespace

void ShowStatusIn(QLabel* label) {
    Label = label;
}

QString RateText(double generationsPerSecond) {
    return RateWordings(generationsPerSecond).front();
}

QStringList RateWordings(double generationsPerSecond) {
    // A negative rate counts as 0, and halves round up: 1234.5 becomes "1,235" in any system
    // locale.
    const auto whole = static_cast<qlonglong>(std::llround(std::max(generationsPerSecond, 0.0)));
    const QString number = QLocale(QLocale::English).toString(whole);
    return {number + QStringLiteral(" generations/s"), number + QStringLiteral(" gen./s")};
}

void ShowHistoryMessage(const QString& text, const QStringList& shorter) {
    SetPart(HistoryPart, text, shorter);
}
void ShowRecordingStatus(const QString& text, const QStringList& shorter) {
    SetPart(RecordingPart, text, shorter);
}
void ShowRunRate(const QString& text, const QStringList& shorter) {
    SetPart(RatePart, text, shorter);
}
void ShowBrushStatus(const QString& text, const QStringList& shorter) {
    SetPart(BrushPart, text, shorter);
}

// A single word wider than the label cannot wrap and fails on the width. With a line spacing of 14
// and a height of 13 the text may be 27 high, or less in a lower label.
bool StatusTextFits(const QString& text, const QFont& font, QSize size) {
    const QFontMetrics metrics(font);
    const QRect used = metrics.boundingRect(QRect(QPoint(0, 0), size),
                                            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    // Two lines: a line's spacing and the last line's height.
    return used.width() <= size.width() &&
           used.height() <= std::min(size.height(), metrics.lineSpacing() + metrics.height());
}

QString FittedStatusText(const TStatusParts& parts, const QFont& font, QSize size) {
    // Which parts: each in its shortest wording, in order, while they fit.
    std::vector<const QStringList*> shown;
    std::vector<QString> lines;
    for (const QStringList& part : parts) {
        if (part.isEmpty())
            continue;
        lines.push_back(part.back());
        if (StatusTextFits(Joined(lines), font, size)) {
            shown.push_back(&part);
        } else {
            // The loop goes on after a part that does not fit, as a later, shorter one still may.
            lines.pop_back();
        }
    }
    // Two cases: with no part set, the idle text; with parts set but none fitting, nothing.
    if (shown.empty())
        return std::all_of(parts.begin(), parts.end(), [](const QStringList& p) { return p.isEmpty(); })
                   ? IdleStatusText
                   : QString();
    // Then each, the most useful first, in the fullest wording that leaves the others fitting.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (const QString& wording : *shown[i]) {
            // `lines` and `shown` run in step, so index i is the same part in both. Earlier parts
            // already have their final wording here and later ones still their shortest. The
            // shortest wording of part i is known to fit, so the search ends there at the latest.
            std::vector<QString> tried = lines;
            tried[i] = wording;
            if (StatusTextFits(Joined(tried), font, size)) {
                lines = std::move(tried);
                break;
            }
        }
    return Joined(lines);
}

QString FullStatusText(const TStatusParts& parts) {
    std::vector<QString> lines;
    for (const QStringList& part : parts)
        if (!part.isEmpty())
            lines.push_back(part.front());
    return lines.empty() ? IdleStatusText : Joined(lines);
}

TRunRate::TRunRate() : since_(Clock::now()) {}

// Adds up until half a second has passed, then divides by the time really elapsed: 600 generations
// in 0.6 s show as 1,000. No timer runs, so the figure changes only during a call.
void TRunRate::Count(std::int64_t generations) {
    generations_ += generations;
    const auto now = Clock::now();
    const std::chrono::duration<double> elapsed = now - since_;
    if (elapsed.count() < 0.5)
        return;
    const QStringList wordings = RateWordings(static_cast<double>(generations_) / elapsed.count());
    ShowRunRate(wordings.front(), wordings.mid(1));
    // Takes the moment read above, so the time spent showing the rate counts towards the next
    // figure.
    since_ = now;
    generations_ = 0;
}
