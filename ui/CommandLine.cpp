// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "Divisors.h"
#include "RandomPicture.h"
#include "RuleOption.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// Turns the program's arguments into start-up settings, or into an exit code once help, the
// version or an error has been printed. ReadCommandLine declares the options, builds the usage
// text, parses, and answers help and version before it judges anything else. The remaining checks
// yield at most one error text, and ReadWorldSettings fills the result only when the picture and
// seed checks have passed. An error discards whatever was filled in so far, so the caller gets
// either complete settings or an exit code.
void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// "0, 1, 2 or 3": every built-in rule's number.
QString BuiltInRuleNumbers() {
    QString numbers = QStringLiteral("0");
    // The separator looks one rule ahead: with a count of 4, rules 1 and 2 follow a comma and rule
    // 3, the last, follows " or ". A count of 1 leaves just "0".
    for (int rule = 1; rule < BuiltInRuleCount; ++rule)
        numbers += (rule + 1 < BuiltInRuleCount ? QStringLiteral(", ") : QStringLiteral(" or ")) +
                   QString::number(rule);
    return numbers;
}

// Reads --rule (a rule file read and compiled), --divisors and --fit into `line`; the reason when a
// value is wrong, else empty. `status` becomes 1 for a rule file that cannot be read.
QString ReadWorldSettings(const QCommandLineParser& parser, const QCommandLineOption& rule,
                          const QCommandLineOption& divisors, const QCommandLineOption& fit,
                          TCommandLine& line, int& status) {
    // The first wrong value ends the reading, so a bad rule is reported before the divisors are
    // looked at. When --rule is repeated, the parser's value() gives the last one.
    if (parser.isSet(rule)) {
        // Numbers are decimal digits alone here (no sign, no spaces), as for --divisors.
        const QString text = parser.value(rule);
        const TRuleValueRead read = ReadRuleValue(text, TNumberSyntax::BareDigits);
        if (read.value.IsFile()) {
            try {
                line.rule = RuleChoiceOf(read.value);
            } catch (const ERuleFileError& e) {
                // `status` keeps the caller's 2 here, so the usage is printed after this reason.
                return QString::fromStdString(e.Message());
            } catch (const EPlatformError& e) {
                // This becomes the exit code and also makes ReadCommandLine leave out the usage.
                status = 1;
                return QString::fromStdString(e.Message());
            }
        } else {
            // Both texts go into one arg() call, so a "%2" typed by the user is shown as typed and
            // not taken for a placeholder.
            if (!read.Ok())
                return QStringLiteral("--rule '%1': the rule is %2, or a rule file FILE.crule.")
                    .arg(text, BuiltInRuleNumbers());
            line.rule = RuleChoice::BuiltIn(read.value.number);
        }
    }
    if (parser.isSet(divisors)) {
        const QString text = parser.value(divisors);
        const TDivisorsRead read = ReadDivisors(text, TNumberSyntax::BareDigits);
        if (!read.Ok())
            return QStringLiteral("--divisors '%1': give RED,GREEN,BLUE, three whole numbers from 1 to 200.")
                .arg(text);
        // Stored only after the check, so an absent option leaves `divisors` without a value,
        // which is what SetsTheWorld tests.
        line.divisors = read.values;
    }
    line.fit = parser.isSet(fit);
    return {};
}

} // namespace

TCommandLine ReadCommandLine(const QStringList& arguments, bool toolkitOptionsRemoved) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Chromata runs a colour cellular automaton over the pixels of a picture: its top-left 200 x 200\n"
        "pixels (or the whole picture, fitted) become a world of red, green and blue cells that wraps at\n"
        "its edges. Choose a rule and three divisors, then step or run it and watch the colours evolve."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    const QCommandLineOption rule(
        QStringLiteral("rule"),
        QStringLiteral("Starts with rule R (0 to %1) chosen in the rule list, or with the rule file R "
                       "(FILE.crule, as the Rule Editor saves it) applied.")
            .arg(BuiltInRuleCount - 1),
        QStringLiteral("R"));
    const QCommandLineOption divisors(
        QStringLiteral("divisors"),
        QStringLiteral("Starts with the red, green and blue divisors (each 1 to 200) set on the track bars."),
        QStringLiteral("RED,GREEN,BLUE"));
    const QCommandLineOption fit(QStringLiteral("fit"),
                                 QStringLiteral("Opens the picture fitted whole, as \"Fit Whole Picture\" "
                                                "does; with --rule or --divisors and no --fit, its top-left "
                                                "200 x 200 pixels. Not remembered."));
    const QCommandLineOption random(
        QStringLiteral("random"),
        QStringLiteral("Starts from the random world of seed S (0 to 18446744073709551615), as \"New Random "
                       "World With Seed...\" does, instead of a picture."),
        QStringLiteral("S"));
    // The help lists the options in the order they are added here, and all must be added before
    // helpText() and parse() are called.
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(rule);
    parser.addOption(divisors);
    parser.addOption(fit);
    const QCommandLineOption size(
        QStringLiteral("size"),
        QStringLiteral(
            "Opens the world at W x H cells (8 to 16384 a side, at most 67108864 cells), or at the "
            "picture's own size with \"picture\", as \"World Size...\" does. Not remembered."),
        QStringLiteral("WxH|picture"));
    parser.addOption(random);
    parser.addOption(size);
    parser.addPositionalArgument(
        QStringLiteral("picture"),
        QStringLiteral("The picture to open at start-up: BMP, PNG, JPEG, GIF, WebP, TIFF, PBM/PGM/PPM or any "
                       "other type the installed image readers know."),
        QStringLiteral("[picture]"));

    // Started as /usr/bin/chromata, the program is called "chromata" in the usage and in messages;
    // an empty list gets the same name.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("chromata") : QFileInfo(arguments.first()).fileName();
    // The usage line names the program by its bare name (it becomes the manual page's), whatever path
    // started it; the toolkit writes the path, or a placeholder before an application object exists.
    QString usage = parser.helpText();
    const QString named = QCoreApplication::instance() ? QCoreApplication::arguments().value(0)
                                                       : QStringLiteral("<executable_name>");
    // Only the first occurrence is replaced, the one in the usage line. Without the empty check,
    // indexOf would find an empty name at 0 and the program's name would be inserted before the
    // whole text.
    if (const qsizetype at = usage.indexOf(named); !named.isEmpty() && at >= 0)
        usage.replace(at, named.size(), program);

    // Unlike process(), parse() neither prints nor exits, so this function decides what is shown
    // and hands the exit code back.
    const bool parsed = parser.parse(arguments);
    // Help wins over mistakes that still parse, such as two pictures. An unknown option makes the
    // parse fail, and then --help beside it is not answered here.
    if (parsed && parser.isSet(help)) {
        Print(stdout, usage);
        return {0, {}, {}};
    }
    if (parsed && parser.isSet(version)) {
        // The version macro is joined to its neighbours by the compiler, so it must be a string
        // literal.
        Print(stdout, program + QStringLiteral(" " CHROMATA_VERSION "\n"));
        return {0, {}, {}};
    }
    // Until the toolkit has taken its own options (such as -platform) out, an unknown option may be one of
    // them; where there is no display it could not start anyway, and the usage helps more than its abort.
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    // This result has neither exit code nor settings, even when the arguments were valid: the
    // settings come from a call with `toolkitOptionsRemoved` true.
    if (!toolkitOptionsRemoved && !noDisplay)
        return {};
    const QStringList pictures = parser.positionalArguments();
    const QStringList seeds = parsed ? parser.values(random) : QStringList();
    // Empty for no seed, a repeated one and an unreadable one alike; the checks below tell these
    // apart by the size of `seeds`.
    const std::optional<std::uint64_t> seed = seeds.size() == 1 ? ReadSeed(seeds.first()) : std::nullopt;
    int status = 2;
    TCommandLine line{std::nullopt, pictures.value(0)};
    line.randomSeed = seed;
    // The first condition that holds gives the message: "--random 5 a.png b.png" is told about the
    // two pictures, not about mixing a picture with a seed. ReadWorldSettings stands last because
    // it may read a rule file and writes to `line` and `status`.
    QString error =
        !parsed ? parser.errorText()
        : pictures.size() > 1
            ? QStringLiteral("Only one picture can be opened; %1 were given.").arg(pictures.size())
        : seeds.size() > 1 ? QStringLiteral("--random can be given only once.")
        : !seeds.isEmpty() && !seed
            ? QStringLiteral("The seed must be a whole number from 0 to 18446744073709551615, not \"%1\".")
                  .arg(seeds.first())
        : seed && !pictures.isEmpty() ? QStringLiteral("Either a picture or --random, not both.")
                                      : ReadWorldSettings(parser, rule, divisors, fit, line, status);
    if (error.isEmpty() && parser.isSet(size)) {
        const QStringList sizes = parser.values(size);
        const TWorldSizeRead read = ReadWorldSize(sizes.last());
        // With a single --size the first and last values are the same text, so the fault quotes
        // the value that was read.
        error = sizes.size() > 1 ? QStringLiteral("--size can be given only once.")
                                 : WorldSizeFault(read, sizes.first());
        // A random world has no picture whose size could be taken.
        if (error.isEmpty() && read.picture && seed)
            error = QStringLiteral("--size picture needs a PICTURE, not --random");
        line.size = read;
    }
    // This must follow ReadWorldSettings, which fills what SetsTheWorld looks at. It also refuses
    // "--random 5 --fit": the seed is accepted, but `fit` is set and the picture is empty.
    if (error.isEmpty() && line.SetsTheWorld() && line.picture.isEmpty())
        error = QStringLiteral("--rule, --divisors and --fit need a picture to open.");
    if (!error.isEmpty()) {
        // A file that cannot be read is no misuse: its reason alone.
        Print(stderr, program + QStringLiteral(": ") + error + QStringLiteral("\n") +
                          (status == 2 ? QStringLiteral("\n") + usage : QString()));
        // A fresh result, so a rule or divisors read before the error do not reach the caller.
        return {status, {}, {}};
    }
    return line;
}
