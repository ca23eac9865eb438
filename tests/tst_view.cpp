// SPDX-License-Identifier: MIT
// The world's view: its zoom ladder and fit, the pan round the torus, the cell under a point and where
// a cell is drawn, and the picture drawn from it, against cell-by-cell references.
#include "ByteWorld.h"
#include "SweepPath.h"
#include "SweepThreads.h"
#include "ViewDrawing.h"
#include "WorldDrawing.h"
#include "WorldFixtures.h"
#include "WorldView.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t Black = 0xFF000000u;

// A byte world of random cells, with its cells kept as Load takes them.
struct RandomByteWorld {
    WorldSize size;
    std::vector<std::uint8_t> rgb;
    ByteWorld world;

    explicit RandomByteWorld(WorldSize s, std::uint32_t seed = 1)
        : size(s), rgb(3 * static_cast<std::size_t>(CellsOf(s))), world(s) {
        std::mt19937 rng(seed);
        for (std::uint8_t& v : rgb)
            v = static_cast<std::uint8_t>(rng());
        EXPECT_TRUE(world.Load(size, rgb, false));
    }
    int Channel(int c, int x, int y) const {
        return rgb[3 * (static_cast<std::size_t>(y) * size.Width + x) + c];
    }
    std::uint32_t Pixel(int x, int y) const {
        return Black | Channel(0, x, y) << 16 | Channel(1, x, y) << 8 | Channel(2, x, y);
    }
};

std::uint32_t PixelOf(const QImage& image, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x];
}

QImage Drawn(const WorldView& view, const ByteWorld& world, SweepThreads* threads = nullptr) {
    QImage image;
    EXPECT_TRUE(DrawView(view, world, image, threads));
    return image;
}

// ---- The zoom ladder and the fit

struct FitCase {
    WorldSize world;
    int fitZoom;
    ViewRect frame; // where the fitted world lies in the 800 x 800 area
};

class ViewFit : public testing::TestWithParam<FitCase> {};

TEST_P(ViewFit, OpensAtTheLargestZoomThatFitsCentredWithBlackAround) {
    const FitCase& c = GetParam();
    const WorldView view(c.world);
    EXPECT_EQ(view.Zoom(), c.fitZoom);
    EXPECT_EQ(view.FitZoom(), c.fitZoom);
    const ViewRect& f = c.frame;
    // The frame's corners show the world's corners; just outside them is black.
    EXPECT_EQ(view.CellAt({f.Left, f.Top}), (ViewCell{0, 0}));
    const int block = view.CellsPerPixel();
    EXPECT_EQ(view.CellAt({f.Left + f.Width - 1, f.Top + f.Height - 1}),
              (ViewCell{(f.Width - 1) * block / view.PixelsPerCell(),
                        (f.Height - 1) * block / view.PixelsPerCell()}));
    if (f.Left > 0) {
        EXPECT_EQ(view.CellAt({f.Left - 1, f.Top}), std::nullopt);
        EXPECT_EQ(view.CellAt({f.Left + f.Width, f.Top}), std::nullopt);
    }
    if (f.Top > 0) {
        EXPECT_EQ(view.CellAt({f.Left, f.Top - 1}), std::nullopt);
        EXPECT_EQ(view.CellAt({f.Left, f.Top + f.Height}), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ViewFit,
    testing::Values(FitCase{{200, 200}, 2, {0, 0, 800, 800}}, FitCase{{4096, 4096}, -3, {144, 144, 512, 512}},
                    FitCase{{1920, 1080}, -2, {160, 265, 480, 270}}, FitCase{{8, 8}, 5, {272, 272, 256, 256}},
                    FitCase{{9, 13}, 5, {256, 192, 288, 416}},
                    // 501 x 301 pixels: the last block of each row and column wraps to the world's start
                    FitCase{{1001, 601}, -1, {149, 249, 501, 301}}),
    [](const testing::TestParamInfo<FitCase>& info) {
        return std::to_string(info.param.world.Width) + "x" + std::to_string(info.param.world.Height);
    });

TEST(View, ZoomsInStepsOfTwoFromOneSixtyFourthToThirtyTwo) {
    WorldView view({200, 200});
    std::vector<std::string> ladder;
    while (view.ZoomOut())
        ;
    EXPECT_EQ(view.Zoom(), MinViewZoom);
    EXPECT_EQ(view.CellsPerPixel(), 64);
    do
        ladder.push_back(ZoomText(view.Zoom()));
    while (view.ZoomIn());
    EXPECT_EQ(view.Zoom(), MaxViewZoom);
    EXPECT_EQ(view.PixelsPerCell(), 32);
    EXPECT_EQ(ladder, (std::vector<std::string>{"1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4",
                                                "8", "16", "32"}));
    const WorldView before = view;
    EXPECT_FALSE(view.SetZoom(MaxViewZoom + 1, {3, 4}));
    EXPECT_FALSE(view.SetZoom(MinViewZoom - 1, {3, 4}));
    EXPECT_EQ(view, before);
}

TEST(View, AnAreaOfAnotherSizeFitsItsOwnWay) {
    // Full screen: 1920 x 1080 fits a 1920 x 1080 screen one to one.
    EXPECT_EQ(WorldView::FitZoomOf({1920, 1080}, 1920, 1080), 0);
    EXPECT_EQ(WorldView::FitZoomOf({200, 200}, 1920, 1080), 2);
    // Where nothing fits, the least zoom, the world's centre at the area's centre.
    const WorldView tiny({16384, 64}, 100, 100);
    EXPECT_EQ(tiny.Zoom(), MinViewZoom);
    EXPECT_EQ(tiny.CellAt({50, 49}), (ViewCell{8192, 0})); // its height a pixel, in a frame
    EXPECT_EQ(tiny.CellAt({50, 50}), std::nullopt);
    EXPECT_THROW(WorldView({7, 200}), std::invalid_argument);
}

TEST(View, AnotherAreaKeepsTheZoomAndThePointAtItsCentre) {
    WorldView view({1920, 1080});
    view.ZoomIn();
    view.PanBy(37, -11);
    const auto centre = view.CellAt(view.Centre());
    view.SetArea(1920, 1080);
    EXPECT_EQ(view.Zoom(), -1);
    EXPECT_EQ(view.CellAt(view.Centre()), centre);
}

// ---- Zoom about a point, pan round the torus

TEST(View, ZoomKeepsTheCellUnderThePointAndInThenOutReturnsToTheSamePlace) {
    struct Case {
        WorldSize world;
        int panX, panY;
        ViewPoint at;
    };
    const Case cases[] = {{{200, 200}, 0, 0, {400, 400}},      {{200, 200}, 3, -5, {13, 790}},
                          {{1920, 1080}, 123, 45, {401, 399}}, {{4096, 4096}, -7, 1, {0, 0}},
                          {{9, 13}, 17, 29, {300, 300}},       {{37, 23}, 1, 2, {799, 1}}};
    for (const Case& c : cases) {
        WorldView view(c.world);
        view.PanBy(c.panX, c.panY);
        for (int zoom = MinViewZoom; zoom <= MaxViewZoom; ++zoom) {
            SCOPED_TRACE(std::to_string(c.world.Width) + "x" + std::to_string(c.world.Height) + " at " +
                         ZoomText(zoom));
            view.SetZoom(zoom, c.at);
            const WorldView here = view;
            const auto cell = view.CellAt(c.at);
            for (const bool in : {true, false}) {
                if (!(in ? view.ZoomIn(c.at) : view.ZoomOut(c.at)))
                    continue;
                // Where the point stays in the world's frame it shows the same cell.
                const auto after = view.CellAt(c.at);
                if (cell && after) {
                    EXPECT_EQ(after, cell);
                }
                EXPECT_TRUE(in ? view.ZoomOut(c.at) : view.ZoomIn(c.at));
                EXPECT_EQ(view, here);
            }
        }
    }
}

TEST(View, ZoomCommandsKeepThePointAtTheCentreAndFitReturnsToTheOpening) {
    WorldView view({1920, 1080});
    const WorldView opened = view;
    view.PanBy(-250, 31);
    const auto centre = view.CellAt(view.Centre());
    ASSERT_TRUE(centre);
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(view.ZoomIn());
        EXPECT_EQ(view.CellAt(view.Centre()), centre);
    }
    ASSERT_TRUE(view.SetZoom(0, view.Centre())); // One Pixel a Cell
    EXPECT_EQ(view.CellAt(view.Centre()), centre);
    view.Fit();
    EXPECT_EQ(view, opened);
}

TEST(View, DraggingByAWorldsExtentShowsTheSamePicture) {
    const RandomByteWorld w({37, 23});
    for (const int zoom : {-2, 0, 2, 5}) {
        SCOPED_TRACE(ZoomText(zoom));
        WorldView view(w.size);
        view.SetZoom(zoom, {100, 200});
        view.PanBy(5, 9);
        const QImage before = Drawn(view, w.world);
        if (zoom >= 0) {
            view.PanBy(w.size.Width * view.PixelsPerCell(), 0);
            EXPECT_EQ(Drawn(view, w.world), before);
            view.PanBy(0, -w.size.Height * view.PixelsPerCell());
            EXPECT_EQ(Drawn(view, w.world), before);
        } else {
            // A pixel a block: a drag of a world's width of pixels is `block` worlds' widths of cells.
            view.PanBy(w.size.Width, -w.size.Height);
            EXPECT_EQ(Drawn(view, w.world), before);
            view.PanBy(1, 0);
            EXPECT_NE(Drawn(view, w.world), before);
        }
    }
}

TEST(View, DraggingASmallWorldShowsItsOtherSide) {
    // The whole area's world: the columns it pushes off the right come back on the left.
    WorldView view({200, 200});
    view.PanBy(4, 8);
    EXPECT_EQ(view.CellAt({0, 0}), (ViewCell{199, 198}));
    EXPECT_EQ(view.CellAt({4, 8}), (ViewCell{0, 0}));
    // A world in a frame: the frame stays, the world rolls round inside it.
    WorldView small({9, 13});
    small.PanBy(32, -64);
    EXPECT_EQ(small.CellAt({256, 192}), (ViewCell{8, 2}));
    EXPECT_EQ(small.CellAt({255, 192}), std::nullopt);
    EXPECT_EQ(small.CellAt({256 + 288, 192}), std::nullopt);
    // Zoomed out past the fit it tiles the area: the same cells a world's extent apart.
    small.SetZoom(1, small.Centre());
    EXPECT_EQ(small.CellAt({0, 0}), small.CellAt({18, 26}));
    EXPECT_EQ(small.CellAt({0, 0}), small.CellAt({18 * 44, 26 * 30}));
    // Zoomed in past the area, an axis the world still fits stays framed: 1920 x 1080 at 1/2 is
    // 960 x 540, tiled across and framed down.
    WorldView wide({1920, 1080});
    wide.ZoomIn();
    EXPECT_NE(wide.CellAt({0, 400}), std::nullopt);
    EXPECT_EQ(wide.CellAt({400, 129}), std::nullopt);
    EXPECT_NE(wide.CellAt({400, 130}), std::nullopt);
    EXPECT_NE(wide.CellAt({400, 669}), std::nullopt);
    EXPECT_EQ(wide.CellAt({400, 670}), std::nullopt);
}

// ---- The drawing against the cells

struct ViewCase {
    WorldSize world;
    int zoom;
    int panX, panY;
    int areaWidth, areaHeight;
};

void PrintTo(const ViewCase& c, std::ostream* os) {
    *os << c.world.Width << " x " << c.world.Height << " at " << ZoomText(c.zoom) << " dragged by " << c.panX
        << ", " << c.panY << " in " << c.areaWidth << " x " << c.areaHeight;
}

std::string ViewCaseName(const testing::TestParamInfo<ViewCase>& info) {
    const ViewCase& c = info.param;
    std::string zoom = ZoomText(c.zoom);
    for (char& ch : zoom)
        ch = ch == '/' ? 'd' : ch;
    return std::to_string(c.world.Width) + "x" + std::to_string(c.world.Height) + "_at_" + zoom + "_pan" +
           std::to_string(info.index);
}

WorldView ViewOf(const ViewCase& c) {
    WorldView view(c.world, c.areaWidth, c.areaHeight);
    EXPECT_TRUE(view.SetZoom(c.zoom, view.Centre()));
    view.PanBy(c.panX, c.panY);
    return view;
}

class ViewBlocks : public testing::TestWithParam<ViewCase> {};

// Below one pixel a cell each pixel is its block's mean, channel by channel, halves up, the block
// taken round the torus: summed here cell by cell.
TEST_P(ViewBlocks, EachPixelIsTheMeanOfItsBlockRoundTheTorus) {
    const ViewCase& c = GetParam();
    const RandomByteWorld w(c.world, 3);
    const WorldView view = ViewOf(c);
    const QImage image = Drawn(view, w.world);
    const int block = view.CellsPerPixel();
    ASSERT_GT(block, 1);
    int shown = 0;
    for (int py = 0; py < c.areaHeight; ++py)
        for (int px = 0; px < c.areaWidth; ++px) {
            const auto cell = view.CellAt({px, py});
            std::uint32_t expected = Black;
            if (cell) {
                ++shown;
                for (int ch = 0; ch < 3; ++ch) {
                    int sum = 0;
                    for (int j = 0; j < block; ++j)
                        for (int i = 0; i < block; ++i)
                            sum +=
                                w.Channel(ch, (cell->X + i) % c.world.Width, (cell->Y + j) % c.world.Height);
                    const int n = block * block;
                    const int mean = sum / n + (2 * (sum % n) >= n ? 1 : 0);
                    expected |= static_cast<std::uint32_t>(mean) << (16 - 8 * ch);
                }
            }
            ASSERT_EQ(PixelOf(image, px, py), expected) << "pixel " << px << ", " << py;
        }
    EXPECT_GT(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(Zooms, ViewBlocks,
                         testing::Values(ViewCase{{37, 23}, -1, 3, 5, 200, 150},
                                         ViewCase{{37, 23}, -2, -7, 11, 200, 150},
                                         ViewCase{{1001, 601}, -1, 0, 0, 800, 800}, // fitted, framed
                                         ViewCase{{1001, 601}, -1, 251, -77, 800, 800},
                                         ViewCase{{1001, 601}, -2, 13, 2, 300, 200}, // fitted there
                                         ViewCase{{1001, 601}, -3, 5, 9, 200, 100},
                                         ViewCase{{1001, 601}, -4, -3, 1, 100, 60},
                                         ViewCase{{1001, 601}, -5, 2, -2, 60, 40},
                                         ViewCase{{9, 13}, -6, 1, 2, 40, 30}, // blocks of many laps
                                         ViewCase{{130, 70}, -6, 0, 1, 30, 20}),
                         ViewCaseName);

TEST(ViewBlocks, HalvesRoundUp) {
    // Cells alternating v and v + 1 down each column: every 2 x 2 block's mean is v + 1/2.
    for (const int v : {0, 127, 254}) {
        const WorldSize size{16, 16};
        std::vector<std::uint8_t> rgb(3 * 16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[3 * (y * 16 + x) + c] = static_cast<std::uint8_t>(c == 1 ? 9 : v + (y % 2));
        ByteWorld world(size);
        ASSERT_TRUE(world.Load(size, rgb, false));
        WorldView view(size, 8, 8);
        view.SetZoom(-1, {0, 0});
        const QImage image = Drawn(view, world);
        const auto up = static_cast<std::uint32_t>(v + 1);
        EXPECT_EQ(PixelOf(image, 3, 5), Black | up << 16 | 9u << 8 | up) << v;
    }
}

class ViewCells : public testing::TestWithParam<ViewCase> {};

// From one pixel a cell up a pixel is its cell's colour, and the cell's rect is where it is drawn.
TEST_P(ViewCells, EachPixelIsTheColourOfTheCellUnderIt) {
    const ViewCase& c = GetParam();
    const RandomByteWorld w(c.world, 5);
    const WorldView view = ViewOf(c);
    const QImage image = Drawn(view, w.world);
    for (int py = 0; py < c.areaHeight; ++py)
        for (int px = 0; px < c.areaWidth; ++px) {
            const auto cell = view.CellAt({px, py});
            ASSERT_EQ(PixelOf(image, px, py), cell ? w.Pixel(cell->X, cell->Y) : Black)
                << "pixel " << px << ", " << py;
        }
    // The inverse: the rect of the cell under a point holds the point, and shows that cell throughout.
    for (const ViewPoint p :
         {ViewPoint{0, 0}, ViewPoint{c.areaWidth / 2, c.areaHeight / 3},
          ViewPoint{c.areaWidth - 1, c.areaHeight - 1}, ViewPoint{17, c.areaHeight - 2}}) {
        const auto cell = view.CellAt(p);
        if (!cell)
            continue;
        const ViewRect r = view.CellRect(*cell, p);
        EXPECT_EQ(r.Width, view.PixelsPerCell());
        EXPECT_EQ(r.Height, view.PixelsPerCell());
        EXPECT_TRUE(p.X >= r.Left && p.X < r.Left + r.Width && p.Y >= r.Top && p.Y < r.Top + r.Height);
        for (int y = std::max(0, r.Top); y < std::min(c.areaHeight, r.Top + r.Height); ++y)
            for (int x = std::max(0, r.Left); x < std::min(c.areaWidth, r.Left + r.Width); ++x)
                ASSERT_EQ(view.CellAt({x, y}), cell);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, ViewCells,
    testing::Values(ViewCase{{37, 23}, 0, 3, 5, 200, 150}, ViewCase{{37, 23}, 2, -300, 11, 200, 150},
                    ViewCase{{9, 13}, 5, 0, 0, 800, 800}, // fitted, framed
                    ViewCase{{9, 13}, 5, 40, -13, 800, 800}, ViewCase{{1920, 1080}, 0, 71, 12, 320, 240},
                    ViewCase{{1920, 1080}, 3, -5, 3, 320, 240}, ViewCase{{200, 200}, 4, 2, 1, 800, 800}),
    ViewCaseName);

TEST(View, ACellsRectIsFoundForAnyCellAtEveryZoom) {
    const WorldSize size{37, 23};
    WorldView view(size, 300, 200);
    view.PanBy(11, -4);
    for (int zoom = MinViewZoom; zoom <= MaxViewZoom; ++zoom) {
        view.SetZoom(zoom, {150, 100});
        for (const ViewCell cell : {ViewCell{0, 0}, ViewCell{36, 22}, ViewCell{18, 7}}) {
            const ViewRect r = view.CellRect(cell, {150, 100});
            // Its first pixel shows the cell, or below zoom 0 the block that holds it.
            const auto shown = view.CellAt({r.Left, r.Top});
            if (!shown)
                continue; // off the area
            const int block = view.CellsPerPixel();
            const int dx = ((cell.X - shown->X) % size.Width + size.Width) % size.Width;
            const int dy = ((cell.Y - shown->Y) % size.Height + size.Height) % size.Height;
            EXPECT_TRUE(dx < block && dy < block) << ZoomText(zoom) << " cell " << cell.X << ", " << cell.Y;
        }
    }
}

TEST(View, TheFittedWorldOf200IsDrawWorldsBackBufferByteForByte) {
    auto world = NewWorld();
    FillRandom(*world, 11);
    // Values past a byte: both draw their low byte.
    world->CurrentRed[PlaneIndex(3, 4)] = 0x1FF;
    world->CurrentBlue[PlaneIndex(199, 0)] = -1;
    TBitmap buffer;
    buffer.SetHeight(800);
    buffer.SetWidth(800);
    DrawWorld(*world, buffer);
    const WorldView view;
    ASSERT_EQ(view.Zoom(), 2);
    QImage image;
    ASSERT_TRUE(DrawView(view, *world, image));
    ASSERT_EQ(image.format(), buffer.Image().format());
    ASSERT_EQ(image.size(), buffer.Image().size());
    for (int y = 0; y < 800; ++y)
        ASSERT_EQ(std::memcmp(image.constScanLine(y), buffer.Image().constScanLine(y), 800 * 4), 0)
            << "row " << y;
    // The byte world of the same cells gives the same picture.
    ByteWorld bytes;
    world->CurrentRed[PlaneIndex(3, 4)] = 0xFF;
    world->CurrentBlue[PlaneIndex(199, 0)] = 0xFF;
    DrawWorld(*world, buffer);
    world->NextRed = world->CurrentRed;
    world->NextGreen = world->CurrentGreen;
    world->NextBlue = world->CurrentBlue;
    bytes.Take(*world);
    EXPECT_EQ(Drawn(view, bytes), buffer.Image());
    // And at every zoom and place the window's world and its bytes draw alike.
    WorldView moved;
    moved.PanBy(-77, 5);
    for (int zoom = MinViewZoom; zoom <= MaxViewZoom; ++zoom) {
        moved.SetZoom(zoom, {123, 456});
        ASSERT_TRUE(DrawView(moved, *world, image));
        EXPECT_EQ(image, Drawn(moved, bytes)) << ZoomText(zoom);
    }
}

TEST(View, AKeptPictureIsTheFreshDrawingWhateverCameBefore) {
    // The black a drawing leaves is kept only while the next one's is the same: through the fit, a drag
    // in the frame, zooms into and out of the frame, another area and a tiled world it must still match.
    const RandomByteWorld a({1001, 601}, 21), b({1001, 601}, 22);
    ViewImage kept;
    WorldView view(a.size);
    int step = 0;
    auto same = [&](const ByteWorld& world) {
        SCOPED_TRACE("step " + std::to_string(step++));
        ASSERT_TRUE(DrawView(view, world, kept));
        EXPECT_EQ(kept.Image(), Drawn(view, world));
    };
    same(a.world);
    same(b.world); // the next generation, the same black
    view.PanBy(100, -40);
    same(a.world);
    view.ZoomIn();
    same(a.world); // tiled across, framed down
    view.ZoomOut();
    view.ZoomOut();
    same(b.world); // tiled, no black
    view.Fit();
    same(b.world);
    view.SetArea(640, 360);
    same(a.world);
    view.SetZoom(3, {17, 17});
    same(a.world);
    view.SetWorld({37, 23});
    const RandomByteWorld small({37, 23});
    same(small.world);
    auto world = NewWorld();
    FillRandom(*world, 5);
    view.SetWorld({200, 200});
    ASSERT_TRUE(DrawView(view, *world, kept));
    QImage fresh;
    ASSERT_TRUE(DrawView(view, *world, fresh));
    EXPECT_EQ(kept.Image(), fresh);
}

TEST(View, AWorldOfAnotherSizeIsNotDrawn) {
    const RandomByteWorld w({37, 23});
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(0xFF123456u);
    const QImage before = image.copy();
    EXPECT_FALSE(DrawView(WorldView({23, 37}), w.world, image));
    EXPECT_EQ(image, before);
}

TEST(View, EveryVectorPathDrawsTheSamePicture) {
    const RandomByteWorld w({1001, 601}, 13);
    const SweepPath active = ActiveSweepPath();
    std::vector<QImage> baseline;
    for (const SweepPath path : {SweepPath::Baseline, SweepPath::Avx2, SweepPath::Avx512}) {
        if (!ForceSweepPath(path))
            continue;
        int made = 0;
        for (int zoom = MinViewZoom; zoom < 0; ++zoom)
            for (const int pan : {0, 3, 250}) {
                WorldView view(w.size, 640, 480);
                view.SetZoom(zoom, {pan, 2 * pan});
                view.PanBy(pan, -pan);
                const QImage image = Drawn(view, w.world);
                if (path == SweepPath::Baseline)
                    baseline.push_back(image);
                else
                    EXPECT_EQ(image, baseline[made]) << SweepPathName(path) << " at " << ZoomText(zoom);
                ++made;
            }
    }
    ForceSweepPath(active);
}

TEST(ViewThreads, AnyNumberOfThreadsDrawsTheSamePicture) {
    const RandomByteWorld w({333, 251}, 9);
    for (int zoom = MinViewZoom; zoom <= MaxViewZoom; ++zoom) {
        WorldView view(w.size, 640, 480);
        view.SetZoom(zoom, {17, 400});
        view.PanBy(-123, 45);
        const QImage alone = Drawn(view, w.world);
        for (const int bands : {2, 3, 7}) {
            SweepThreads threads(bands);
            EXPECT_EQ(Drawn(view, w.world, &threads), alone)
                << ZoomText(zoom) << " on " << bands << " threads";
        }
    }
}

} // namespace
