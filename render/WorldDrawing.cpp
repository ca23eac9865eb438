#include "WorldDrawing.h"
// Placeholder until drawing lands.
std::unique_ptr<TBitmap> BackBuffer = std::make_unique<TBitmap>();
TPaintSurface DisplayArea(GridSize* CellSize, GridSize* CellSize);
void DrawWorld() {}
void DrawChanges() {}
void PaintSourceBitmap(const TBitmap&) {}
