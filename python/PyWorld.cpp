// SPDX-License-Identifier: MIT
#include "PyWorld.h"

#include "Bitmap.h"
#include "CellsImage.h"
#include "CycleDetector.h"
#include "Exception.h"
#include "History.h"
#include "PictureFailure.h"
#include "PicturePixels.h"
#include "RandomPicture.h"
#include "RunStart.h"
#include "SizedStart.h"
#include "WorldPng.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The runner's 200 x 200 start: the picture in a TWorld as the window's reset leaves it, in Load's order.
std::vector<std::uint8_t> CellsOfBitmap(const TBitmap& picture) {
    auto world = std::make_unique<TWorld>();
    // Runs the built-in rule 0 with the divisors a new TPyWorld also starts with; only the cells
    // leave this function, so the constructor's Reset sets rule and divisors again.
    ResetRun(*world, picture, RuleChoice::BuiltIn(0), {180, 185, 190});
    ByteWorld bytes;
    bytes.Take(*world);
    std::vector<std::uint8_t> rgb(std::size_t{3} * CellCount);
    bytes.ReadOut(rgb);
    return rgb;
}

// The pictures chromata-run writes are made under its offscreen screen, of 96 dots an inch, which they
// record; without an application object Qt would record 100.
QImage AsTheRunnerDraws(QImage image) {
    // 96 * 100 / 2.54 is 3779.5, rounded to 3780 dots a metre.
    const int dotsPerMeter = qRound(96 * 100 / 2.54);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

// An explicit (200, 200) counts as the window's size too, but the picture's own size does not,
// even where that picture turns out to be 200 x 200.
bool IsWindowSize(const TPySize& size) {
    return !size.ownSize && size.size == WorldSize{};
}

} // namespace

TSizedSource PySizedSource(const QString& path, bool fit, const TPySize& size) {
    TSizedSource source{path, std::nullopt, fit, size.ownSize, size.size};
    // The hints name Python's keyword arguments, since a refused picture's message reaches a
    // Python caller.
    source.smallerHint = QStringLiteral("use fit=True or size=\"picture\"");
    source.ownSizeHint = QStringLiteral("use fit=True with size=(W, H)");
    return source;
}

TPyWorld::TPyWorld(WorldSize size, std::vector<std::uint8_t> rgb, std::optional<QString> source, int threads)
    : world_(size), start_(std::move(rgb)), source_(std::move(source)), threads_(threads) {
    // Reset comes last because it loads `start_` into `world_` and applies `rule_` and
    // `divisors_`, which must all be initialised by then.
    world_.SetThreads(threads_);
    Reset();
}

std::unique_ptr<TPyWorld> TPyWorld::Open(const QString& path, const TPySize& size, bool fit, int threads) {
    WorldSize cells;
    std::vector<std::uint8_t> rgb;
    try {
        // In this branch `cells` keeps its default, the window's size; the other branch hands it
        // to SizedStart along with the source.
        if (IsWindowSize(size)) {
            TBitmap picture;
            OpenRunPicture(picture, path, fit);
            rgb = CellsOfBitmap(picture);
        } else {
            rgb = SizedStart(PySizedSource(path, fit, size), cells);
        }
    } catch (const EPlatformError& e) {
        // The failure is worded again by the function that matches the branch taken; exceptions of
        // other types pass through unchanged.
        throw EPlatformError(
            (IsWindowSize(size) ? RunPictureFailure(path, e) : PictureFailure(path, e)).toStdString());
    }
    return std::make_unique<TPyWorld>(cells, std::move(rgb), path, threads);
}

std::unique_ptr<TPyWorld> TPyWorld::Random(std::uint64_t seed, const TPySize& size, int threads) {
    WorldSize cells = size.size;
    std::vector<std::uint8_t> rgb;
    if (IsWindowSize(size)) {
        TBitmap picture;
        MakeRandomPicture(picture, seed);
        rgb = CellsOfBitmap(picture);
    } else {
        rgb = SizedRandomWorld(seed, cells);
    }
    return std::make_unique<TPyWorld>(cells, std::move(rgb), RandomSource(seed), threads);
}

// Shared by the live world and Run's scratch world, so a replay uses the same rule and divisors as
// the run it checks.
void TPyWorld::Apply(ByteWorld& world) const {
    world.SetRule(rule_, divisors_[0], divisors_[1], divisors_[2]);
}

void TPyWorld::SetRule(const RuleChoice& rule) {
    rule_ = rule;
    Apply(world_);
}

void TPyWorld::SetDivisors(const std::array<int, 3>& divisors) {
    static const char* const names[] = {"red", "green", "blue"};
    // All three are checked before any is stored, so a refused call leaves the old divisors in
    // place: (180, 0, 190) throws for green and changes nothing.
    for (int c = 0; c < 3; ++c)
        if (divisors[c] < 1 || divisors[c] > 200)
            throw std::invalid_argument(std::string("the ") + names[c] + " divisor must be 1..200, not " +
                                        std::to_string(divisors[c]));
    divisors_ = divisors;
    Apply(world_);
}

void TPyWorld::Step(std::int64_t n) {
    if (n < 0)
        throw std::invalid_argument("n must be a whole number from 0 to " +
                                    std::to_string(std::numeric_limits<std::int64_t>::max()) + ", not " +
                                    std::to_string(n));
    // Written as a subtraction because generation_ + n could overflow; generation_ is never
    // negative, so the difference is always valid. Checking before the loop means a refused call
    // takes no step at all.
    if (n > std::numeric_limits<std::int64_t>::max() - generation_)
        throw std::invalid_argument("the generation would pass " +
                                    std::to_string(std::numeric_limits<std::int64_t>::max()));
    for (std::int64_t i = 0; i < n; ++i)
        StepOnce();
}

std::uint64_t TPyWorld::StepOnce() {
    // Run calls this directly, without Step's check of the whole count, so the limit is tested for
    // each generation as well.
    if (generation_ == std::numeric_limits<std::int64_t>::max())
        throw std::invalid_argument("the generation would pass " +
                                    std::to_string(std::numeric_limits<std::int64_t>::max()));
    const std::uint64_t hash = world_.Step();
    ++generation_;
    atReset_ = false;
    return hash;
}

void TPyWorld::Reset() {
    // The `true` loads the cells with the planes as a reset leaves them, which is the state
    // atReset_ records until the next step.
    world_.Load(world_.Size(), start_, true);
    Apply(world_);
    generation_ = 0;
    atReset_ = true;
}

void TPyWorld::ReadOut(std::span<std::uint8_t> rgb) const {
    world_.ReadOut(rgb);
}

std::vector<std::uint8_t> TPyWorld::Cells() const {
    std::vector<std::uint8_t> rgb(std::size_t{3} * static_cast<std::size_t>(CellsOf(world_.Size())));
    world_.ReadOut(rgb);
    return rgb;
}

void TPyWorld::Save(const QString& path, int scale) const {
    if (scale < 1 || scale > MaxScale)
        throw std::invalid_argument("scale must be 1..8, not " + std::to_string(scale));
    const WorldSize size = world_.Size();
    const QString picture = source_.value_or(QString());
    // The PNG's texts get the source's file name without its directory, and an empty name when
    // there is no source.
    TWorldPngInfo info{rule_,        divisors_[0], divisors_[1],
                       divisors_[2], generation_,  QFileInfo(picture).fileName()};
    if (size == WorldSize{}) {
        // The runner's 200 x 200 world is a TWorld, drawn by the display's own drawing.
        auto world = std::make_unique<TWorld>();
        world_.Give(*world);
        SavePng(AsTheRunnerDraws(WorldImage(*world, scale)), WorldPngTexts(info), path);
        return;
    }
    // The window's size needs no such check: at the largest scale, 8, it gives 1600 x 1600 pixels.
    if (CellsOf(size) * scale * scale > MaxSizedPixels)
        throw std::invalid_argument(TooManyPixels(size, scale, QStringLiteral("scale")).toStdString());
    SavePng(AsTheRunnerDraws(CellsImage(Cells(), size, scale)), WorldPngTexts(info), path);
}

QByteArray TPyWorld::Png(int scale) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // PNG is lossless, so the quality affects how hard the data is compressed and not the pixels.
    writer.setQuality(80);
    if (!writer.write(CellsImage(Cells(), world_.Size(), scale)))
        throw EPlatformError(writer.errorString().toStdString());
    return bytes;
}

TPyRunClass TPyWorld::Run(std::int64_t n, bool untilCycle) {
    if (n < 0)
        Step(n); // refused with Step's words
    // The worlds the detector compares are recomputed from the world the run starts from.
    const std::vector<std::uint8_t> first = Cells();
    // Taken before the first StepOnce, which sets atReset_ to false; a replay has to load the
    // cells in the same state or its steps could differ from the run's.
    const bool firstCleared = atReset_;
    const std::int64_t from = generation_;
    std::unique_ptr<ByteWorld> scratch;
    std::vector<std::uint8_t> a, b;
    const auto worldAt = [&](std::int64_t g, std::vector<std::uint8_t>& into) {
        // The live world already holds this generation, so its cells are copied without a replay.
        if (g == generation_) {
            into = Cells();
            return;
        }
        if (!scratch) {
            scratch = std::make_unique<ByteWorld>(world_.Size());
            scratch->SetThreads(threads_);
        }
        // Every replay starts over from the run's first cells and takes g - from steps: with from
        // = 10, generation 14 costs four. The scratch world is made at the first replay and then
        // reused.
        scratch->Load(world_.Size(), first, firstCleared);
        Apply(*scratch);
        for (std::int64_t i = from; i < g; ++i)
            scratch->Step();
        into.resize(first.size());
        scratch->ReadOut(into);
    };
    // Lets the detector settle whether two generations are equal by comparing their bytes, where
    // it is otherwise given only hashes.
    CycleDetector detector([&](std::int64_t earlier, std::int64_t later) {
        worldAt(earlier, a);
        worldAt(later, b);
        return std::optional<bool>(a == b);
    });
    const RuleSettings settings{rule_, divisors_[0], divisors_[1], divisors_[2]};
    TPyRunClass found;
    bool known = false;
    // Once the class is known, a run without `untilCycle` still steps on to n generations, but the
    // detector is no longer fed. If n is 0 or no cycle is found, the result stays "open" with
    // since and period 0.
    for (std::int64_t i = 0; i < n && !(known && untilCycle); ++i) {
        const std::uint64_t hash = StepOnce();
        if (known)
            continue;
        detector.Observe(generation_, hash, false, settings);
        const CycleState& cycle = detector.State();
        if (cycle.Kind == CycleKind::None)
            continue;
        known = true;
        found.since = cycle.Since;
        found.period = cycle.Period;
        if (cycle.Kind == CycleKind::Repeats) {
            found.name = "cycle";
        } else {
            // Any other kind of cycle is split by the colour sums: a total of 0 means every cell
            // is black.
            const WorldMeasure m = world_.Measure();
            found.name = m.SumRed + m.SumGreen + m.SumBlue == 0 ? "black" : "still";
        }
    }
    return found;
}
