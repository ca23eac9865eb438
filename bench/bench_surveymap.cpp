// SPDX-License-Identifier: MIT
// The map of a 200 x 200 slice from its file, as `chromata-run survey-map` makes it: read and check the
// survey, pick the slice, draw, write the PNG. It is meant to open well within a second.
#include "SurveyMap.h"
#include "WorldPng.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <fstream>

namespace {

void SurveyMap(benchmark::State& state) {
    QTemporaryDir dir;
    TSurveyDescription d;
    d.Picture = "0123456789abcdef";
    d.Generations = 1000;
    d.Axes = {ParseSurveyAxis(TAxis::Rule, "2"), ParseSurveyAxis(TAxis::Red, "1:200"),
              ParseSurveyAxis(TAxis::Green, "1:200"), ParseSurveyAxis(TAxis::Blue, "190")};
    const std::string csv = dir.filePath("survey.csv").toStdString();
    {
        // Every class in turn, so each kind of square is drawn.
        const char* const ends[] = {
            ",black,3,1,0.000,0.000,0.000,0.0000,1\n", ",still,5,1,120.250,80.500,10.125,0.0000,25\n",
            ",cycle,7,64,90.000,91.000,92.000,0.2500,300\n", ",open,,,130.000,20.000,200.000,0.0125,4000\n"};
        std::ofstream out(csv);
        out << SurveyCsvHeader << '\n';
        for (std::int64_t run = 0; run < d.Runs(); ++run) {
            const RuleSettings s = d.SettingsOf(run);
            out << run << ',' << s.Rule.Number() << ',' << s.DivisorRed << ',' << s.DivisorGreen << ','
                << s.DivisorBlue << ends[(run * 7 / 3) % 4];
        }
        std::ofstream(SidecarPath(csv)) << SidecarJson(d);
    }
    const QString map = dir.filePath("map.png");
    for (auto _ : state) {
        const TSurveyFile survey = ReadSurveyFile(csv);
        const TSurveySlice slice = SliceSurvey(survey.Rows, TAxis::Red, TAxis::Green, {});
        SavePng(DrawSurveyMap(slice, survey.Description, DefaultSurveyMapScale),
                SurveyMapTexts(slice, survey.Description), map);
    }
    state.counters["runs_per_s"] =
        benchmark::Counter(double(d.Runs()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(SurveyMap)->Name("SurveyMap/200x200")->Unit(benchmark::kMillisecond);
