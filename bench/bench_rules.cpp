// SPDX-License-Identifier: MIT
// Custom rules: the built-in rules written in the language (CustomStep/0..3, to set against Step/0..3
// of the same run), a rule of eight offset reads (CustomStep/Offsets, against Step/0), rule 0 on a
// byte world of 1920 x 1080 on one thread (BigCustomStep/1920x1080, in cells a second, against
// CustomStep/0's 40,000 cells a step), and compiling the largest rule the language takes.
#include "Bitmap.h"
#include "BytePlanes.h"
#include "CustomStep.h"
#include "Generation.h"
#include "Neighbours.h"
#include "RuleLanguage.h"
#include "SourcePicture.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string Sample(int rule) {
    std::ifstream in(CHROMATA_SOURCE_DIR "/samples/rules/rule" + std::to_string(rule) + ".crule");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// As Step does: a world that keeps evolving from the sample picture, its next planes cleared.
void CustomStep(benchmark::State& state, const std::string& text) {
    const RuleCompilation compiled = CompileRule(text);
    if (!compiled.Rule) {
        state.SkipWithError(compiled.Error ? compiled.Error->Text().c_str() : "no rule");
        return;
    }
    TBitmap picture;
    picture.LoadFromFile(CHROMATA_SOURCE_DIR "/samples/colour-wheel.bmp");
    auto w = std::make_unique<TWorld>();
    LoadWorldFromBitmap(picture, *w);
    ClearNextPlanes(*w);
    w->Rule = RuleChoice::Custom(compiled.Rule);
    for (auto _ : state) {
        StepGeneration(*w);
        benchmark::ClobberMemory();
    }
}

// A byte world of random values that keeps evolving: each step the next planes become the current
// ones and their columns' copies of the first and last rows are refreshed, as the world's owner does.
void BigCustomStep(benchmark::State& state, int width, int height) {
    const RuleCompilation compiled = CompileRule(Sample(0));
    if (!compiled.Rule) {
        state.SkipWithError(compiled.Error ? compiled.Error->Text().c_str() : "no rule");
        return;
    }
    const int stride = height + 2;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(stride);
    std::array<std::vector<std::uint8_t>, 3> current, next;
    std::mt19937 rng(7);
    for (std::size_t c = 0; c < 3; ++c) {
        current[c].resize(size);
        next[c].resize(size);
        for (std::uint8_t& v : current[c])
            v = static_cast<std::uint8_t>(rng());
    }
    const auto refresh = [&](std::vector<std::uint8_t>& plane) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* column =
                plane.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(stride);
            column[0] = column[height];
            column[height + 1] = column[1];
        }
    };
    for (std::vector<std::uint8_t>& plane : current)
        refresh(plane);
    const std::int32_t divisors[3] = {180, 185, 190};
    for (auto _ : state) {
        const BytePlanes planes{{current[0].data(), current[1].data(), current[2].data()},
                                {next[0].data(), next[1].data(), next[2].data()},
                                width,
                                height,
                                stride};
        StepCustomBytes(planes, *compiled.Rule, divisors, false, 0, width);
        for (std::size_t c = 0; c < 3; ++c) {
            refresh(next[c]);
            std::swap(current[c], next[c]);
        }
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = benchmark::Counter(static_cast<double>(width) * height,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

const std::string Offsets = "name: Offsets\n"
                            "red += (red(-1, -1) + red(1, 1) + red(-3, 0) + red(3, 0)) / 32\n"
                            "green += (red(0, -2) + red(0, 2) + red(2, -3) + red(-2, 3)) / 64\n";

// A rule of exactly MaxRuleOperations operations, of every kind (an offset read is one).
std::string LargestRule() {
    struct Step {
        const char* text;
        int operations;
    };
    const Step steps[] = {{" + green", 1},      {" * 3", 1}, {" / dr", 1},
                          {" - red(1, -1)", 2}, {" % 7", 1}, {" < blue", 1}};
    std::string e = "sum_red";
    int operations = 0;
    for (int k = 0; operations < MaxRuleOperations; ++k) {
        if (k % 40 == 39) {
            e = "max(" + e + ", y)";
            ++operations;
            continue;
        }
        const Step& s = steps[k % 6];
        if (operations + s.operations > MaxRuleOperations)
            break;
        e += s.text;
        operations += s.operations;
    }
    return "red += " + e + "\n";
}

void RuleCompile(benchmark::State& state) {
    const std::string text = LargestRule();
    for (auto _ : state) {
        RuleCompilation c = CompileRule(text);
        benchmark::DoNotOptimize(c);
        if (!c.Rule)
            state.SkipWithError(c.Error->Text().c_str());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

} // namespace

BENCHMARK_CAPTURE(CustomStep, 0, Sample(0))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CustomStep, 1, Sample(1))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CustomStep, 2, Sample(2))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CustomStep, 3, Sample(3))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CustomStep, Offsets, Offsets)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BigCustomStep, 1920x1080, 1920, 1080)->Unit(benchmark::kMillisecond);
BENCHMARK(RuleCompile)->Unit(benchmark::kMillisecond);
