// SPDX-License-Identifier: MIT
#include "SurveyOptions.h"

#include "Console.h"
#include "ExitStatus.h"
#include "RuleFile.h"
#include "SurveyInput.h"
#include "WholeNumber.h"
#include "WorldSizeValue.h"

#include <QFile>

#include <charconv>
#include <cstdlib>
#include <limits>

namespace {

// %1: the last built-in rule.
constexpr const char* HelpText = R"(Usage: chromata-run survey PICTURE -n N [options] -o OUT.csv
       chromata-run survey-merge -o SURVEY.csv SHARD.csv...
       chromata-run survey-merge --check SHARD.csv...
Surveys the parameter space: one run of N generations from PICTURE for every combination of the axes'
values, numbered run = 0, 1, 2, ... in the order of nested loops over rule (outermost), red, green and
blue (innermost), each classified black, still, cycle or open and measured at its last generation; one
CSV row per run, and the survey's description beside it in OUT.csv.json.

  -n, --generations N     generations of each run, 0..9223372036854775807
      --rules VALUES      rules 0..%1 (default 0:%1); a list may name rule files: "swirl.crule,0,2"
                          (each file's name, as given, is its runs' rule column)
      --red VALUES        red divisors 1..200 (default 180)
      --green VALUES      green divisors 1..200 (default 185)
      --blue VALUES       blue divisors 1..200 (default 190)
                          VALUES is a list "1,5,9", a range "20:200:20" (first:last:step) or one value
      --fit               fit the whole picture into the world, as the window's "Fit Whole Picture"
      --size WxH          worlds of W x H cells (default 200x200), 8..16384 a side and at most 67108864
                          cells: the picture's top-left pixels, or with --fit the picture scaled to cover
                          them; "picture" for the picture's own size
      --shard I/K         only the runs with run mod K = I (0 <= I < K)
      --shard auto        I and K from the scheduler: Slurm's SLURM_ARRAY_TASK_ID with --shards K or
                          CHROMATA_SHARDS (else SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN of
                          SLURM_ARRAY_TASK_COUNT, right only for a whole array); a Kubernetes Indexed
                          Job's JOB_COMPLETION_INDEX or GNU parallel's PARALLEL_SEQ - 1, with --shards K
                          or CHROMATA_SHARDS
      --shards K          the number of shards, for --shard auto
  -j, --jobs N            threads (default: every core); the rows are the same for any N
  -q, --quiet             no progress bar
  -o, --output OUT.csv    the rows; OUT.csv.part holds them until every run is done, and a restart of
                          the same command goes on from it
  -h, --help              this help
      --version           the version

survey-merge writes every row of the shards of one survey once, in run order, to SURVEY.csv (and its
description to SURVEY.csv.json); it refuses shards of different surveys, a missing run or a run twice.
survey-merge --check writes nothing: it lists the shards of the survey that are missing or unfinished
(or cannot be read, saying why) by index, and the sbatch line that computes exactly those; exit status
0 when every shard is finished.
Exit status: 0 when every run is in the output, 1 when a file cannot be read or written or does not
fit, 2 for bad usage.
)";

[[noreturn]] void Refuse(const QString& message) {
    throw EUsageError{message};
}

// A variable's value: ASCII digits alone.
bool Whole(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && text[0] != '-' && error == std::errc() && stop == end;
}

// A count or an index: ASCII digits, spaces around them allowed; one message for any fault.
std::int64_t Number(const QString& text, const QString& what, std::int64_t low, std::int64_t high) {
    const TNumber n = ReadWholeNumber(text, TNumberSyntax::Digits, low, high);
    if (!n.Ok())
        Refuse(QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
                   .arg(what)
                   .arg(low)
                   .arg(high)
                   .arg(text));
    return n.value;
}

std::int64_t Variable(const TEnvironment& environment, const char* name, bool required = true) {
    const std::optional<std::string> text = environment(name);
    if (!text) {
        if (required)
            throw ESurveyUsage(std::string("--shard auto: ") + name + " is not set");
        return -1;
    }
    std::int64_t value = 0;
    if (!Whole(*text, value))
        throw ESurveyUsage(std::string("--shard auto: ") + name + " must be a whole number, not \"" + *text +
                           "\"");
    return value;
}

// K for the schedulers that do not tell it: --shards, else CHROMATA_SHARDS.
std::int64_t ShardCount(const TEnvironment& environment, std::optional<std::int64_t> shards,
                        const char* index) {
    if (shards)
        return *shards;
    if (!environment("CHROMATA_SHARDS"))
        throw ESurveyUsage(std::string("--shard auto: ") + index +
                           " is set, but not the number of shards: give --shards K or set CHROMATA_SHARDS");
    const std::int64_t k = Variable(environment, "CHROMATA_SHARDS");
    if (k < 1)
        throw ESurveyUsage("--shard auto: CHROMATA_SHARDS must be at least 1, not " + std::to_string(k));
    return k;
}

} // namespace

TEnvironment ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
}

void AutoShard(const TEnvironment& environment, std::optional<std::int64_t> shards, TSurveyDescription& d) {
    std::int64_t index = 0, count = 0;
    const char* named = nullptr; // the variable the index came from
    if (environment("SLURM_ARRAY_TASK_ID")) {
        named = "SLURM_ARRAY_TASK_ID";
        const std::int64_t id = Variable(environment, "SLURM_ARRAY_TASK_ID");
        if (shards || environment("CHROMATA_SHARDS")) {
            // The survey's K fixed by the submission: the task's id is its shard, so a resubmission of
            // some ids (--array=17,42) computes exactly those shards, whatever the new array's size.
            index = id;
            count = ShardCount(environment, shards, named);
        } else {
            // The whole array is the survey: right only for the array as first submitted.
            const std::int64_t low = Variable(environment, "SLURM_ARRAY_TASK_MIN");
            count = Variable(environment, "SLURM_ARRAY_TASK_COUNT");
            if (id < low)
                throw ESurveyUsage("--shard auto: SLURM_ARRAY_TASK_ID " + std::to_string(id) +
                                   " is below SLURM_ARRAY_TASK_MIN " + std::to_string(low));
            index = id - low;
        }
    } else if (environment("JOB_COMPLETION_INDEX")) {
        named = "JOB_COMPLETION_INDEX";
        index = Variable(environment, named);
        count = ShardCount(environment, shards, named);
    } else if (environment("PARALLEL_SEQ")) {
        named = "PARALLEL_SEQ";
        index = Variable(environment, named) - 1;
        count = ShardCount(environment, shards, named);
        if (index < 0)
            throw ESurveyUsage("--shard auto: PARALLEL_SEQ must be at least 1, not 0");
    } else {
        throw ESurveyUsage(
            "--shard auto: none of SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX and PARALLEL_SEQ is set");
    }
    if (count < 1 || index >= count)
        throw ESurveyUsage(std::string("--shard auto: ") + named + " gives shard " + std::to_string(index) +
                           " of " + std::to_string(count) + ", which is not below the number of shards");
    d.ShardIndex = index;
    d.ShardCount = count;
}

namespace {

// The options of one subcommand: "--name value", "--name=value" and "-x value".
struct TArguments {
    QStringList items;
    qsizetype at = 2;

    bool More() const { return at < items.size(); }
    // Whether items[at] is the option `name` (or `letter`); its value (when `takesValue`) into `value`.
    bool Take(const char* name, const char* letter, bool takesValue, QString& value) {
        if (!More())
            return false;
        const QString item = items[at];
        const QString longName = QStringLiteral("--") + QLatin1String(name);
        if (takesValue && item.startsWith(longName + u'=')) {
            value = item.mid(longName.size() + 1);
            ++at;
            return true;
        }
        if (item != longName && !(letter && item == QStringLiteral("-") + QLatin1String(letter)))
            return false;
        if (takesValue) {
            if (at + 1 >= items.size())
                Refuse(MissingValue(item));
            value = items[at + 1];
            at += 2;
        } else {
            ++at;
        }
        return true;
    }
};

TSurveyOptions ReadSurvey(const QStringList& arguments, const TEnvironment& environment) {
    TSurveyOptions o;
    TArguments a{arguments};
    std::optional<std::int64_t> generations, shards;
    std::array<std::optional<QString>, 4> axes;
    QString shard, value;
    QStringList pictures;
    std::vector<QString> seen;
    const auto once = [&](const char* name) {
        for (const QString& s : seen)
            if (s == QLatin1String(name))
                Refuse(QStringLiteral("--%1 given more than once").arg(QLatin1String(name)));
        seen.push_back(QLatin1String(name));
    };
    static const std::array<const char*, 4> axisOptions{"rules", "red", "green", "blue"};
    while (a.More()) {
        bool axis = false;
        for (int k = 0; k < 4 && !axis; ++k)
            if (a.Take(axisOptions[k], nullptr, true, value)) {
                once(axisOptions[k]);
                axes[k] = value;
                axis = true;
            }
        if (axis)
            continue;
        if (a.Take("generations", "n", true, value)) {
            once("generations");
            generations = Number(value, QStringLiteral("-n (--generations)"), 0,
                                 std::numeric_limits<std::int64_t>::max());
        } else if (a.Take("fit", nullptr, false, value)) {
            o.description.Fit = true;
        } else if (a.Take("size", nullptr, true, value)) {
            once("size");
            const TWorldSizeRead read = ReadWorldSize(value);
            if (!read.Ok())
                Refuse(WorldSizeFault(read, value));
            o.sizePicture = read.picture;
            o.description.Size = read.picture ? WorldSize{} : read.size;
        } else if (a.Take("shard", nullptr, true, value)) {
            once("shard");
            shard = value.trimmed();
        } else if (a.Take("shards", nullptr, true, value)) {
            once("shards");
            shards = Number(value, QStringLiteral("--shards"), 1, MaxSurveyRuns);
        } else if (a.Take("jobs", "j", true, value)) {
            once("jobs");
            o.jobs = static_cast<int>(Number(value, QStringLiteral("-j (--jobs)"), 1, 1024));
        } else if (a.Take("quiet", "q", false, value)) {
            o.quiet = true;
        } else if (a.Take("output", "o", true, value)) {
            once("output");
            o.output = value;
        } else if (a.items[a.at].startsWith(u'-') && a.items[a.at] != QStringLiteral("-")) {
            Refuse(UnknownOption(a.items[a.at]));
        } else {
            pictures.append(a.items[a.at++]);
        }
    }
    if (pictures.isEmpty())
        Refuse(QStringLiteral("no PICTURE given"));
    if (pictures.size() > 1)
        Refuse(QStringLiteral("one PICTURE only, not %1").arg(pictures.size()));
    o.picture = pictures[0];
    if (!generations)
        Refuse(QStringLiteral("-n N (the generations of each run) is missing"));
    if (o.output.isEmpty())
        Refuse(QStringLiteral("-o OUT.csv (where the rows go) is missing"));
    TSurveyDescription& d = o.description;
    d.Generations = *generations;
    try {
        for (int k = 0; k < 4; ++k)
            d.Axes[k] =
                axes[k] ? ParseSurveyAxis(TAxis(k), axes[k]->toStdString()) : DefaultSurveyAxis(TAxis(k));
        d.Runs();
        o.sharded = !shard.isEmpty();
        if (shard == QStringLiteral("auto")) {
            AutoShard(environment, shards, d);
        } else if (!shard.isEmpty()) {
            if (shards)
                Refuse(QStringLiteral("--shards goes with --shard auto only"));
            const QStringList parts = shard.split(u'/');
            if (parts.size() != 2)
                Refuse(QStringLiteral("--shard must be I/K or auto, not \"%1\"").arg(shard));
            d.ShardCount = Number(parts[1], QStringLiteral("--shard's K"), 1, MaxSurveyRuns);
            d.ShardIndex = Number(parts[0], QStringLiteral("--shard's I"), 0, MaxSurveyRuns);
            if (d.ShardIndex >= d.ShardCount)
                Refuse(QStringLiteral("--shard %1: I must be below K (the shards are 0/%2 .. %3/%2)")
                           .arg(shard)
                           .arg(d.ShardCount)
                           .arg(d.ShardCount - 1));
        } else if (shards) {
            Refuse(QStringLiteral("--shards goes with --shard auto only"));
        }
    } catch (const ESurveyUsage& e) {
        Refuse(QString::fromStdString(e.what()));
    }
    // Compiled here, after every usage check, so a bad rule stops the survey before anything is written.
    std::vector<std::shared_ptr<const CustomRule>> rules;
    for (const std::string& file : d.Axes[0].Files)
        rules.push_back(LoadRuleFile(QString::fromStdString(file)).SharedCompiled());
    d.UseRules(std::move(rules));
    d.PictureName = QFile::encodeName(o.picture).toStdString();
    // The description is read back from the sidecar and the resume file, each up to a bound: a longer
    // one could be written but never read.
    d.Picture = std::string(16, '0');
    if (SidecarJson(d, std::string(64, '0')).size() > MaxSidecarBytes)
        Refuse(QStringLiteral("the survey's description (its axes' values as given, its rule files' names) "
                              "is longer than %1 KiB: give the values as ranges")
                   .arg(MaxSidecarBytes / 1024));
    d.Picture.clear();
    return o;
}

TMergeOptions ReadMerge(const QStringList& arguments) {
    TMergeOptions o;
    TArguments a{arguments};
    QString value;
    while (a.More()) {
        if (a.Take("check", nullptr, false, value)) {
            o.check = true;
        } else if (a.Take("output", "o", true, value)) {
            if (!o.output.isEmpty())
                Refuse(QStringLiteral("--output given more than once"));
            o.output = value;
        } else if (a.items[a.at].startsWith(u'-')) {
            Refuse(UnknownOption(a.items[a.at]));
        } else {
            o.shards.append(a.items[a.at++]);
        }
    }
    if (o.check && !o.output.isEmpty())
        Refuse(QStringLiteral("--check writes nothing: leave out -o"));
    if (!o.check && o.output.isEmpty())
        Refuse(QStringLiteral("-o SURVEY.csv (where the merged rows go) is missing"));
    if (o.shards.isEmpty())
        Refuse(QStringLiteral("no SHARD.csv given"));
    return o;
}

} // namespace

TParsedSurvey ParseSurveyCommandLine(const QStringList& arguments, const TEnvironment& environment) {
    TParsedSurvey parsed;
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        parsed.kind = TParsedSurvey::TKind::Help;
        parsed.text = QString::fromLatin1(HelpText).arg(BuiltInRuleCount - 1);
        return parsed;
    }
    try {
        if (arguments.value(1) == QStringLiteral("survey-merge")) {
            parsed.kind = TParsedSurvey::TKind::Merge;
            parsed.merge = ReadMerge(arguments);
        } else {
            parsed.survey = ReadSurvey(arguments, environment);
        }
    } catch (const EUsageError& e) {
        parsed.kind = TParsedSurvey::TKind::UsageError;
        parsed.text = e.message;
    } catch (const EPlatformError& e) {
        parsed.kind = TParsedSurvey::TKind::BadFile;
        parsed.text = QString::fromStdString(e.Message());
        parsed.exitStatus = ExitStatusOf(std::current_exception());
    }
    return parsed;
}
