#include "StatusLine.h"

#include "Unit1.h"

#include <QLocale>

#include <cmath>

QString RateText(double generationsPerSecond) {
    const auto whole = static_cast<qlonglong>(std::llround(std::max(generationsPerSecond, 0.0)));
    return QLocale(QLocale::English).toString(whole) + QStringLiteral(" generations/s");
}

TRunRate::TRunRate() : since_(Clock::now()) {}

void TRunRate::Count(std::int64_t generations) {
    generations_ += generations;
    const auto now = Clock::now();
    const std::chrono::duration<double> elapsed = now - since_;
    if (elapsed.count() < 0.5)
        return;
    ShowStatus(RateText(static_cast<double>(generations_) / elapsed.count()));
    since_ = now;
    generations_ = 0;
}

void ShowStatus(const QString& text) {
    if (Form1 && Form1->LabelStatus->text() != text)
        Form1->LabelStatus->setText(text);
}
