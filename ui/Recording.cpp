// SPDX-License-Identifier: MIT
#include "Recording.h"

#include "Application.h"
#include "StatusLine.h"
#include "VideoEncoder.h"
#include "WindowView.h"
#include "WorldDrawing.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

TVideoEncoder& Encoder() {
    static TVideoEncoder encoder; // abandons a recording still open when the program ends
    return encoder;
}

const QString RecordText = QStringLiteral("Record Video...");
const QString StopText = QStringLiteral("Stop Recording");
const QString FinishingText = QStringLiteral("Finishing video...");
constexpr std::chrono::milliseconds PollInterval{20};
constexpr qint64 DialogAfterMs = 500; // a shorter wait shows no dialog

QPointer<QAction> recordEntry; // the window's "Record Video..." command, while the window is there
QPointer<QWidget> dialogOwner; // the window, which the dialog of a long wait stays in front of

// The status line's count and the menu entry's text, after every change.
void ShowRecordingState() {
    const TVideoEncoder& encoder = Encoder();
    if (encoder.IsFinishing())
        ShowRecordingStatus(FinishingText);
    else if (!encoder.IsOpen())
        ShowRecordingStatus(QString());
    else if (encoder.FramesAdded() == 1)
        ShowRecordingStatus(QStringLiteral("Recording: 1 frame"));
    else
        ShowRecordingStatus(QStringLiteral("Recording: %1 frames").arg(encoder.FramesAdded()));
    if (recordEntry)
        recordEntry->setText(encoder.IsOpen() ? StopText : RecordText);
}

// The display shows BackBuffer itself whenever it shows the world, and BackBuffer holds nothing but the
// world drawn whole cells at a time: then, while the world shows as it opens, one pixel of each cell is
// the frame. Anything else shown (a
// picture painted pixel by pixel) goes in whole.
void AddShownFrame() {
    if (FullScreenShown()) { // the display area is not drawn meanwhile
        Encoder().AddFrame(DisplayAreaFrame());
        return;
    }
    const QImage& shown = DisplayArea.Image();
    constexpr int Side = GridSize * CellSize;
    if (!AtFirstView() || !BackBuffer || &shown != &BackBuffer->Image() ||
        shown.size() != QSize(Side, Side) || shown.format() != QImage::Format_RGB32) {
        Encoder().AddFrame(shown);
        return;
    }
    static QImage cells(GridSize, GridSize, QImage::Format_RGB32);
    for (int y = 0; y < GridSize; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(shown.constScanLine(y * CellSize));
        auto* to = reinterpret_cast<QRgb*>(cells.scanLine(y));
        for (int x = 0; x < GridSize; ++x)
            to[x] = from[x * CellSize];
    }
    Encoder().AddCells(cells, CellSize);
}

// Closes a finishing recording whose file is done (or waits for it): the status clears, a failure throws.
void CompleteFinishing() {
    try {
        Encoder().AwaitFinish();
    } catch (...) {
        ShowRecordingState();
        throw;
    }
    ShowRecordingState();
}

// Looks for the end of the finishing between events, so the window never waits on the encoder.
void PollFinishing() {
    const TVideoEncoder& encoder = Encoder();
    if (!encoder.IsFinishing())
        return; // completed by AwaitRecording, or abandoned
    if (!encoder.FinishDone()) {
        QTimer::singleShot(PollInterval, qApp, PollFinishing);
        return;
    }
    TApplication::RunHandler(CompleteFinishing); // a failure shows the error box
}

} // namespace

void ShowRecordingIn(QAction* entry, QWidget* owner) {
    recordEntry = entry;
    dialogOwner = owner;
}

bool IsRecording() {
    return Encoder().IsOpen();
}

void StartRecording(const QString& fileName) {
    StopRecording();
    AwaitRecording();
    TVideoEncoder& encoder = Encoder();
    try {
        encoder.Open(fileName, DisplayArea.Width(), DisplayArea.Height());
        AddShownFrame();
    } catch (...) {
        encoder.Abandon();
        ShowRecordingState();
        throw;
    }
    ShowRecordingState();
}

void RecordShownFrame() {
    TVideoEncoder& encoder = Encoder();
    if (!encoder.IsOpen())
        return;
    try {
        AddShownFrame();
        ShowRecordingState();
    } catch (...) {
        // Shown here rather than thrown: the step or run that showed the picture is not the one that failed.
        encoder.Abandon();
        ShowRecordingState();
        TApplication::ShowCurrentException();
    }
}

void StopRecording() {
    TVideoEncoder& encoder = Encoder();
    if (!encoder.IsOpen())
        return;
    try {
        encoder.FinishAsync();
    } catch (...) {
        ShowRecordingState();
        throw;
    }
    ShowRecordingState();
    QTimer::singleShot(PollInterval, qApp, PollFinishing);
}

void AwaitRecording() {
    TVideoEncoder& encoder = Encoder();
    if (!encoder.IsFinishing())
        return;
    QElapsedTimer waited;
    waited.start();
    std::unique_ptr<QProgressDialog> dialog;
    while (!encoder.FinishDone(PollInterval)) {
        if (!dialog && waited.elapsed() >= DialogAfterMs) {
            dialog = std::make_unique<QProgressDialog>(FinishingText, QString(), 0, 0, dialogOwner);
            dialog->setObjectName(QStringLiteral("FinishingVideoDialog"));
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setMinimumDuration(0);
            dialog->show();
        }
        if (dialog) // painted, and the window with it; no click reaches anything meanwhile
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    dialog.reset();
    CompleteFinishing();
}

void AbandonRecording() {
    Encoder().Abandon();
    ShowRecordingState();
}
