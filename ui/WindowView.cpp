// SPDX-License-Identifier: MIT
#include "WindowView.h"

#include "Recording.h"
#include "SizedWorld.h"
#include "ViewDrawing.h"
#include "WorldDrawing.h"

#include <algorithm>

namespace {

WorldView StandardView;
const QImage* FullScreenPicture = nullptr;

// After a change of the view: the world as it now shows, which a recording keeps as it keeps every
// shown picture.
void ShowChangedView() {
    ShowWorld();
    RecordShownFrame();
}

} // namespace

WorldView& WindowView() {
    return SizedWorldShown() ? SizedView() : StandardView;
}

// Of the window's own display area: full screen, the view has another area and is drawn through it.
bool AtFirstView() {
    return !SizedWorldShown() && StandardView == WorldView(WorldSize{}, DefaultViewArea, DefaultViewArea);
}

void FitStandardView() {
    StandardView.Fit();
}

const QImage& ShownView() {
    return FullScreenPicture ? *FullScreenPicture : DisplayArea.Image();
}

void ShowViewOnFullScreen(const QImage* fullScreen) {
    FullScreenPicture = fullScreen;
}

bool FullScreenShown() {
    return FullScreenPicture != nullptr;
}

const QImage& DisplayAreaFrame() {
    static QImage frame; // kept: a recording asks for one each picture shown
    WorldView view = WindowView();
    view.SetArea(DefaultViewArea, DefaultViewArea);
    if (SizedWorldShown())
        DrawView(view, SizedWorldCells(), frame);
    else
        DrawView(view, World, frame);
    return frame;
}

void SetViewArea(int width, int height) {
    StandardView.SetArea(width, height);
    if (SizedWorldShown())
        SizedView().SetArea(width, height);
}

void ShowWorld() {
    if (SizedWorldShown())
        DrawSizedWorld();
    else if (AtFirstView())
        DrawWorld();
    else if (DrawIntoBackBuffer(StandardView, [](QImage& area) { DrawView(StandardView, World, area); }))
        DisplayArea.Draw(0, 0, *BackBuffer);
}

void ZoomWindowView(int steps, ViewPoint at) {
    WorldView& view = WindowView();
    const int zoom = std::clamp(view.Zoom() + steps, MinViewZoom, MaxViewZoom);
    if (zoom != view.Zoom() && view.SetZoom(zoom, at))
        ShowChangedView();
}

void FitWindowView() {
    WindowView().Fit();
    ShowChangedView();
}

void OnePixelACellView() {
    WorldView& view = WindowView();
    if (view.SetZoom(0, view.Centre()))
        ShowChangedView();
}

void PanWindowView(int dx, int dy) {
    if (dx == 0 && dy == 0)
        return;
    WindowView().PanBy(dx, dy);
    ShowChangedView();
}
