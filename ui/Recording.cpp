#include "Recording.h"

#include "Application.h"
#include "StatusLine.h"
#include "Unit1.h"
#include "VideoEncoder.h"
#include "WorldDrawing.h"

#include <QAction>

namespace {

TVideoEncoder& Encoder() {
    static TVideoEncoder encoder; // abandons a recording still open when the program ends
    return encoder;
}

const QString RecordText = QStringLiteral("Record Video...");
const QString StopText = QStringLiteral("Stop Recording");

// The status line's count and the menu entry's text, after every change.
void ShowRecordingState() {
    const TVideoEncoder& encoder = Encoder();
    if (!encoder.IsOpen())
        ShowRecordingStatus(QString());
    else if (encoder.FramesAdded() == 1)
        ShowRecordingStatus(QStringLiteral("Recording: 1 frame"));
    else
        ShowRecordingStatus(QStringLiteral("Recording: %1 frames").arg(encoder.FramesAdded()));
    if (Form1 && Form1->ActionRecordVideo)
        Form1->ActionRecordVideo->setText(encoder.IsOpen() ? StopText : RecordText);
}

// The display shows BackBuffer itself whenever it shows the world, and BackBuffer holds nothing but the
// world drawn whole cells at a time: then one pixel of each cell is the frame. Anything else shown (a
// picture painted pixel by pixel) goes in whole.
void AddShownFrame() {
    const QImage& shown = DisplayArea.Image();
    constexpr int Side = GridSize * CellSize;
    if (!BackBuffer || &shown != &BackBuffer->Image() || shown.size() != QSize(Side, Side) ||
        shown.format() != QImage::Format_RGB32) {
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

} // namespace

bool IsRecording() {
    return Encoder().IsOpen();
}

void StartRecording(const QString& fileName) {
    StopRecording();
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
        encoder.Finish();
    } catch (...) {
        ShowRecordingState();
        throw;
    }
    ShowRecordingState();
}

void AbandonRecording() {
    Encoder().Abandon();
    ShowRecordingState();
}
