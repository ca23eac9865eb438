// SPDX-License-Identifier: MIT
// chromata-run: the automaton without a window (see RunOptions.cpp for the options), or one of its
// subcommands (Subcommands.cpp). Exit status as ExitStatus.h says.
#include "Atlas.h"
#include "Console.h"
#include "Exception.h"
#include "ExitStatus.h"
#include "FrameSink.h"
#include "PictureFailure.h"
#include "Progress.h"
#include "RandomPicture.h"
#include "Run.h"
#include "RunOptions.h"
#include "SizedRun.h"
#include "Subcommands.h"
#include "TempFile.h"
#include "TempFileRegistry.h"
#include "WorldPng.h"

#include <QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

int Run(const TRunOptions& o) {
    if (IsSizedRun(o))
        return RunSized(o);
    TBitmap picture;
    auto world = std::make_unique<TWorld>();
    try {
        if (o.randomSeed)
            MakeRandomPicture(picture, *o.randomSeed);
        else
            OpenRunPicture(picture, o.picture, o.fit);
        ResetRun(*world, picture, o.rule.rule, o.divisors);
    } catch (const EPlatformError& e) {
        Say(RunPictureFailure(o.picture, e));
        return ExitFileFailure;
    }

    const bool bar = TProgress::WantedOnStderr(o.quiet);
    try {
        if (!o.atlas.isEmpty()) {
            WriteAtlas(o,
                       [&](int jobs, TProgress& progress) { return MakeAtlas(o, *world, jobs, &progress); });
            return ExitSuccess;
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
        return ExitSuccess;
    } catch (...) {
        // Whatever it was (a file that cannot be written, no memory, a thread that cannot start): the
        // atlas's threads have ended by now, and the run fails with the reason.
        Say(QString::fromStdString(FailureMessage(std::current_exception())));
        return ExitStatusOf(std::current_exception());
    }
}

} // namespace

int main(int argc, char** argv) {
    // Ctrl+C, a kill or a closed terminal removes the temporary files being written.
    RemoveTemporaryFilesOnSignals();
    // Read before the application object, which would take Qt's own options (-platform, ...) out of them.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const TSubcommand* subcommand = FindSubcommand(arguments.value(1))) {
        // Every subcommand tells the version as the runner does; its help, asked for too, comes first.
        const QStringList options = arguments.mid(2);
        if (options.contains(QStringLiteral("--version")) && !options.contains(QStringLiteral("--help")) &&
            !options.contains(QStringLiteral("-h"))) {
            std::puts("chromata-run " CHROMATA_VERSION);
            return ExitSuccess;
        }
        return subcommand->entry(arguments, argv);
    }
    const TParsedCommandLine parsed = ParseCommandLine(arguments);
    switch (parsed.kind) {
    case TParsedCommandLine::TKind::Help:
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        return ExitSuccess;
    case TParsedCommandLine::TKind::Version:
        std::puts("chromata-run " CHROMATA_VERSION);
        return ExitSuccess;
    case TParsedCommandLine::TKind::UsageError:
        Say(parsed.text);
        std::fprintf(stderr, "%s\nTry \"chromata-run --help\" for the options.\n", UsageLine);
        return ExitBadUsage;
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
        return ExitStatusOf(std::current_exception());
    }
}
