// SPDX-License-Identifier: MIT
// Drawing: the canvas and display surface it draws through, the enlarged world in the back buffer, the
// changed-cell repaint, and the source picture painted unscaled.
#include "Canvas.h"
#include "Exception.h"
#include "Generation.h"
#include "Neighbours.h"
#include "SweepPath.h"
#include "WorldDrawing.h"
#include "WorldFixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages for rectangles.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

// 200 cells of 4 pixels give 800 pixels a side. Several tests below write the 4, the 199 and the
// 800-pixel rectangles out as literals, so a change of GridSize or CellSize has to be followed
// there too.
constexpr int Area = GridSize * CellSize;
// A TColor keeps red in the lowest byte and blue in the third, the reverse of Qt's QRgb. Wherever
// a test goes between the two it needs PixelToColor or ColorToPixel; comparing them directly would
// swap red and blue.
constexpr TColor Black = 0x00000000;
constexpr TColor Red = 0x000000FF;
constexpr TColor Blue = 0x00FF0000;
// Planted in single buffer pixels so that a test can tell a repainted cell from one left alone.
constexpr TColor Marker = 0x00FF00FF;

// Red 255 fills the low byte, green 128 is 0x80 in the second and blue 0 leaves the third empty.
static_assert(CellColour(255, 128, 0) == 0x000080FF);
static_assert(CellColour(0x1FF, 0x100, 0x2AB) == 0x00AB00FF); // the low byte of each channel

// Gives a 32-bit bitmap that starts black: the tests compare undrawn pixels with Black, and the
// picture painter refuses one of these for not being 24-bit.
std::unique_ptr<TBitmap> SizedBitmap(int width, int height) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(height);
    bitmap->SetWidth(width);
    return bitmap;
}

// A 24-bit picture whose pixel (x, y) is red x, green y, blue 7 (never black), as loaded from a file.
std::unique_ptr<TBitmap> Picture(int width, int height) {
    // The image is built with 32 bits a pixel; AssignPicture makes the 24-bit bitmap from it. Red
    // and green wrap at 256, so column 256 has red 0 again, but the 200 columns and rows that the
    // world uses stay distinct.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, 7));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->AssignPicture(image);
    return bitmap;
}

// The world drawn cell by cell with solid rectangles on a fresh bitmap of the given size: the oracle.
QImage RectangleDrawing(const Plane& red, const Plane& green, const Plane& blue, int width = Area,
                        int height = Area) {
    // Deliberately slow and simple, and independent of DrawWorld and DrawChanges, so that both can
    // be checked against it. On a bitmap smaller than the area the canvas clips the rectangles; on
    // a larger one the rest stays black.
    auto bitmap = SizedBitmap(width, height);
    TCanvas& canvas = bitmap->Canvas();
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            const TColor c = CellColour(red[i], green[i], blue[i]);
            // Rectangle outlines with the pen and fills with the brush, so both take the cell's
            // colour; otherwise each block would get a border. Its right and bottom are exclusive:
            // cell (5, 6) covers x 20 to 23 and y 24 to 27.
            canvas.SetBrushColor(c);
            canvas.SetPenColor(c);
            canvas.Rectangle(x * CellSize, y * CellSize, x * CellSize + CellSize, y * CellSize + CellSize);
        }
    // A deep copy, because the bitmap is destroyed on return.
    return bitmap->Image().copy();
}

QImage CurrentDrawing(int width = Area, int height = Area) {
    return RectangleDrawing(World.CurrentRed, World.CurrentGreen, World.CurrentBlue, width, height);
}

// Stores the values whole, without cutting them to a byte, so a test can put in values above 255.
void SetCurrent(int x, int y, int r, int g, int b) {
    const int i = PlaneIndex(x, y);
    World.CurrentRed[i] = r;
    World.CurrentGreen[i] = g;
    World.CurrentBlue[i] = b;
}

// Leaves no cell different between the two generations, so DrawChanges then sees just the cells a
// test alters afterwards.
void CopyCurrentToNext() {
    World.NextRed = World.CurrentRed;
    World.NextGreen = World.CurrentGreen;
    World.NextBlue = World.CurrentBlue;
}

// The global world reset, the back buffer sized as the window sizes it, and the display showing it.
class Drawing : public ::testing::Test {
protected:
    void SetUp() override {
        World = TWorld{};
        BackBuffer = SizedBitmap(Area, Area);
        // Drawn before the callback is set, so this first picture is not counted and a test starts
        // with changes at 0.
        DrawWorld();
        DisplayArea.SetOnChanged([this] { ++changes; });
    }
    // The callback holds this fixture's address and DisplayArea outlives the fixture; left in
    // place, a later draw would write to a destroyed object.
    void TearDown() override { DisplayArea.SetOnChanged(nullptr); }

    TColor BackPixel(int x, int y) const { return BackBuffer->Canvas().Pixel(x, y); }

    int changes = 0;
};

TEST_F(Drawing, AnAllZeroWorldIsABlackSquareShownOnTheDisplay) {
    // SetUp has already drawn a black world, so the buffer is painted over first; the black found
    // afterwards can only come from the second DrawWorld. Painting on the buffer's canvas does not
    // notify the display, hence the single change expected below.
    BackBuffer->Canvas().SetBrushColor(0x00FFFFFF);
    BackBuffer->Canvas().Rectangle(0, 0, Area, Area);
    DrawWorld();
    QImage black(Area, Area, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(BackBuffer->Image(), black);
    EXPECT_EQ(DisplayArea.Image(), black);
    EXPECT_EQ(changes, 1);
}

TEST_F(Drawing, ACellIsASolidBlockOfItsColourAndNoMore) {
    struct Case {
        int x, y, r, g, b;
        TColor colour;
    };
    // The four corner cells and one inside the grid. The colours are written out rather than
    // computed with CellColour: red 1, green 2, blue 3 gives 0x00030201.
    const Case cases[] = {
        {0, 0, 255, 128, 0, 0x000080FF},       {199, 199, 1, 2, 3, 0x00030201},
        {10, 3, 0, 0, 255, 0x00FF0000},        {199, 0, 255, 255, 255, 0x00FFFFFF},
        {0, 199, 0x1FF, 0x100, 7, 0x000700FF}, // only the low byte of each value is drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell (" << c.x << ", " << c.y << ")");
        World = TWorld{};
        SetCurrent(c.x, c.y, c.r, c.g, c.b);
        DrawWorld();
        // Covers the 4 by 4 block and a ring one pixel wide around it: for cell (10, 3), x from 39
        // to 44 and y from 11 to 16.
        for (int py = c.y * 4 - 1; py <= c.y * 4 + 4; ++py)
            for (int px = c.x * 4 - 1; px <= c.x * 4 + 4; ++px) {
                // Must come before the division below: -1 / 4 is 0 in C++, so for cell (0, 0) the
                // pixel left of the area would count as inside it.
                if (px < 0 || py < 0 || px >= Area || py >= Area)
                    continue;
                const bool inside = px / 4 == c.x && py / 4 == c.y;
                ASSERT_EQ(BackPixel(px, py), inside ? c.colour : Black) << px << ", " << py;
                ASSERT_EQ(DisplayArea.Pixel(px, py), BackPixel(px, py));
            }
        // The ring only shows spilling next to the cell; comparing the whole buffer catches a
        // stray pixel anywhere else.
        EXPECT_EQ(BackBuffer->Image(), CurrentDrawing());
    }
}

TEST_F(Drawing, ChangesRepaintOnlyCellsThatDifferInTheirNextColour) {
    FillRandom(World, 3);
    // The repaint touches only differing cells, so the buffer has to hold the current world first.
    DrawWorld();
    CopyCurrentToNext();
    World.NextGreen[PlaneIndex(5, 6)] ^= 0x40;
    World.NextRed[PlaneIndex(199, 199)] += 0x100;  // same low byte: changed all the same
    // Both values end in 0x45, so the drawn colour is the same before and after; only the marker
    // planted below shows whether the cell was repainted.
    World.CurrentBlue[PlaneIndex(0, 0)] = 0x12345; // the whole values are compared
    World.NextBlue[PlaneIndex(0, 0)] = 0x00045;
    // One marker in each of the three changed cells and one in (100, 100), which does not change.
    // For cell (5, 6) it lies at pixel (21, 26), inside the block rather than on its edge.
    for (auto [x, y] : {std::pair{5, 6}, {199, 199}, {0, 0}, {100, 100}})
        BackBuffer->Canvas().SetPixel(x * 4 + 1, y * 4 + 2, Marker);
    changes = 0;

    DrawChanges();

    const QImage next = RectangleDrawing(World.NextRed, World.NextGreen, World.NextBlue);
    for (auto [x, y] : {std::pair{5, 6}, {199, 199}, {0, 0}})
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(BackPixel(x * 4 + k % 4, y * 4 + k / 4),
                      PixelToColor(next.pixel(x * 4 + k % 4, y * 4 + k / 4)))
                << x << ", " << y;
    EXPECT_EQ(BackPixel(100 * 4 + 1, 100 * 4 + 2), Marker); // unchanged: keeps its last colour
    EXPECT_EQ(changes, 1);
    // The addresses are compared, not the pixels: the display must share the buffer's image
    // instead of holding an equal copy.
    EXPECT_EQ(&DisplayArea.Image(), BackBuffer->SharedImage().get());
}

// The repaint goes four cells down a column at a time and copies rows of cells: whatever the pattern of
// changes, exactly the changed cells get their next colour, and every other pixel (here each one
// different from its neighbours, so a copied row would show) keeps what it had.
TEST_F(Drawing, ChangesRepaintExactlyTheChangedCellsWhateverTheirPattern) {
    struct Pattern {
        const char* name;
        std::function<bool(int x, int y)> changes;
    };
    // The patterns aim at the groups of four: none, some or all of a group changed, with the
    // changed place moving from column to column. In the fifth, the cell left out is x = 37 in row
    // 1 and x = 22 in row 6 (222 % 200).
    const Pattern patterns[] = {
        {"none", [](int, int) { return false; }},
        {"every cell", [](int, int) { return true; }},
        {"scattered", [](int x, int y) { return (x * 7 + y * 13) % 10 == 0; }},
        {"one of four down each column", [](int x, int y) { return y % 4 == x % 4; }},
        {"every cell but one a row", [](int x, int y) { return x != (y * 37) % GridSize; }},
        {"whole rows", [](int, int y) { return y % 3 == 0 || y == GridSize - 1; }},
        {"whole bands of four rows", [](int, int y) { return y / 4 % 2 == 0; }},
        {"whole bands and scattered cells",
         [](int x, int y) { return y / 4 % 3 == 1 || (x * 7 + y * 13) % 10 == 0; }},
        {"whole columns", [](int x, int) { return x % 5 == 2; }},
        {"the last cell", [](int x, int y) { return x == GridSize - 1 && y == GridSize - 1; }},
    };
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        World = TWorld{};
        FillRandom(World, 8);
        CopyCurrentToNext();
        for (int y = 0; y < Area; ++y) {
            // Written straight into the buffer's rows, so they must be 32 bits a pixel. The pixels
            // deliberately do not match the world: a cell repainted without need would lose this
            // gradient.
            auto* row = reinterpret_cast<std::uint32_t*>(BackBuffer->ScanLine(y));
            for (int x = 0; x < Area; ++x)
                row[x] = qRgb(x & 255, y & 255, (x * 3 + y) & 255);
        }
        // Has to be a deep copy taken before DrawChanges, since the loop below edits it into the
        // expected result while the buffer still holds the gradient.
        QImage expected = BackBuffer->Image().copy();
        for (int x = 0; x < GridSize; ++x)
            for (int y = 0; y < GridSize; ++y) {
                if (!pattern.changes(x, y))
                    continue;
                const int i = PlaneIndex(x, y);
                // Flipping bits of the low byte makes the visible colour differ for certain,
                // whatever random value the cell held.
                World.NextRed[i] ^= 0x5A;
                World.NextBlue[i] += 0x300; // the whole value differs, the low byte not
                const TColor next = CellColour(World.NextRed[i], World.NextGreen[i], World.NextBlue[i]);
                for (int k = 0; k < 16; ++k)
                    expected.setPixel(x * 4 + k % 4, y * 4 + k / 4, ColorToPixel(next));
            }

        DrawChanges();

        ASSERT_EQ(BackBuffer->Image(), expected);
    }
}

// The display repaints only what bounds the changed cells; all of it when it showed another picture.
TEST_F(Drawing, ChangesReportTheBoundsOfTheChangedCellsAsTheDisplaysChange) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> cells;
        QRect change;
    };
    // Cells to pixels: (199, 3) and (7, 150) span x from 7 * 4 = 28 to 200 * 4 = 800 and y from 3
    // * 4 = 12 to 151 * 4 = 604, so the bounds are 772 wide and 592 high.
    const Case cases[] = {
        {"none", {}, QRect()},
        {"one", {{5, 6}}, QRect(20, 24, 4, 4)},
        {"two far apart", {{199, 3}, {7, 150}}, QRect(28, 12, 772, 592)},
        {"the corners", {{0, 0}, {199, 199}}, QRect(0, 0, Area, Area)},
        {"down one column", {{42, 1}, {42, 2}, {42, 197}}, QRect(168, 4, 4, 788)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillRandom(World, 9);
        // Also makes the display show the buffer itself; without that the next change would be
        // reported as the whole area.
        DrawWorld();
        CopyCurrentToNext();
        for (auto [x, y] : c.cells)
            World.NextGreen[PlaneIndex(x, y)] ^= 0x10;
        changes = 0;
        DrawChanges();
        // One notification even in the case without cells, where the reported rectangle is empty.
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(DisplayArea.LastChange(), c.change);
        CommitGeneration();
    }
    // Changes a single cell, whose own bounds would be 4 by 4 pixels, so a report of the whole
    // area cannot come from the cell. DrawChanges compares the current planes with the next ones
    // and therefore has to run before CommitGeneration.
    const auto oneChange = [] {
        CopyCurrentToNext();
        World.NextRed[PlaneIndex(9, 9)] ^= 1;
        DrawChanges();
        CommitGeneration();
    };
    DisplayArea.SetPixel(3, 3, Marker); // the display shows a copy of its own now
    oneChange();
    EXPECT_EQ(DisplayArea.LastChange(), QRect(0, 0, Area, Area));
    EXPECT_EQ(DisplayArea.Image(), BackBuffer->Image());
    // The size ends as it began, so the size alone cannot reveal that the picture has to be
    // repainted whole.
    BackBuffer->SetWidth(Area / 2); // the buffer's pixels replaced behind the display's back
    BackBuffer->SetWidth(Area);
    oneChange();
    EXPECT_EQ(DisplayArea.LastChange(), QRect(0, 0, Area, Area));
}

TEST_F(Drawing, AGenerationWithNoChangeRepaintsNothingButStillShowsTheBuffer) {
    // The world is filled but not drawn: the buffer still has the black from SetUp, and any cell
    // repainted by mistake would stand out against it.
    FillRandom(World, 4);
    CopyCurrentToNext(); // differs from what the buffer holds: only a repaint would show it
    BackBuffer->Canvas().SetPixel(17, 23, Marker);
    const QImage before = BackBuffer->Image().copy();
    DisplayArea.SetPixel(0, 0, Marker); // the display shows a copy of its own now
    changes = 0;

    DrawChanges();

    EXPECT_EQ(BackBuffer->Image(), before);
    EXPECT_EQ(DisplayArea.Image(), before);
    // The display had gone over to its own copy, so it has to be pointed back at the buffer and
    // notified although no cell changed.
    EXPECT_EQ(changes, 1);
}

// What makes the changed-cell repaint right: after every generation the buffer is exactly a fresh
// drawing of the world, whatever the rule.
TEST_F(Drawing, TheBufferAlwaysMatchesAFreshDrawingOfTheCommittedWorld) {
    for (int rule = -1; rule < BuiltInRuleCount; ++rule) { // no rule, then every rule
        SCOPED_TRACE(testing::Message() << "rule " << rule);
        World = TWorld{};
        FillPictureLike(World, 11);
        World.Rule = RuleChoice::BuiltIn(rule);
        World.DivisorRed = 40; // small divisors: amounts large enough to wrap past 255 quickly
        World.DivisorGreen = 9;
        World.DivisorBlue = 200;
        ClearNextPlanes();
        DrawWorld();
        for (int generation = 1; generation <= 25; ++generation) {
            ComputeNextGeneration();
            DrawChanges();
            CommitGeneration();
            ASSERT_EQ(BackBuffer->Image(), CurrentDrawing()) << "generation " << generation;
        }
    }
}

// The repaint from a map of changed cells paints exactly what the repaint comparing the planes paints,
// over a background where every pixel differs from its neighbours (so a cell painted that should not
// be shows): on patterns of change, and from worlds the compute changed on every vector path with the
// map its own sweep found. A map of another world is not used.
TEST_F(Drawing, ChangesFromTheComputesMapPaintWhatComparingPaints) {
    const auto background = [](TBitmap& bitmap) {
        for (int y = 0; y < Area; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(bitmap.ScanLine(y));
            for (int x = 0; x < Area; ++x)
                row[x] = qRgb(x & 255, y & 255, (x * 3 + y) & 255);
        }
    };
    auto compared = SizedBitmap(Area, Area);
    static ChangedCells map, otherMap;
    auto other = std::make_unique<TWorld>();
    FillRandom(*other, 5); // next planes all zero: nearly every cell changes
    FindChangedCells(*other, otherMap);

    struct Pattern {
        const char* name;
        std::function<bool(int x, int y)> changes;
    };
    const Pattern patterns[] = {
        {"none", [](int, int) { return false; }},
        {"every cell", [](int, int) { return true; }},
        {"scattered", [](int x, int y) { return (x * 7 + y * 13) % 10 == 0; }},
        {"clustered", [](int x, int y) { return (x / 9 + y / 7) % 5 == 0 && (x * 3 + y) % 4 != 0; }},
        {"whole rows", [](int, int y) { return y % 3 == 0 || y == GridSize - 1; }},
        {"whole columns", [](int x, int) { return x % 5 == 2 || x == 0; }},
        {"the edges",
         [](int x, int y) { return x == 0 || y == 0 || x == GridSize - 1 || y == GridSize - 1; }},
    };
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        World = TWorld{};
        FillRandom(World, 8);
        CopyCurrentToNext();
        for (int x = 0; x < GridSize; ++x)
            for (int y = 0; y < GridSize; ++y)
                if (pattern.changes(x, y))
                    World.NextGreen[PlaneIndex(x, y)] ^= 0x21;
        FindChangedCells(World, map);
        for (const ChangedCells* changes : {&map, &otherMap}) {
            background(*BackBuffer);
            background(*compared);
            DrawChanges(World, *BackBuffer, *changes);
            DrawChanges(World, *compared);
            ASSERT_EQ(BackBuffer->Image(), compared->Image());
        }
        DrawWorld();
        DrawChanges(map);
        ASSERT_EQ(BackBuffer->Image(), RectangleDrawing(World.NextRed, World.NextGreen, World.NextBlue));
    }

    const SweepPath chosen = ActiveSweepPath();
    std::string missing; // the paths this machine lacks: the run says it did not draw from them
    for (SweepPath path : {SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512}) {
        if (!ForceSweepPath(path)) {
            missing += (missing.empty() ? "" : " or ") + std::string(SweepPathName(path));
            continue;
        }
        for (int rule = -1; rule < BuiltInRuleCount; ++rule) {
            SCOPED_TRACE(testing::Message() << SweepPathName(path) << ", rule " << rule);
            World = TWorld{};
            FillPictureLike(World, 12);
            World.Rule = RuleChoice::BuiltIn(rule);
            World.DivisorRed = 40;
            World.DivisorGreen = 9;
            World.DivisorBlue = 200;
            ClearNextPlanes();
            DrawWorld();
            DrawWorld(World, *compared);
            for (int generation = 1; generation <= 6; ++generation) {
                ComputeNextGeneration(World, map);
                ASSERT_EQ(map.Of(World), rule >= 0);
                DrawChanges(map);
                DrawChanges(World, *compared);
                ASSERT_EQ(BackBuffer->Image(), compared->Image()) << "generation " << generation;
                CommitGeneration();
                ASSERT_EQ(BackBuffer->Image(), CurrentDrawing()) << "generation " << generation;
            }
        }
    }
    ForceSweepPath(chosen);
    if (!missing.empty() && !HasFailure())
        GTEST_SKIP() << "no " << missing << " here: drawn from the other paths only";
}

TEST_F(Drawing, ABufferNotYetSizedToTheAreaGetsOnlyWhatFits) {
    // Empty in one or both directions, cut inside a cell (301 is 75 cells and 1 pixel, 250 is 62
    // cells and 2 pixels), narrower than one cell, and larger than the area, where the rest must
    // stay untouched.
    const std::pair<int, int> sizes[] = {{0, 0}, {0, Area}, {Area, 0}, {301, 250}, {3, 798}, {1000, 900}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        World = TWorld{};
        FillRandom(World, 5);
        BackBuffer = SizedBitmap(width, height);
        DrawWorld();
        EXPECT_EQ(BackBuffer->Image(), CurrentDrawing(width, height));
        for (int every : {7, 1}) { // scattered changes, then every cell
            CopyCurrentToNext();
            // Flipping bit 7 always changes the visible colour, so a cell that was skipped shows
            // in the comparison.
            for (int i = 0; i < CellCount; i += every)
                World.NextRed[i] ^= 0x80;
            DrawChanges();
            CommitGeneration();
            EXPECT_EQ(BackBuffer->Image(), CurrentDrawing(width, height)) << "every " << every << " cells";
        }
    }
}

TEST_F(Drawing, AfterReleaseNothingIsDrawn) {
    FillRandom(World, 6);
    DrawWorld();
    const QImage shown = DisplayArea.Image().copy();
    CopyCurrentToNext();
    // Gives DrawChanges cells to repaint, so that its silence comes from the released buffer and
    // not from an unchanged world.
    World.NextRed.fill(0);
    BackBuffer.reset();
    changes = 0;
    DrawWorld();
    DrawChanges();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(DisplayArea.Image(), shown); // the display keeps the last picture
}

TEST_F(Drawing, TheSourcePictureLandsUnscaledInTheDisplayCorner) {
    FillRandom(World, 7);
    DrawWorld();
    const QImage buffer = BackBuffer->Image().copy();
    auto picture = Picture(300, 250);
    QImage expected = buffer.copy();
    // The picture is 300 by 250, larger than the grid, yet only its top left 200 by 200 pixels are
    // expected, one to one. Everything outside that corner keeps the enlarged world.
    for (int y = 0; y < GridSize; ++y)
        for (int x = 0; x < GridSize; ++x)
            expected.setPixel(x, y, qRgb(x, y, 7));
    changes = 0;

    PaintSourceBitmap(*picture);

    EXPECT_EQ(DisplayArea.Pixel(10, 3), CellColour(10, 3, 7));
    EXPECT_EQ(DisplayArea.Image(), expected);
    // After DrawWorld the display shares the buffer's image, so painting the picture must first
    // give the display a copy of its own.
    EXPECT_EQ(BackBuffer->Image(), buffer); // the picture goes to the display only
    EXPECT_GE(changes, 1);
    // At most one notification a row: 200 rather than the 40000 of single pixels.
    EXPECT_LE(changes, GridSize); // not one repaint per pixel
}

TEST_F(Drawing, ShortOrNarrowPicturesFailWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TBitmap>()> make;
        std::string message;
        int rowsPainted;
    };
    // Each row is fetched first and its width checked next, which decides the message. The empty
    // bitmap has no row 0 and fails on the index; 150 x 100 is too short as well, but row 0 exists
    // and is too narrow, so the width is reported. Rows painted before the failure stay: 200 x 150
    // leaves 150 of them.
    const Case cases[] = {
        {"empty", [] { return std::make_unique<TBitmap>(); }, "Scan line index out of range", 0},
        {"200 x 150", [] { return Picture(200, 150); }, "Scan line index out of range", 150},
        {"250 x 1", [] { return Picture(250, 1); }, "Scan line index out of range", 1},
        {"199 x 200", [] { return Picture(199, 200); },
         "Bitmap does not hold 200 pixels of 24-bit colour in a row", 0},
        {"150 x 100", [] { return Picture(150, 100); },
         "Bitmap does not hold 200 pixels of 24-bit colour in a row", 0},
        {"32-bit 200 x 200", [] { return SizedBitmap(200, 200); },
         "Bitmap does not hold 200 pixels of 24-bit colour in a row", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World = TWorld{};
        // Also clears away the rows painted by the case before.
        DrawWorld(); // the display shows black
        auto picture = c.make();
        try {
            PaintSourceBitmap(*picture);
            ADD_FAILURE() << "no failure";
        } catch (const EPlatformError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        for (int y = 0; y < GridSize; ++y)
            ASSERT_EQ(DisplayArea.Pixel(0, y), y < c.rowsPainted ? CellColour(0, y, 7) : Black)
                << "row " << y;
    }
}

TEST(Canvas, RectangleFillsWithTheBrushAndOutlinesWithThePenClipped) {
    struct Case {
        int x1, y1, x2, y2;
    };
    // Besides plain and clipped rectangles: 4, 4, 5, 5 is one pixel and 3, 1, 4, 7 one column,
    // both all outline. Equal or reversed sides, as in 5, 5, 5, 9 and 7, 2, 3, 6, draw nothing;
    // the corners are not swapped into order.
    const Case cases[] = {{2, 3, 7, 9}, {0, 0, 10, 8}, {-2, -1, 3, 4}, {6, 5, 14, 12},   {4, 4, 5, 5},
                          {3, 1, 4, 7}, {5, 5, 5, 9},  {7, 2, 3, 6},   {-5, -5, -1, -1}, {10, 0, 12, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2);
        for (int bytesPerPixel : {4, 3}) {
            auto bitmap = bytesPerPixel == 4 ? SizedBitmap(10, 8) : Picture(10, 8);
            TCanvas& canvas = bitmap->Canvas();
            // Picture starts out coloured, so both kinds of bitmap are blackened before the
            // rectangle is drawn.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x)
                    canvas.SetPixel(x, y, Black);
            canvas.SetBrushColor(Red);
            canvas.SetPenColor(Blue);
            canvas.Rectangle(c.x1, c.y1, c.x2, c.y2);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x) {
                    const bool inside = x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2;
                    // The edges are those of the rectangle asked for, not of its visible part. For
                    // -2, -1, 3, 4 the left and top outlines fall outside, so pixel (0, 0) has the
                    // brush colour, while column 2 and row 3 show the pen.
                    const bool edge = x == c.x1 || x == c.x2 - 1 || y == c.y1 || y == c.y2 - 1;
                    ASSERT_EQ(canvas.Pixel(x, y), !inside ? Black
                                                  : edge  ? Blue
                                                          : Red)
                        << x << ", " << y << " at " << bytesPerPixel << " bytes a pixel";
                }
        }
    }
}

TEST(Canvas, DrawCopiesAWholeImageClippedAndPixelsOutsideAreIgnored) {
    auto target = SizedBitmap(6, 5);
    auto source = Picture(4, 3); // 24-bit: the copy converts it
    // The 4 by 3 source lands on x -1 to 2 and y 3 to 5. Its first column and last row are cut
    // off, so target pixel (0, 3) shows source pixel (1, 0).
    target->Canvas().Draw(-1, 3, *source);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool covered = x < 3 && y >= 3;
            ASSERT_EQ(target->Canvas().Pixel(x, y), covered ? CellColour(x + 1, y - 3, 7) : Black)
                << x << ", " << y;
        }
    const QImage drawn = target->Image().copy();
    // One pixel beyond each side: right, left, bottom and top.
    for (auto [x, y] : {std::pair{6, 0}, {-1, 2}, {0, 5}, {0, -1}})
        target->Canvas().SetPixel(x, y, Red);
    EXPECT_EQ(target->Image(), drawn);
    EXPECT_EQ(target->Canvas().Pixel(6, 0), TCanvas::NoColor);
}

TEST(PaintSurface, ShowsAWholeImageLiveUntilItsOwnPixelIsSet) {
    TPaintSurface surface(4, 3);
    int changes = 0;
    surface.SetOnChanged([&] { ++changes; });
    auto bitmap = SizedBitmap(4, 3);
    // The image has the surface's size and is drawn at its origin, so it can be shown as it is.
    // This is the first of the four changes counted at the end; setting pixels on the bitmap's own
    // canvas adds none.
    surface.Draw(0, 0, *bitmap);
    EXPECT_EQ(&surface.Image(), bitmap->SharedImage().get()); // no copy
    bitmap->Canvas().SetPixel(1, 1, Red);
    EXPECT_EQ(surface.Pixel(1, 1), Red); // seen without drawing again

    // Here the surface parts from the bitmap: it keeps the red pixel set before, but the next one
    // set on the bitmap does not reach it, nor does this blue reach the bitmap.
    surface.SetPixel(2, 2, Blue);
    bitmap->Canvas().SetPixel(3, 0, Red);
    EXPECT_EQ(surface.Pixel(2, 2), Blue);
    EXPECT_EQ(surface.Pixel(1, 1), Red);
    EXPECT_EQ(surface.Pixel(3, 0), Black); // its own copy now
    EXPECT_EQ(bitmap->Canvas().Pixel(2, 2), Black);

    auto small = Picture(2, 2);
    // Only the picture's left column fits, at x = 3 in rows 1 and 2.
    surface.Draw(3, 1, *small); // not whole: drawn into its copy, clipped
    EXPECT_EQ(surface.Pixel(3, 1), CellColour(0, 0, 7));
    EXPECT_EQ(surface.Pixel(3, 2), CellColour(0, 1, 7));
    EXPECT_EQ(surface.Pixel(2, 2), Blue);
    surface.SetPixel(4, 0, Red); // outside: nothing, not a change
    const TColor row[] = {Red, Red, Red, Red, Red, Red};
    // The six colours run from x = -1 to 4; those for x 0 to 3 land and the two outside are
    // dropped. The whole row counts as one change.
    surface.SetPixels(-1, 0, row);
    EXPECT_EQ(surface.Pixel(0, 0), Red);
    EXPECT_EQ(surface.Pixel(3, 0), Red);
    EXPECT_EQ(surface.Pixel(4, 0), 0xFFFFFFFFu);
    // The two Draw calls, the SetPixel inside the surface and the SetPixels row.
    EXPECT_EQ(changes, 4);
}

} // namespace
