// SPDX-License-Identifier: MIT
#include "SurveyMapCommand.h"

#include "Console.h"
#include "Exception.h"
#include "ExitStatus.h"
#include "OwnInputs.h"
#include "SurveyFile.h"
#include "SurveyMap.h"
#include "TempFile.h"
#include "WholeNumber.h"
#include "WorldPng.h"

#include <QFile>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

const char* const SurveyMapHelp =
    R"(Usage: chromata-run survey-map SURVEY.csv --x AXIS --y AXIS [--where AXIS=VALUE,...] [--scale S] -o MAP.png
Draws a map of a survey (chromata-run survey) over two of its axes: one square per (x, y) pair of the
runs that match --where, x to the right and y upwards, each value in ascending order (rules: the built-in
ones, then the rule files in the survey's order).

      --x AXIS              the axis along the map's width: rule, red, green or blue
      --y AXIS              the axis along its height
      --where AXIS=VALUE,...  only the runs with these values; every axis but x and y must then have
                            one value among them; a rule file by its name in the survey: rule=swirl.crule
      --scale S             pixels a square, 2..32 (default 4, or more for a small slice, so that the
                            map's longer side is at least 480 pixels)
  -o, --output MAP.png      the map, written whole
  -h, --help                this help
      --version             the version

A square is black for a run that turns black, the mean colour of its last world for one that stands
still, a hue by the logarithm of its period with a white mark for a cycle, and the mean colour with a
dark mark for a run still open after N generations; light grey crossed by both diagonals where the file
has no such run (a pattern no run's square has). The title names the fixed values, N, --fit and the
world's size; every value has a tick label where labels fit, rule files' names read upwards. The PNG's text
holds the survey's description and the window's command for the slice's runs
("chromata --rule R --divisors RED,GREEN,BLUE [--fit] PICTURE", the varying axes in capitals; R a rule
file's name when the slice's rule is one; PICTURE the picture as the survey was given it). Without its
sidecar (SURVEY.csv.json) the map shows what the rows hold, the survey's description unknown.
Exit status: 0 on success, 1 when a file cannot be read or written, 2 for bad usage.
)";

std::optional<QString> ParseSurveyMapOptions(const QStringList& arguments, TSurveyMapOptions& options,
                                             bool& help) {
    help = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto value = [&](QString& into) -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return MissingValue(a);
            if (!into.isEmpty() && &into != &options.where)
                return QStringLiteral("%1 given more than once")
                    .arg(a == QLatin1String("-o") ? QStringLiteral("--output") : a);
            into = into.isEmpty() ? arguments[++i] : into + u',' + arguments[++i];
            return std::nullopt;
        };
        std::optional<QString> error;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
            return std::nullopt;
        } else if (a == QLatin1String("--x")) {
            error = value(options.x);
        } else if (a == QLatin1String("--y")) {
            error = value(options.y);
        } else if (a == QLatin1String("--where")) {
            error = value(options.where);
        } else if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            error = value(options.output);
        } else if (a == QLatin1String("--scale")) {
            QString text;
            error = value(text);
            const TNumber scale =
                ReadWholeNumber(text, TNumberSyntax::Loose, MinSurveyMapScale, MaxSurveyMapScale);
            options.scale = static_cast<int>(scale.value);
            if (!error && !scale.Ok())
                error = QStringLiteral("--scale must be a whole number %1..%2, not \"%3\"")
                            .arg(MinSurveyMapScale)
                            .arg(MaxSurveyMapScale)
                            .arg(text);
        } else if (a.startsWith(u'-') && a.size() > 1) {
            error = UnknownOption(a);
        } else if (options.survey.isEmpty()) {
            options.survey = a;
        } else {
            error = QStringLiteral("one survey at a time; \"%1\" is a second").arg(a);
        }
        if (error)
            return error;
    }
    if (options.survey.isEmpty())
        return QStringLiteral("no survey file given");
    if (options.x.isEmpty() || options.y.isEmpty())
        return QStringLiteral("give both --x and --y");
    if (options.output.isEmpty())
        return QStringLiteral("give the map's file with -o MAP.png");
    return std::nullopt;
}

namespace {

void SayMap(const QString& line) {
    std::fprintf(stderr, "chromata-run survey-map: %s\n", line.toLocal8Bit().constData());
}

int UsageError(const QString& reason) {
    SayMap(reason);
    std::fputs("Try \"chromata-run survey-map --help\" for the options.\n", stderr);
    return ExitBadUsage;
}

} // namespace

int SurveyMapMain(const QStringList& arguments, char** argv) {
    TSurveyMapOptions options;
    bool help = false;
    if (const std::optional<QString> error = ParseSurveyMapOptions(arguments.mid(2), options, help))
        return UsageError(*error);
    if (help) {
        std::fputs(SurveyMapHelp, stdout);
        return ExitSuccess;
    }
    std::vector<TSurveyWhere> where;
    TAxis x{}, y{};
    try {
        x = SurveyAxisNamed(options.x.toStdString(), "--x");
        y = SurveyAxisNamed(options.y.toStdString(), "--y");
        if (!options.where.isEmpty())
            where = ParseSurveyWhere(options.where.toStdString());
    } catch (const ESurveyUsage& e) {
        return UsageError(QString::fromStdString(e.what()));
    }

    // The labels need fonts, not a display, as the atlas's.
    QuietToolkit();
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    try {
        // Refused before the survey is read: neither a device nor the survey itself is replaced by a map.
        CheckTarget(options.output);
        const QString sidecar = QString::fromStdString(SidecarPath(options.survey.toStdString()));
        RefuseOwnInputs({options.output}, {{options.survey, QStringLiteral("the survey")},
                                           {sidecar, QStringLiteral("the survey's sidecar")}});
        // A CSV whose sidecar is gone still maps what its rows hold; a sidecar that is there must read.
        struct stat status {};
        const bool alone = ::lstat(QFile::encodeName(sidecar).constData(), &status) != 0 && errno == ENOENT;
        const TSurveyFile survey = alone ? ReadSurveyRowsAlone(options.survey.toStdString())
                                         : ReadSurveyFile(options.survey.toStdString());
        if (alone)
            SayMap(QStringLiteral("%1 is missing: the survey's description is unknown, and the map shows "
                                  "what the rows of %2 hold")
                       .arg(sidecar, options.survey));
        // Rule files are named as the survey names them: known only now.
        const std::vector<std::string>& files = survey.Description.Axes[0].Files;
        if (!options.where.isEmpty())
            where = ParseSurveyWhere(options.where.toStdString(), &files);
        const TSurveySlice slice = SliceSurvey(survey.Rows, x, y, where, files);
        const int scale = options.scale > 0 ? options.scale : SurveyMapScaleFor(slice);
        SavePng(DrawSurveyMap(slice, survey.Description, scale), SurveyMapTexts(slice, survey.Description),
                options.output);
        return ExitSuccess;
    } catch (const ESurveyUsage& e) {
        return UsageError(QString::fromStdString(e.what()));
    } catch (...) {
        SayMap(QString::fromStdString(FailureMessage(std::current_exception())));
        return ExitStatusOf(std::current_exception());
    }
}
