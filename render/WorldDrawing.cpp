// SPDX-License-Identifier: MIT
// The world is drawn into BackBuffer, an off-screen image that keeps the last picture of the world,
// and the display area shows BackBuffer itself, uncopied. Because every cell keeps its last colour
// there, a generation repaints only the cells whose next value differs from the current one, which is
// why it must run before the next planes are committed. Pixels go straight into the image rows: a whole
// drawing (and the rows of cells a generation changed throughout) four cells down a column at a time,
// each row of cells' first image row copied to the other three; other changed cells a band of four cell
// columns at a time. The window's step hands over the map of changed cells its compute found
// (ChangedCells), so a generation that changes few cells reads neither the current planes nor most of
// the next ones.
#include "WorldDrawing.h"

#include "Exception.h"
#include "Generation.h"
#include "SourcePicture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::unique_ptr<TBitmap> BackBuffer = std::make_unique<TBitmap>();
TPaintSurface DisplayArea(GridSize* CellSize, GridSize* CellSize);

namespace {

constexpr int BandWidth = 4;  // cells: 16 pixels at four pixels a cell, 64 bytes of an image row
constexpr int RunLength = 64; // rows of cells: a word of a column's changes (TColumnRuns)
static_assert(RunLength == 64);

// The part of a sized bitmap the world covers at `Cell` pixels a cell: all of it when the bitmap is at
// least that large, only what fits otherwise, nothing when the bitmap is empty or not 32-bit.
template <int Cell> struct TTarget {
    static constexpr int AreaSize = GridSize * Cell;

    std::uint8_t* top = nullptr;
    qsizetype stride = 0;
    int width = 0;  // pixels per row, at most AreaSize
    int height = 0; // rows, at most AreaSize

    std::uint32_t* Row(int y) const { return reinterpret_cast<std::uint32_t*>(top + y * stride); }
    bool Whole() const { return width == AreaSize && height == AreaSize; }
    int Columns() const { return (width + Cell - 1) / Cell; }
    int Rows() const { return (height + Cell - 1) / Cell; }
};

template <int Cell> TTarget<Cell> Target(TBitmap& bitmap) {
    TTarget<Cell> t;
    if (bitmap.BytesPerPixel() != 4 || bitmap.Width() <= 0 || bitmap.Height() <= 0)
        return t;
    t.top = bitmap.ScanLine(0);
    t.stride = bitmap.Image().bytesPerLine();
    t.width = std::min(bitmap.Width(), t.AreaSize);
    t.height = std::min(bitmap.Height(), t.AreaSize);
    return t;
}

// The colours of one generation: the current planes or the next ones.
struct TPlanes {
    const Plane& red;
    const Plane& green;
    const Plane& blue;

    std::uint32_t Pixel(int i) const { return ColorToPixel(CellColour(red[i], green[i], blue[i])); }
};

// Paints cell (x, y) as a solid block; only a walk over the whole area may skip the clipping.
template <bool Whole, int Cell> void PaintCell(const TTarget<Cell>& t, int x, int y, std::uint32_t pixel) {
    const int left = x * Cell;
    const int width = Whole ? Cell : std::min(Cell, t.width - left);
    const int rows = Whole ? Cell : std::min(Cell, t.height - y * Cell);
    for (int k = 0; k < rows; ++k)
        std::fill_n(t.Row(y * Cell + k) + left, width, pixel);
}

// Paints every cell of columns left..right-1, rows top..bottom-1, a row of cells at a time.
template <bool Whole, int Cell>
void PaintBlock(const TTarget<Cell>& t, const TPlanes& p, int left, int right, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            PaintCell<Whole>(t, x, y, p.Pixel(PlaneIndex(x, y)));
}

// Rows of cells y..y+3 over the whole width at four pixels a cell: four cells down a column are read
// and coloured side by side, each cell's pixel is spread over the first image row of its row of cells,
// and the other three image rows of each row of cells are copies of the first.
void PaintFourRowsOfCells(const TTarget<4>& t, const TPlanes& p, int y) {
    using Quad = std::uint32_t __attribute__((vector_size(16)));
    std::uint32_t* const first[4] = {t.Row(y * 4), t.Row((y + 1) * 4), t.Row((y + 2) * 4),
                                     t.Row((y + 3) * 4)};
    for (int x = 0; x < GridSize; ++x) {
        Quad r, g, b;
        std::memcpy(&r, &p.red[PlaneIndex(x, y)], sizeof r);
        std::memcpy(&g, &p.green[PlaneIndex(x, y)], sizeof g);
        std::memcpy(&b, &p.blue[PlaneIndex(x, y)], sizeof b);
        // ColorToPixel(CellColour(r, g, b)) for the four cells
        const Quad pixels = 0xFF000000u | (r & 255u) << 16 | (g & 255u) << 8 | (b & 255u);
        const Quad spread[4] = {__builtin_shufflevector(pixels, pixels, 0, 0, 0, 0),
                                __builtin_shufflevector(pixels, pixels, 1, 1, 1, 1),
                                __builtin_shufflevector(pixels, pixels, 2, 2, 2, 2),
                                __builtin_shufflevector(pixels, pixels, 3, 3, 3, 3)};
        for (int j = 0; j < 4; ++j)
            std::memcpy(first[j] + x * 4, &spread[j], sizeof spread[j]);
    }
    // Whole rows of AreaSize pixels keep this the library's copy, the fastest there is.
    for (int j = 0; j < 4; ++j)
        for (int k = 1; k < 4; ++k)
            std::memcpy(t.Row((y + j) * 4 + k), first[j], t.AreaSize * sizeof *first[j]);
}

// At four pixels a cell the whole area goes four rows of cells at a time (PaintFourRowsOfCells).
template <bool Whole, int Cell> void PaintAllCells(const TTarget<Cell>& t, const TPlanes& p) {
    if constexpr (Whole && Cell == 4) {
        static_assert(GridSize % 4 == 0);
        for (int y = 0; y < GridSize; y += 4)
            PaintFourRowsOfCells(t, p, y);
        return;
    }
    const int columns = Whole ? GridSize : t.Columns();
    const int rows = Whole ? GridSize : t.Rows();
    for (int band = 0; band < columns; band += BandWidth)
        PaintBlock<Whole>(t, p, band, std::min(band + BandWidth, columns), 0, rows);
}

template <int Cell> void PaintWorld(const TWorld& w, TBitmap& target) {
    const TTarget<Cell> t = Target<Cell>(target);
    const TPlanes current{w.CurrentRed, w.CurrentGreen, w.CurrentBlue};
    if (t.Whole())
        PaintAllCells<true>(t, current);
    else if (t.top)
        PaintAllCells<false>(t, current);
}

// The changed cells, one bit per cell in plane order (bit i % 64 of word i / 64 for plane index i).
// Walking the set bits keeps the repaint free of a hard-to-predict branch per cell.
static_assert(CellCount % 64 == 0);
using TChanges = std::array<std::uint64_t, CellCount / 64>;
using TRowSet = std::array<std::uint64_t, (GridSize + 63) / 64>; // a bit for each row of cells
// Each column's changed cells as a TRowSet: taken from the bits once, for both walks over them.
using TColumnRuns = std::array<TRowSet, GridSize>;
using TPixels = std::array<std::uint32_t, CellCount>; // each cell's next pixel, in plane order

// Straight from the planes to the bits in one pass: the six planes are the most this reads, and a
// generation that changes few cells costs little more than reading them. The next pixels are made on
// the way, from the values already read: the scattered repaint then reads one array still in the cache
// instead of three planes again.
void FindChanges(const TWorld& w, TChanges& bits, TPixels& pixels) {
    for (size_t word = 0; word < bits.size(); ++word) {
        const int base = static_cast<int>(word) * 64;
#if defined(__SSE2__)
        std::uint64_t gathered = 0;
        for (int part = 0; part < 4; ++part) { // sixteen cells a part
            __m128i same[4];
            for (int q = 0; q < 4; ++q) {
                const int i = base + part * 16 + q * 4;
                auto load = [i](const Plane& p) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.data() + i));
                };
                const __m128i diff =
                    _mm_or_si128(_mm_or_si128(_mm_xor_si128(load(w.CurrentRed), load(w.NextRed)),
                                              _mm_xor_si128(load(w.CurrentGreen), load(w.NextGreen))),
                                 _mm_xor_si128(load(w.CurrentBlue), load(w.NextBlue)));
                same[q] = _mm_cmpeq_epi32(diff, _mm_setzero_si128());
                const __m128i byte = _mm_set1_epi32(255);
                const __m128i pixel =
                    _mm_or_si128(_mm_or_si128(_mm_set1_epi32(static_cast<int>(0xFF000000u)),
                                              _mm_slli_epi32(_mm_and_si128(load(w.NextRed), byte), 16)),
                                 _mm_or_si128(_mm_slli_epi32(_mm_and_si128(load(w.NextGreen), byte), 8),
                                              _mm_and_si128(load(w.NextBlue), byte)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels.data() + i), pixel);
            }
            // Packing with saturation keeps each cell's all-ones or zero, in order: a byte a cell.
            const __m128i bytes =
                _mm_packs_epi16(_mm_packs_epi32(same[0], same[1]), _mm_packs_epi32(same[2], same[3]));
            const auto unchanged = static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
            gathered |= std::uint64_t{~unchanged & 0xFFFFu} << (part * 16);
        }
        bits[word] = gathered;
#else
        std::uint64_t gathered = 0;
        for (int k = 0; k < 64; ++k) {
            const int i = base + k;
            const bool changed = ((w.CurrentRed[i] ^ w.NextRed[i]) | (w.CurrentGreen[i] ^ w.NextGreen[i]) |
                                  (w.CurrentBlue[i] ^ w.NextBlue[i])) != 0;
            gathered |= std::uint64_t{changed} << k;
            pixels[i] = ColorToPixel(CellColour(w.NextRed[i], w.NextGreen[i], w.NextBlue[i]));
        }
        bits[word] = gathered;
#endif
    }
}

// The next pixels of the `count` cells from plane index `first` (count a multiple of 4, at most
// RunLength), four at a time: reading the planes whole is quicker than picking out each changed cell's
// three values.
void NextPixels(const TWorld& w, int first, int count, std::array<std::uint32_t, RunLength>& to) {
    using Quad = std::uint32_t __attribute__((vector_size(16)));
    for (int k = 0; k < count; k += 4) {
        Quad r, g, b;
        std::memcpy(&r, &w.NextRed[first + k], sizeof r);
        std::memcpy(&g, &w.NextGreen[first + k], sizeof g);
        std::memcpy(&b, &w.NextBlue[first + k], sizeof b);
        const Quad pixels = 0xFF000000u | (r & 255u) << 16 | (g & 255u) << 8 | (b & 255u);
        std::memcpy(&to[k], &pixels, sizeof pixels);
    }
}

// Paints the cells of column x whose bits are set in `bits`, bit k for row top + k, in their pixels:
// `pixels[k]`, or made from `planes` at plane index first + k.
template <bool Whole>
void PaintRun(const TTarget<CellSize>& t, int x, int top, std::uint64_t bits, const std::uint32_t* pixels) {
    for (; bits != 0; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        PaintCell<Whole>(t, x, top + k, pixels[k]);
    }
}
template <bool Whole>
void PaintRun(const TTarget<CellSize>& t, int x, int top, std::uint64_t bits, const TPlanes& planes,
              int first) {
    for (; bits != 0; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        PaintCell<Whole>(t, x, top + k, planes.Pixel(first + k));
    }
}

// std::popcount, inline: the baseline x86-64 has no instruction for it, and the library's function
// was a twentieth of a sparse repaint.
int CountBits(std::uint64_t v) {
    v -= v >> 1 & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + (v >> 2 & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

// Bits first..first+count-1 of the `words` words at `bits` (count 1..64), the first in the lowest bit.
std::uint64_t BitRun(const std::uint64_t* bits, int words, int first, int count) {
    const int word = first / 64, shift = first % 64;
    std::uint64_t run = bits[word] >> shift;
    if (shift != 0 && word + 1 < words)
        run |= bits[word + 1] << (64 - shift);
    return count == 64 ? run : run & ((std::uint64_t{1} << count) - 1);
}
template <size_t N> std::uint64_t BitRun(const std::array<std::uint64_t, N>& bits, int first, int count) {
    return BitRun(bits.data(), static_cast<int>(N), first, count);
}

// From the bits of TChanges, or of the compute's map: the same bits in the same order.
void LoadColumnRuns(const std::uint64_t* changes, TColumnRuns& runs) {
    static_assert(std::tuple_size_v<TChanges> == ChangedCells::WordCount);
    for (int x = 0; x < GridSize; ++x)
        for (int k = 0; k < static_cast<int>(runs[x].size()); ++k)
            runs[x][k] = BitRun(changes, ChangedCells::WordCount, PlaneIndex(x, 64 * k),
                                std::min(64, GridSize - 64 * k));
}

// Over the whole area at four pixels a cell, the rows of cells that changed throughout (as in most
// generations of a run), four at a time, go the way PaintAllCells draws them (PaintFourRowsOfCells).
// Marks them in `painted`; returns the pixels that bound every changed cell (empty when none changed).
// A column's rows of cells are consecutive bits, so whole columns are combined a word at a time.
QRect PaintChangedRows(const TTarget<CellSize>& t, const TWorld& w, const TColumnRuns& runs,
                       TRowSet& painted) {
    static_assert(GridSize % 4 == 0 && CellSize == 4 && 64 % 4 == 0);
    const TPlanes next{w.NextRed, w.NextGreen, w.NextBlue};
    constexpr int Words = std::tuple_size_v<TRowSet>;
    TRowSet any{}, all{}; // the rows of cells changed in some column, and in every column
    for (int k = 0; k < Words; ++k) {
        const int count = std::min(64, GridSize - 64 * k);
        all[k] = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    }
    int left = -1, right = -1; // the changed cells' columns
    for (int x = 0; x < GridSize; ++x) {
        std::uint64_t column = 0;
        for (int k = 0; k < Words; ++k) {
            const std::uint64_t run = runs[x][k];
            any[k] |= run;
            all[k] &= run;
            column |= run;
        }
        if (column != 0) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    if (right < 0)
        return {};
    int top = -1, bottom = -1;
    for (int k = 0; k < Words; ++k)
        if (any[k] != 0) {
            top = top < 0 ? 64 * k + std::countr_zero(any[k]) : top;
            bottom = 64 * k + 63 - std::countl_zero(any[k]);
        }
    for (int y = 0; y < GridSize; y += 4) {
        if ((all[y / 64] >> (y % 64) & 0xF) != 0xF)
            continue;
        PaintFourRowsOfCells(t, next, y);
        painted[y / 64] |= std::uint64_t{0xF} << (y % 64);
    }
    return QRect(left * CellSize, top * CellSize, (right - left + 1) * CellSize,
                 (bottom - top + 1) * CellSize);
}

// Paints the changed cells, found by comparing the planes or, when `map` is given, taken from it;
// returns the pixels that bound them (all of the target when not whole).
template <bool Whole>
QRect PaintChangedCells(const TTarget<CellSize>& t, const TWorld& w, const ChangedCells* map) {
    const int columns = Whole ? GridSize : t.Columns();
    const int rows = Whole ? GridSize : t.Rows();
    const TPlanes next{w.NextRed, w.NextGreen, w.NextBlue};
    TChanges found;              // by comparing the planes, when there is no map
    thread_local TPixels pixels; // too large for every thread's stack
    std::array<std::uint32_t, RunLength> runPixels;
    if (!map)
        FindChanges(w, found, pixels);
    TColumnRuns columnRuns;
    LoadColumnRuns(map ? map->Words() : found.data(), columnRuns);
    TRowSet painted{};
    QRect bounds(0, 0, t.width, t.height);
    if constexpr (Whole) {
        bounds = PaintChangedRows(t, w, columnRuns, painted);
        if (bounds.isEmpty())
            return bounds;
    }
    // The rest, each band 64 rows of cells at a time, so the image rows being written stay in the cache.
    for (int band = 0; band < columns; band += BandWidth) {
        const int bandEnd = std::min(band + BandWidth, columns);
        for (int top = 0; top < rows; top += RunLength) {
            const int count = std::min(RunLength, rows - top);
            const std::uint64_t all = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
            const std::uint64_t done = BitRun(painted, top, count);
            std::array<std::uint64_t, BandWidth> runs{};
            bool dense = done == 0; // every cell changed and none painted yet
            for (int x = band; x < bandEnd; ++x) {
                runs[x - band] = columnRuns[x][top / 64] & all & ~done;
                dense = dense && runs[x - band] == all;
            }
            if (dense) {
                PaintBlock<Whole>(t, next, band, bandEnd, top, top + count);
                continue;
            }
            for (int x = band; x < bandEnd; ++x) {
                if (runs[x - band] == 0)
                    continue;
                const int first = PlaneIndex(x, top);
                const std::uint64_t bits = runs[x - band];
                if (!map) {
                    PaintRun<Whole>(t, x, top, bits, &pixels[first]);
                } else if (CountBits(bits) * 4 < count) {          // a pixel from the planes costs about
                    PaintRun<Whole>(t, x, top, bits, next, first); // as much as four made together
                } else {
                    NextPixels(w, first, count, runPixels);
                    PaintRun<Whole>(t, x, top, bits, runPixels.data());
                }
            }
        }
    }
    return bounds;
}

// DrawChanges into `target`; returns the pixels it may have changed.
QRect PaintChanges(const TWorld& world, TBitmap& target, const ChangedCells* changes = nullptr) {
    const TTarget<CellSize> t = Target<CellSize>(target);
    const ChangedCells* map = changes && changes->Of(world) ? changes : nullptr;
    if (t.Whole())
        return PaintChangedCells<true>(t, world, map);
    if (t.top)
        return PaintChangedCells<false>(t, world, map);
    return {};
}

void ShowBackBuffer() {
    DisplayArea.Draw(0, 0, *BackBuffer);
}

} // namespace

void DrawWorld(const TWorld& world, TBitmap& target, int scale) {
    // One walk per scale, each with its block size known to the compiler.
    using TPaint = void (*)(const TWorld&, TBitmap&);
    static constexpr TPaint PaintAt[] = {nullptr,       PaintWorld<1>, PaintWorld<2>,
                                         PaintWorld<3>, PaintWorld<4>, PaintWorld<5>,
                                         PaintWorld<6>, PaintWorld<7>, PaintWorld<8>};
    if (scale >= 1 && scale < static_cast<int>(std::size(PaintAt)))
        PaintAt[scale](world, target);
}

void DrawChanges(const TWorld& world, TBitmap& target) {
    PaintChanges(world, target);
}

void DrawChanges(const TWorld& world, TBitmap& target, const ChangedCells& changes) {
    PaintChanges(world, target, &changes);
}

void DrawWorld() {
    if (!BackBuffer)
        return;
    DrawWorld(World, *BackBuffer);
    ShowBackBuffer();
}

void DrawChanges() {
    if (!BackBuffer)
        return;
    DisplayArea.DrawChanged(*BackBuffer, PaintChanges(World, *BackBuffer));
}

void DrawChanges(const ChangedCells& changes) {
    if (!BackBuffer)
        return;
    DisplayArea.DrawChanged(*BackBuffer, PaintChanges(World, *BackBuffer, &changes));
}

void PaintSourceBitmap(const TBitmap& bitmap) {
    std::array<TColor, GridSize> colours;
    for (int y = 0; y < GridSize; ++y) {
        const std::uint8_t* row = y == 0 ? FirstSourceRow(bitmap) : bitmap.ScanLine(y);
        for (int x = 0; x < GridSize; ++x)
            colours[x] = CellColour(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        DisplayArea.SetPixels(0, y, colours);
    }
}
