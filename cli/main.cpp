// SPDX-License-Identifier: MIT
// chromata-run: the automaton without a window (see RunOptions.cpp for the options). Exit status 0 on
// success, 1 when a file cannot be read or written, 2 for bad usage.
#include "Atlas.h"
#include "Exception.h"
#include "FrameSink.h"
#include "Progress.h"
#include "RandomPicture.h"
#include "Run.h"
#include "RunOptions.h"
#include "SurveyCommand.h"
#include "SurveyMapCommand.h"
#include "SurveyOptions.h"
#include "TempFile.h"
#include "TempFileRegistry.h"
#include "WorldPng.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

void Say(const QString& line) {
    std::fprintf(stderr, "chromata-run: %s\n", line.toLocal8Bit().constData());
}

// A picture that cannot be opened: the window's message, naming the file when the message does not.
QString ReadError(const QString& fileName, const EPlatformError& e) {
    const QString message = QString::fromStdString(e.Message());
    if (message.contains(u'"' + fileName + u'"'))
        return message;
    return QStringLiteral("Cannot read \"%1\": %2").arg(fileName, message);
}

int Run(const TRunOptions& o) {
    TBitmap picture;
    auto world = std::make_unique<TWorld>();
    try {
        if (o.randomSeed)
            MakeRandomPicture(picture, *o.randomSeed);
        else
            OpenRunPicture(picture, o.picture, o.fit);
        ResetRun(*world, picture, o.rule.rule, o.divisors);
    } catch (const EPlatformError& e) {
        Say(ReadError(o.picture, e));
        return 1;
    }

    const bool bar = TProgress::WantedOnStderr(o.quiet);
    try {
        if (!o.atlas.isEmpty()) {
            const int jobs =
                o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            const TAtlasLayout layout(o);
            TProgress progress(std::int64_t{layout.Tiles()} * o.generations, "generations", bar);
            const QImage atlas = MakeAtlas(o, *world, jobs, &progress);
            progress.Finish();
            SavePng(atlas, AtlasTexts(o), o.atlas);
            return 0;
        }
        const TWorldPngInfo info = WorldPngInfo(*world, 0, o.picture);
        TSinks sinks;
        if (!o.frames.isEmpty())
            sinks.Add(std::make_unique<TPngFrames>(o.frames, o.scale, info));
        if (!o.video.isEmpty())
            sinks.Add(OpenVideoSink(o.video, o.scale));
        TProgress progress(o.generations, "generations", bar);
        RunGenerations(*world, o.generations, o.every, sinks.Empty() ? nullptr : &sinks, &progress);
        sinks.Finish();
        progress.Finish();
        if (!o.output.isEmpty())
            SaveWorldPng(*world, WorldPngInfo(*world, o.generations, o.picture), o.scale, o.output);
        return 0;
    } catch (...) {
        // Whatever it was (a file that cannot be written, no memory, a thread that cannot start): the
        // atlas's threads have ended by now, and the run fails with the reason.
        Say(QString::fromStdString(FailureMessage(std::current_exception())));
    }
    return 1;
}

void QuietToolkit() {
    // Never a window: the atlas's labels need fonts, not a display, so this runs over SSH and in CI.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // stderr carries the runner's own one-line messages and the progress bar; the toolkit's notes
    // (such as the missing XDG_RUNTIME_DIR of a bare SSH session) are not for the user of a batch tool.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "chromata-run: %s\n", message.toLocal8Bit().constData());
    });
}

// The subcommands "survey" and "survey-merge".
int Survey(const QStringList& arguments, char** argv) {
    const TParsedSurvey parsed = ParseSurveyCommandLine(arguments);
    switch (parsed.kind) {
    case TParsedSurvey::TKind::Help:
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        return 0;
    case TParsedSurvey::TKind::UsageError:
        Say(parsed.text);
        std::fprintf(stderr, "%s\nTry \"chromata-run survey --help\" for the options.\n", SurveyUsageLine);
        return 2;
    case TParsedSurvey::TKind::BadFile:
        Say(parsed.text);
        return parsed.exitStatus;
    case TParsedSurvey::TKind::Merge:
    case TParsedSurvey::TKind::Survey:
        break;
    }
    // The files a survey or a merge writes, checked before any run: none replaces a device or a pipe.
    const bool merge = parsed.kind == TParsedSurvey::TKind::Merge;
    const QString& output = merge ? parsed.merge.output : parsed.survey.output;
    QStringList written{output, output + QStringLiteral(".json")};
    if (!merge)
        written.append(output + QStringLiteral(".part"));
    try {
        for (const QString& file : written)
            CheckTarget(file);
    } catch (const EPlatformError& e) {
        Say(QString::fromStdString(e.Message()));
        return 1;
    }
    if (merge)
        return MergeSurveys(parsed.merge, Say);
    QuietToolkit();
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    return RunSurvey(parsed.survey, Say);
}

} // namespace

int main(int argc, char** argv) {
    // Ctrl+C, a kill or a closed terminal removes the temporary files being written.
    RemoveTemporaryFilesOnSignals();
    // Read before the application object, which would take Qt's own options (-platform, ...) out of them.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.size() > 1 && arguments[1] == QLatin1String("survey-map"))
        return SurveyMapMain(argv, arguments);
    if (arguments.value(1) == QStringLiteral("survey") ||
        arguments.value(1) == QStringLiteral("survey-merge"))
        return Survey(arguments, argv);
    const TParsedCommandLine parsed = ParseCommandLine(arguments);
    switch (parsed.kind) {
    case TParsedCommandLine::TKind::Help:
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        return 0;
    case TParsedCommandLine::TKind::Version:
        std::puts("chromata-run " CHROMATA_VERSION);
        return 0;
    case TParsedCommandLine::TKind::UsageError:
        Say(parsed.text);
        std::fprintf(stderr, "%s\nTry \"chromata-run --help\" for the options.\n", UsageLine);
        return 2;
    case TParsedCommandLine::TKind::BadFile:
        Say(parsed.text);
        return parsed.exitStatus;
    case TParsedCommandLine::TKind::Run:
        break;
    }

    QuietToolkit();
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    try {
        return Run(parsed.options);
    } catch (...) { // from before the run's own catch, such as the picture's open
        Say(QString::fromStdString(FailureMessage(std::current_exception())));
        return 1;
    }
}
