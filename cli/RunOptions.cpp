// SPDX-License-Identifier: MIT
#include "RunOptions.h"

#include "AxisValues.h"
#include "Divisors.h"
#include "Exception.h"
#include "ExitStatus.h"
#include "FrameSink.h"
#include "H264Writer.h"
#include "RandomPicture.h"
#include "RuleOption.h"
#include "Subcommands.h"
#include "TempFile.h"
#include "WorldSizeValue.h"

#include <QCommandLineParser>

#include <limits>

namespace {

// Laid out by hand: the parser's own help would show the one-letter long options --x and --y as -x, -y.
// %1: the subcommands' names, their list (Subcommands.cpp) following; %2: the last built-in rule.
// The second usage line starts as GNU's do ("  or:"), so help2man puts both in the manual's SYNOPSIS.
constexpr const char* HelpText = R"(Usage: chromata-run [options] PICTURE
  or:  chromata-run %1 ...
Runs Chromata's automaton without a window: the window's Open of PICTURE followed by N Steps, written
as PNG pictures, or a parameter atlas of many such runs.

  -r, --rule N            rule 0..%2 (default 0), or a rule file FILE.crule
  -d, --divisors R,G,B    divisors 1..200 (default 180,185,190)
  -n, --generations N     generations after the reset, 0..9223372036854775807 (default 100)
      --random S          start from the random world of seed S, 0..18446744073709551615, as the
                          window's "New Random World With Seed..." (instead of PICTURE)
      --fit               fit the whole picture into the world, as the window's "Fit Whole Picture"
      --size WxH          a world of W x H cells, 8..16384 a side and at most 67108864 cells
                          (default 200x200): the picture's top-left W x H pixels, or with --fit the
                          picture scaled to cover it; "picture" for the picture's own size; with
                          --atlas, the size of every tile
  -o, --output FILE.png   the world after the last generation
      --scale K           pixels per cell for every picture and video written, 1..8 (default 1)
      --frames DIR        one PNG per written generation: DIR/gen-000000.png, gen-000010.png, ...
      --video FILE.mp4    one video frame per written generation (the window's encoder, 30 fps);
                          a frame of odd width or height gets a black column or row at its end
      --every K           write generations 0, K, 2K, ... up to N (default 1)
      --atlas FILE.png    a parameter atlas (below) instead of a single run
      --x AXIS=VALUES     atlas columns; AXIS is rule, red, green or blue;
      --y AXIS=VALUES     VALUES is a list "1,5,9" or a range "20:200:20" (first:last:step);
                          a rule list may name rule files: "rule=swirl.crule,0,1"
  -j, --jobs N            threads for an atlas, or for each step of a --size run (default: every core)
  -q, --quiet             no progress bar
  -h, --help              this help
      --version           the version

An atlas has one tile per combination of the --x and --y values (the other parameters from -r and -d),
each the world after N generations, with the axis names and values along its top and left edges.
Exit status: 0 on success, 1 when a file cannot be read or written, 2 for bad usage.

)";

// Why an option is refused; caught once, in ParseCommandLine.
[[noreturn]] void Refuse(const QString& message) {
    // Leaves Read before it returns, so on bad usage the result's options keep their defaults and
    // only the message comes back.
    throw EUsageError{message};
}

// A number the shared reader refused, in the runner's words: `what` names it. Where a rule file could
// have been meant (`ruleFiles`), a word that is no number may be a file's name without its suffix.
[[noreturn]] void RefuseNumber(TNumber::TFault fault, const QString& text, const QString& what, int low,
                               int high, bool ruleFiles = false) {
    // The texts go in with one arg call, which fills the markers in a single pass: a "%3" inside
    // the typed text stays as typed.
    if (fault == TNumber::TFault::NotANumber)
        Refuse(QStringLiteral("%1 must be a whole number, not \"%2\"%3")
                   .arg(what, text,
                        ruleFiles ? QStringLiteral(" (a rule file's name ends in \"%1\")").arg(RuleFileSuffix)
                                  : QString()));
    // Any other fault is told as a range one: --scale 9 gives "--scale must be 1..8, not 9".
    Refuse(QStringLiteral("%1 must be %2..%3, not %4").arg(what).arg(low).arg(high).arg(text.trimmed()));
}

int Integer(const QString& text, const QString& what, int low, int high) {
    const TNumber n = ReadWholeNumber(text, TNumberSyntax::Loose, low, high);
    if (!n.Ok())
        RefuseNumber(n.fault, text, what, low, high);
    // Both bounds are ints, so a value accepted within them survives the cast.
    return static_cast<int>(n.value);
}

// A count of generations: ASCII digits only (no sign, no exponent), 0..2^63 - 1, so that "-5", "+5",
// "1e3", "12abc", "" and a number past the largest are refused alike, with the one message that says
// what is wanted.
std::int64_t Generations(const QString& text) {
    const TNumber n =
        ReadWholeNumber(text, TNumberSyntax::Digits, 0, std::numeric_limits<std::int64_t>::max());
    if (!n.Ok())
        Refuse(QStringLiteral("-n (--generations) must be a whole number from 0 to %1, not \"%2\"")
                   .arg(std::numeric_limits<std::int64_t>::max())
                   .arg(text));
    return n.value;
}

// A rule value's rule, its file read and compiled, with the file's name as given (spaces around it
// aside) to label it.
TNamedRule NamedRuleOf(const TRuleValue& value) {
    return {RuleChoiceOf(value), value.IsFile() ? value.file.trimmed() : QString()};
}

// A rule: a built-in rule's number, or a rule file, read and compiled here so a bad one stops the run
// before it starts.
TNamedRule Rule(const QString& text, const QString& what) {
    // A word such as "swirl", neither a number nor named like a rule file, is refused below with
    // the hint about the suffix.
    const TRuleValueRead read = ReadRuleValue(text, TNumberSyntax::Loose);
    if (!read.Ok())
        RefuseNumber(read.fault, text, what, RuleRange.low, RuleRange.high, true);
    // A rule file that cannot be read or compiled throws EPlatformError from here, not
    // EUsageError, so ParseCommandLine reports it as BadFile with an exit status of its own.
    return NamedRuleOf(read.value);
}

// "AXIS=VALUES": a list "1,5,9" or a range "first:last:step" (the step 1 when left out).
TAtlasAxis ParseAxis(const QString& option, const QString& text) {
    // The first "=" splits the text, so a rule file's name may hold another one: "rule=a=b.crule"
    // is the axis "rule" with the values "a=b.crule".
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        Refuse(QStringLiteral("--%1 must be AXIS=VALUES (AXIS rule, red, green or blue), not \"%2\"")
                   .arg(option, text));
    // Spaces around the name and the values are dropped: "red = 1,5" is the axis "red" with the
    // text "1,5". An empty name, as in "=1,5", is refused as an unknown axis.
    const QString name = text.left(equals).trimmed();
    const std::optional<TAxis> kind = AxisNamed(name.toStdString());
    if (!kind)
        Refuse(
            QStringLiteral("--%1: the axis must be rule, red, green or blue, not \"%2\"").arg(option, name));
    // The text is kept beside the parsed values because the messages below quote it. The values
    // and rules start empty and are filled by the loop.
    TAtlasAxis axis{*kind, {}, text.mid(equals + 1).trimmed(), {}};
    // The result carries both the values read and the fault that ended the reading, so the fault
    // is looked at only after the loop.
    const TAxisValues read = ReadAxisValues(*kind, axis.text, TValuesSyntax::Loose);
    // Each rule file before a fault is read first, in order: the first fault of the list is the one told.
    for (const TRuleValue& value : read.values) {
        // On the rule axis both vectors grow together, so one index finds a rule and its number in
        // each; on a divisor axis the rules stay empty.
        axis.values.push_back(value.number);
        if (*kind == TAxis::Rule)
            axis.rules.push_back(NamedRuleOf(value));
    }
    const TAxisRange range = AxisRange(*kind);
    // Refuse and RefuseNumber do not return, so their cases need no break and only None reaches
    // the return. A new fault needs a case here, or a partly read axis would be taken as whole.
    switch (read.fault) {
    case TAxisValues::TFault::None:
        break;
    case TAxisValues::TFault::RangeShape:
        Refuse(QStringLiteral("--%1: a range is first:last:step, not \"%2\"").arg(option, axis.text));
    case TAxisValues::TFault::Backwards:
        Refuse(
            QStringLiteral("--%1: a range must not end before it starts, not \"%2\"").arg(option, axis.text));
    case TAxisValues::TFault::Empty:
    case TAxisValues::TFault::EmptyItem:
        Refuse(
            QStringLiteral("--%1: a list is values separated by commas, not \"%2\"").arg(option, axis.text));
    // Names the one item at fault, not the whole list. The hint about rule files is given only on
    // the rule axis, where a file name could have been meant.
    case TAxisValues::TFault::BadValue:
        RefuseNumber(read.number, read.part, QStringLiteral("--%1 %2 value").arg(option, name), range.low,
                     range.high, *kind == TAxis::Rule);
    // The largest step is the number of values in the range: for 1..200 it is 200 - 1 + 1 = 200,
    // which already steps from the first value past the last.
    case TAxisValues::TFault::BadStep:
        RefuseNumber(read.number, read.part, QStringLiteral("--%1 step").arg(option), 1,
                     range.high - range.low + 1);
    }
    return axis;
}

// The value of an option given at most once.
QString Single(const QCommandLineParser& parser, const QString& name) {
    // The short and the long name are one option to the parser, so "-o a.png --output b.png"
    // counts as two values and is refused.
    const QStringList values = parser.values(name);
    if (values.size() > 1)
        Refuse(QStringLiteral("--%1 given more than once").arg(name));
    // An option not given has an empty list, for which value(0) is an empty string. Callers may
    // therefore skip isSet where empty means "not asked for".
    return values.value(0);
}

// Reads the options one by one, then checks how they fit together, since the later checks need the
// earlier fields filled in. An option not given leaves its field at the default of TRunOptions.
// The first fault met is the only one told.
TRunOptions Read(const QCommandLineParser& parser) {
    TRunOptions o;
    const QStringList pictures = parser.positionalArguments();
    if (parser.isSet("random")) {
        if (!pictures.isEmpty())
            Refuse(QStringLiteral("either PICTURE or --random, not both"));
        const QString text = Single(parser, "random");
        o.randomSeed = ReadSeed(text);
        // Tests whether there is a seed, not its value: seed 0 is a valid one.
        if (!o.randomSeed)
            Refuse(QStringLiteral(
                       "--random: the seed must be a whole number 0..18446744073709551615, not \"%1\"")
                       .arg(text));
        o.picture = RandomSource(*o.randomSeed);
    } else {
        if (pictures.isEmpty())
            Refuse(QStringLiteral("no PICTURE given"));
        // A file name with an unquoted space arrives as several words, so the message repeats them
        // all to show how the name was split.
        if (pictures.size() > 1)
            Refuse(
                QStringLiteral("one PICTURE only, not %1: %2").arg(pictures.size()).arg(pictures.join(u' ')));
        o.picture = pictures.front();
    }

    if (parser.isSet("rule"))
        o.rule = Rule(Single(parser, "rule"), QStringLiteral("the rule"));
    if (parser.isSet("divisors")) {
        const QString text = Single(parser, "divisors");
        const TDivisorsRead read = ReadDivisors(text, TNumberSyntax::Loose);
        // This fault concerns the whole text and is told apart first; RefuseNumber below needs a
        // single part and its channel.
        if (read.fault == TDivisorsRead::TFault::NotThree)
            Refuse(QStringLiteral("--divisors must be three values R,G,B, not \"%1\"").arg(text));
        // AxisNames begins with the rule, hence the + 1: channel 0 is "red", channel 2 "blue".
        if (!read.Ok())
            RefuseNumber(read.number, read.part,
                         QStringLiteral("the %1 divisor").arg(AxisNames[std::size_t(read.channel) + 1]),
                         DivisorRange.low, DivisorRange.high);
        o.divisors = read.values;
    }
    if (parser.isSet("generations"))
        o.generations = Generations(Single(parser, "generations"));
    o.fit = parser.isSet("fit");
    o.output = Single(parser, "output");
    // The scale has to be read before --size, whose pixel checks multiply by it.
    if (parser.isSet("scale"))
        o.scale = Integer(Single(parser, "scale"), QStringLiteral("--scale"), 1, 8);
    o.frames = Single(parser, "frames");
    // Also needed before --size, which checks the frame size only when a video is asked for.
    o.video = Single(parser, "video");
    // At least 1, because ContinueRun takes the generation modulo this number and 0 would divide
    // by zero.
    if (parser.isSet("every"))
        o.every = Integer(Single(parser, "every"), QStringLiteral("--every"), 1,
                          std::numeric_limits<std::int32_t>::max());
    o.atlas = Single(parser, "atlas");
    if (parser.isSet("x"))
        o.x = ParseAxis(QStringLiteral("x"), Single(parser, "x"));
    if (parser.isSet("y"))
        o.y = ParseAxis(QStringLiteral("y"), Single(parser, "y"));
    // 0 cannot be typed: it is the default of the field and stands for every core.
    if (parser.isSet("jobs"))
        o.jobs = Integer(Single(parser, "jobs"), QStringLiteral("--jobs"), 1, 256);
    o.quiet = parser.isSet("quiet");
    if (parser.isSet("size")) {
        const QString text = Single(parser, "size");
        const TWorldSizeRead read = ReadWorldSize(text);
        if (!read.Ok())
            Refuse(WorldSizeFault(read, text));
        o.sizePicture = read.picture;
        // A random world has no picture whose own size could be taken.
        if (read.picture && o.randomSeed)
            Refuse(QStringLiteral("--size picture needs a PICTURE, not --random"));
        // Set for "picture" too, so code that uses the size must look at sizePicture first.
        o.size = read.size;
        // Each cell becomes scale x scale pixels: 1000x1000 cells at scale 3 count as 1000000 * 3
        // * 3 = 9000000. With "picture" the size is not known yet, so neither this check nor the
        // next applies.
        if (!read.picture && CellsOf(read.size) * o.scale * o.scale > MaxSizedPixels)
            Refuse(TooManyPixels(read.size, o.scale));
        if (!read.picture && !o.video.isEmpty() && !VideoTakes(read.size, o.scale))
            Refuse(TooLargeForVideo(read.size, o.scale));
    }

    // Single gives an empty string both for --output "" and for no --output at all; isSet tells
    // them apart. Without this check an empty name, often an unset variable in a script, would
    // pass for an option left out.
    for (const char* name : {"output", "frames", "video", "atlas"})
        if (parser.isSet(name) && parser.value(name).isEmpty())
            Refuse(QStringLiteral("--%1 needs a file name").arg(name));
    // An empty atlas name means a single run, and that branch always ends in a refusal or a
    // return. Everything after it deals with an atlas only.
    if (o.atlas.isEmpty()) {
        if (o.x || o.y)
            Refuse(QStringLiteral("--x and --y lay out an atlas: give --atlas FILE.png too"));
        // A run whose result goes nowhere is a mistake in a script, not a success to report.
        if (o.output.isEmpty() && o.frames.isEmpty() && o.video.isEmpty())
            Refuse(QStringLiteral("nothing to write: give -o FILE.png, --frames DIR, --video FILE.mp4 or "
                                  "--atlas FILE.png"));
        return o;
    }
    if (!o.output.isEmpty() || !o.frames.isEmpty() || !o.video.isEmpty())
        Refuse(QStringLiteral("--atlas makes an atlas instead of a single run: leave out --output, --frames "
                              "and --video"));
    // One axis is enough: the atlas then has a single row or a single column.
    if (!o.x && !o.y)
        Refuse(QStringLiteral("--atlas needs --x AXIS=VALUES, --y AXIS=VALUES or both"));
    // Two axes over the same parameter would give each tile two values for it. Both are tested for
    // presence before they are dereferenced.
    if (o.x && o.y && o.x->axis == o.y->axis)
        Refuse(QStringLiteral("the atlas axis %1 is given twice").arg(AxisName(o.x->axis)));
    // An axis left out counts as one value: 3 columns without --y make 3 tiles, 3 columns by 4
    // rows make 12. The product is also a divisor below, so it must not be 0, which relies on
    // ParseAxis refusing an empty list. Dividing the largest count by it, rather than multiplying,
    // keeps the test itself from overflowing: 1000 tiles allow at most 9223372036854775
    // generations each.
    const std::int64_t tiles = std::int64_t{o.x ? static_cast<std::int64_t>(o.x->values.size()) : 1} *
                               (o.y ? static_cast<std::int64_t>(o.y->values.size()) : 1);
    if (tiles > MaxAtlasTiles)
        Refuse(QStringLiteral("the atlas would have %1 tiles; at most %2").arg(tiles).arg(MaxAtlasTiles));
    // The progress bar counts the generations of every tile in one 64-bit number.
    if (o.generations > std::numeric_limits<std::int64_t>::max() / tiles)
        Refuse(
            QStringLiteral("the atlas's %1 tiles of %2 generations would be more than %3 generations in all: "
                           "lower -n or give fewer values")
                .arg(tiles)
                .arg(o.generations)
                .arg(std::numeric_limits<std::int64_t>::max()));
    // A picture's own size is counted once the picture is read (RunSized).
    if (!o.sizePicture)
        if (const QString tooMany = TooManyAtlasPixels(tiles, o.size.value_or(WorldSize{}), o.scale);
            !tooMany.isEmpty())
            Refuse(tooMany);
    return o;
}

} // namespace

// Gives the text back instead of refusing, so it also serves once a picture's own size is known.
// Expects a tile count already held to MaxAtlasTiles, which keeps the product far inside 64 bits.
QString TooManyAtlasPixels(std::int64_t tiles, WorldSize tile, int scale) {
    // 1000 tiles of 200 x 200 at scale 2 take 1000 * 40000 * 4 = 160 million pixels and fit; at
    // scale 3 they take 360 million and do not. Exactly the limit still fits.
    if (tiles * CellsOf(tile) * scale * scale <= MaxAtlasTilePixels)
        return {};
    // At the default size the text leaves out the cells and the advice to lower --size, an option
    // the user may not have given.
    if (tile == WorldSize{})
        return QStringLiteral("the atlas's %1 tiles at --scale %2 would take more than %3 million pixels: "
                              "lower --scale or give fewer values")
            .arg(tiles)
            .arg(scale)
            .arg(MaxAtlasTilePixels / 1000000);
    return QStringLiteral("the atlas's %1 tiles of %2 \u00D7 %3 cells at --scale %4 would take more than %5 "
                          "million pixels: lower --scale, --size or give fewer values")
        .arg(tiles)
        .arg(tile.Width)
        .arg(tile.Height)
        .arg(scale)
        .arg(MaxAtlasTilePixels / 1000000);
}

// Only words the refusal: the caller has already asked VideoTakes.
QString TooLargeForVideo(WorldSize size, int scale) {
    // The last number is the greatest height at full width: blocks allowed, divided by blocks
    // across, times 16. If the limits were 4096 a side and 36864 blocks, 256 across would leave
    // 144 down, or 2304 pixels. The division rounds down, so the example named stays within the
    // block limit.
    return QStringLiteral(
               "--video: a world of %1 \u00D7 %2 cells at --scale %3 would make frames of %4 \u00D7 %5 "
               "pixels; H.264 takes at most %6 a side and %7 blocks of 16 \u00D7 16 (such as %6 "
               "\u00D7 %8): lower --scale or --size")
        .arg(size.Width)
        .arg(size.Height)
        .arg(scale)
        .arg(std::int64_t{size.Width} * scale)
        .arg(std::int64_t{size.Height} * scale)
        .arg(TH264Writer::MaxSide)
        .arg(TH264Writer::MaxBlocks)
        .arg(TH264Writer::MaxBlocks / (TH264Writer::MaxSide / 16) * 16);
}

// Uses the enum's value as an index, so AxisNames must keep the order of TAxis.
QString AxisName(TAxis axis) {
    return QLatin1String(AxisNames[std::size_t(axis)]);
}

// Parses the words first, then answers help and version, and only then reads the values and files.
// A caller must look at the kind before anything else, since the other fields are filled only for
// some kinds.
TParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Letters after one dash are short options run together: "-qj4" is -q and -j 4.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Read asks for options by the long names declared here; a name missing from this list would
    // count as not set, with no more than a warning from Qt. --help prints HelpText and not these
    // descriptions, so a change to an option belongs in both.
    parser.addOptions({
        {{"r", "rule"},
         QStringLiteral("rule 0..%1 (default 0), or a rule file FILE.crule").arg(BuiltInRuleCount - 1),
         "N"},
        {{"d", "divisors"}, "divisors 1..200 (default 180,185,190)", "R,G,B"},
        {{"n", "generations"}, "generations after the reset, 0..9223372036854775807 (default 100)", "N"},
        {"random", "start from the random world of seed S", "S"},
        {"fit", "fit the whole picture into the world, as the window's \"Fit Whole Picture\""},
        {{"o", "output"}, "the world after the last generation", "FILE.png"},
        {"scale", "pixels per cell for every picture and video written, 1..8 (default 1)", "K"},
        {"frames", "one PNG per written generation: DIR/gen-000000.png, gen-000010.png, ...", "DIR"},
        {"video", "one video frame per written generation (the window's encoder, 30 fps)", "FILE.mp4"},
        {"every", "write generations 0, K, 2K, ... up to N (default 1)", "K"},
        {"atlas", "a parameter atlas instead of a single run", "FILE.png"},
        {"x", "atlas columns; AXIS is rule, red, green or blue;", "AXIS=VALUES"},
        {"y", "atlas rows; VALUES is a list \"1,5,9\" or a range \"20:200:20\" (first:last:step)",
         "AXIS=VALUES"},
        {"size", "a world of W x H cells, or the picture's own size", "WxH"},
        {{"j", "jobs"}, "threads for an atlas, or for each step of a --size run (default: every core)", "N"},
        {{"q", "quiet"}, "no progress bar"},
        {"version", "the version"},
        {{"h", "help"}, "this help"},
    });
    parser.addPositionalArgument("PICTURE", "the picture to open", "PICTURE");

    TParsedCommandLine result;
    // Unlike process(), parse() neither prints nor exits on a bad option but leaves the error to
    // be returned.
    if (!parser.parse(arguments)) {
        result.kind = TParsedCommandLine::TKind::UsageError;
        result.text = parser.errorText();
        return result;
    }
    // Comes before Read, so --help works without a PICTURE and beside values that Read would
    // refuse.
    if (parser.isSet("help")) {
        result.kind = TParsedCommandLine::TKind::Help;
        // The markers are filled before the subcommands' help is appended, so a percent sign in
        // that part is left alone.
        result.text =
            QString::fromLatin1(HelpText).arg(SubcommandNames(), QString::number(BuiltInRuleCount - 1)) +
            SubcommandsHelp();
        return result;
    }
    if (parser.isSet("version")) {
        result.kind = TParsedCommandLine::TKind::Version;
        return result;
    }
    // The kind is Run from the start and stays so unless something in here throws. The frames
    // folder is not among the outputs checked, because CheckTarget refuses a folder.
    try {
        result.options = Read(parser);
        // A device or a pipe at an output's name stops the run before it starts, not after N generations.
        for (const QString* output : {&result.options.output, &result.options.video, &result.options.atlas})
            if (!output->isEmpty())
                CheckTarget(*output);
    } catch (const EUsageError& e) {
        result.kind = TParsedCommandLine::TKind::UsageError;
        result.text = e.message;
    } catch (const EPlatformError& e) {
        result.kind = TParsedCommandLine::TKind::BadFile;
        result.text = QString::fromStdString(e.Message());
        // Has to be called inside the handler, where current_exception still holds the exception
        // with its real type; the status may be 1 or 2 depending on what failed.
        result.exitStatus = ExitStatusOf(std::current_exception());
    }
    return result;
}
