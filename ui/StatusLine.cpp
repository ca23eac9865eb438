#include "StatusLine.h"

#include "Unit1.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

QString RatePart, HistoryPart, RecordingPart;

void Show() {
    QStringList lines;
    for (const QString* part : {&RatePart, &HistoryPart, &RecordingPart})
        if (!part->isEmpty())
            lines << *part;
    const QString text = lines.isEmpty() ? IdleStatusText : lines.join(QLatin1Char('\n'));
    if (Form1 && Form1->LabelStatus->text() != text)
        Form1->LabelStatus->setText(text);
}

void SetPart(QString& part, const QString& text) {
    if (part == text)
        return;
    part = text;
    Show();
}

} // namespace

QString RateText(double generationsPerSecond) {
    const auto whole = static_cast<qlonglong>(std::llround(std::max(generationsPerSecond, 0.0)));
    return QLocale(QLocale::English).toString(whole) + QStringLiteral(" generations/s");
}

void ShowRunRate(const QString& text) {
    SetPart(RatePart, text);
}
void ShowHistoryMessage(const QString& text) {
    SetPart(HistoryPart, text);
}
void ShowRecordingStatus(const QString& text) {
    SetPart(RecordingPart, text);
}

TRunRate::TRunRate() : since_(Clock::now()) {}

void TRunRate::Count(std::int64_t generations) {
    generations_ += generations;
    const auto now = Clock::now();
    const std::chrono::duration<double> elapsed = now - since_;
    if (elapsed.count() < 0.5)
        return;
    ShowRunRate(RateText(static_cast<double>(generations_) / elapsed.count()));
    since_ = now;
    generations_ = 0;
}
