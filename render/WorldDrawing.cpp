// The world is drawn into BackBuffer, a persistent off-screen image that always holds the last picture
// of the world, and the display area shows BackBuffer itself (no copy). Because BackBuffer keeps every
// cell's last colour, a generation repaints only the cells whose value changed, in their new colour;
// a full redraw repaints all 40,000. Pixels go straight into the image rows. The planes are stored
// column by column and the image row by row, so cells are walked in bands of four columns, each band
// top to bottom: the planes are read along their columns and an image row is written 64 bytes at a time.
#include "WorldDrawing.h"

#include "Exception.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

std::unique_ptr<TBitmap> BackBuffer = std::make_unique<TBitmap>();
TPaintSurface DisplayArea(GridSize* CellSize, GridSize* CellSize);

namespace {

constexpr int AreaSize = GridSize * CellSize;
constexpr int BandWidth = 4;

std::uint32_t CellPixel(std::int32_t r, std::int32_t g, std::int32_t b) {
    return ColorToPixel(CellColour(r, g, b));
}

// The part of BackBuffer the world covers: all 800 x 800 pixels once the window has sized it, only
// what fits before that, nothing once it is released.
struct TTarget {
    std::uint8_t* top = nullptr;
    qsizetype stride = 0;
    int width = 0;  // pixels per row, at most 800
    int height = 0; // rows, at most 800

    std::uint32_t* Row(int y) const { return reinterpret_cast<std::uint32_t*>(top + y * stride); }
    bool Whole() const { return width == AreaSize && height == AreaSize; }
    int Columns() const { return (width + CellSize - 1) / CellSize; }
    int Rows() const { return (height + CellSize - 1) / CellSize; }
};

TTarget Target() {
    TTarget t;
    if (!BackBuffer || BackBuffer->BytesPerPixel() != 4 || BackBuffer->Width() <= 0 ||
        BackBuffer->Height() <= 0)
        return t;
    t.top = BackBuffer->ScanLine(0);
    t.stride = BackBuffer->Image().bytesPerLine();
    t.width = std::min(BackBuffer->Width(), AreaSize);
    t.height = std::min(BackBuffer->Height(), AreaSize);
    return t;
}

// Paints cell (x, y) as a solid block; only the whole-area walk may skip the clipping.
template <bool Whole> void PaintCell(const TTarget& t, int x, int y, std::uint32_t pixel) {
    const int left = x * CellSize;
    const int width = Whole ? CellSize : std::min(CellSize, t.width - left);
    const int rows = Whole ? CellSize : std::min(CellSize, t.height - y * CellSize);
    for (int k = 0; k < rows; ++k)
        std::fill_n(t.Row(y * CellSize + k) + left, width, pixel);
}

template <bool Whole> void PaintAllCells(const TTarget& t, const TWorld& w) {
    const int columns = Whole ? GridSize : t.Columns();
    const int rows = Whole ? GridSize : t.Rows();
    for (int band = 0; band < columns; band += BandWidth) {
        const int bandEnd = std::min(band + BandWidth, columns);
        for (int y = 0; y < rows; ++y)
            for (int x = band; x < bandEnd; ++x) {
                const int i = PlaneIndex(x, y);
                PaintCell<Whole>(t, x, y, CellPixel(w.CurrentRed[i], w.CurrentGreen[i], w.CurrentBlue[i]));
            }
    }
}

// The changed cells of one column: bit y % 64 of word y / 64 is set when cell (x, y) changes. Walking
// the set bits keeps the repaint free of a hard-to-predict branch per cell.
using TColumnChanges = std::array<std::uint64_t, (GridSize + 63) / 64>;

TColumnChanges ChangedCells(const TWorld& w, int x) {
    static_assert(std::endian::native == std::endian::little, "bytes are gathered lowest first");
    // One byte per cell, padded to whole words; a plain loop over the column that vectorises.
    std::array<std::uint8_t, std::tuple_size_v<TColumnChanges> * 64> changed{};
    const int base = PlaneIndex(x, 0);
    for (int y = 0; y < GridSize; ++y) {
        const int i = base + y;
        changed[y] = ((w.CurrentRed[i] ^ w.NextRed[i]) | (w.CurrentGreen[i] ^ w.NextGreen[i]) |
                      (w.CurrentBlue[i] ^ w.NextBlue[i])) != 0;
    }
    TColumnChanges bits{};
    for (size_t first = 0; first < changed.size(); first += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, &changed[first], sizeof eight);
        // Gathers the eight 0/1 bytes into one byte, the first byte in the lowest bit.
        const std::uint64_t gathered = (eight * 0x0102040810204080u) >> 56;
        bits[first / 64] |= gathered << (first % 64);
    }
    return bits;
}

template <bool Whole> void PaintChangedCells(const TTarget& t, const TWorld& w) {
    const int columns = Whole ? GridSize : t.Columns();
    const int rows = Whole ? GridSize : t.Rows();
    std::array<TColumnChanges, BandWidth> band;
    for (int first = 0; first < columns; first += BandWidth) {
        const int count = std::min(BandWidth, columns - first);
        for (int k = 0; k < count; ++k)
            band[k] = ChangedCells(w, first + k);
        // Sixty-four rows of the band at a time keep the image rows being written in the cache.
        for (size_t word = 0; word < std::tuple_size_v<TColumnChanges>; ++word)
            for (int k = 0; k < count; ++k)
                for (std::uint64_t bits = band[k][word]; bits != 0; bits &= bits - 1) {
                    const int y = static_cast<int>(word * 64) + std::countr_zero(bits);
                    if (!Whole && y >= rows)
                        break;
                    const int i = PlaneIndex(first + k, y);
                    PaintCell<Whole>(t, first + k, y, CellPixel(w.NextRed[i], w.NextGreen[i], w.NextBlue[i]));
                }
    }
}

void ShowBackBuffer() {
    DisplayArea.Draw(0, 0, *BackBuffer);
}

} // namespace

void DrawWorld() {
    if (!BackBuffer)
        return;
    const TTarget t = Target();
    if (t.Whole())
        PaintAllCells<true>(t, World);
    else if (t.top)
        PaintAllCells<false>(t, World);
    ShowBackBuffer();
}

void DrawChanges() {
    if (!BackBuffer)
        return;
    const TTarget t = Target();
    if (t.Whole())
        PaintChangedCells<true>(t, World);
    else if (t.top)
        PaintChangedCells<false>(t, World);
    ShowBackBuffer();
}

void PaintSourceBitmap(const TBitmap& bitmap) {
    std::array<TColor, GridSize> colours;
    for (int y = 0; y < GridSize; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        // Checked after row 0 is asked for, so a bitmap with no rows fails like a short one.
        if (y == 0 && (bitmap.Width() < GridSize || bitmap.BytesPerPixel() != 3))
            throw EPlatformError("Bitmap is narrower than 200 pixels");
        for (int x = 0; x < GridSize; ++x)
            colours[x] = CellColour(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        DisplayArea.SetPixels(0, y, colours);
    }
}
