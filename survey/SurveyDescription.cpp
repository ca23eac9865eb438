// SPDX-License-Identifier: MIT
#include "SurveyDescription.h"

#include "AxisValues.h"
#include "RuleLanguage.h"
#include "SurveyChecksum.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

namespace {

// Turns a survey's description into text and back, as a single line and as a JSON sidecar, and
// maps run numbers to settings. ParseSurveyAxis reads one axis; ParseSurveyLine and
// ParseSidecarJson collect raw fields and pass them through Checked, which parses the axes and
// applies the same limits to both forms. A run number counts through the four axes with the last
// one changing fastest. Faults in given values are thrown as ESurveyUsage, and Checked rethrows
// them as ESurveyFileError when the text came from a file.
std::string Option(TAxis kind) {
    return kind == TAxis::Rule ? "--rules" : std::string("--") + AxisNames[int(kind)];
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline yields no empty part after a final separator, so it is added here: "a,b," gives
    // three parts, the last one empty. An empty text gives no parts at all.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// A whole number of ASCII digits (an optional minus), nothing else.
bool Whole(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars reports a number too large for 64 bits as an error, and stopping short of the end
    // refuses trailing characters, as in "12x".
    return !text.empty() && error == std::errc() && stop == end;
}

// Faults other than NotANumber are reported as a value outside low..high.
ESurveyUsage ValueError(TAxis kind, const std::string& text, TNumber::TFault fault, int low, int high,
                        const char* what) {
    // A rule that is no number may be a rule file whose name lacks the suffix that marks it as one.
    if (fault == TNumber::TFault::NotANumber)
        return ESurveyUsage(Option(kind) + ": " + what + " must be a whole number, not \"" + text + "\"" +
                            (kind == TAxis::Rule ? " (a rule file's name ends in \".crule\")" : ""));
    return ESurveyUsage(Option(kind) + ": " + what + " must be " + std::to_string(low) + ".." +
                        std::to_string(high) + ", not " + text);
}

bool EndsWithRuleSuffix(const std::string& text) {
    static const std::string suffix = ".crule";
    if (text.size() < suffix.size())
        return false;
    // Only the text is lowered, as the suffix is lower case already, so "A.CRULE" passes. The cast
    // matters because tolower is undefined for negative char values.
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // An all-blank text has no first character to keep, and substr would throw for npos.
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// `why` is written only when the name is refused; the suffix is tested first, then the length,
// then the characters.
bool SurveyRuleFileName(const std::string& name, std::string& why) {
    if (!EndsWithRuleSuffix(name)) {
        why = "a rule file's name ends in \".crule\"";
        return false;
    }
    if (name.size() > MaxRuleFileNameBytes) {
        why = "a rule file's name in a survey is at most " + std::to_string(MaxRuleFileNameBytes) +
              " bytes long (it is a column of every row)";
        return false;
    }
    // The cast lets bytes from 0x80 up pass: where char is signed they would be negative and count
    // as control characters.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ' || c == ',' || c == ':' ||
            c == '"' || c == '\\') {
            why = "a rule file's name goes into the CSV and the survey's description as it is, so it must "
                  "not hold spaces, commas, colons, double quotes, backslashes or control characters";
            return false;
        }
    return true;
}

// A 64-bit FNV-1a hash of the bytes, wrapping modulo 2^64. The cast to an unsigned byte gives the
// same hash whether char is signed or not. These digits are stored in survey files and compared
// later, so another formula would no longer match the files already written.
std::string RuleTextHash(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : text)
        h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// Values from FirstRuleFileValue up are indexes into Files, so FirstRuleFileValue + 1 gives the
// second name. A value with no entry there is printed as a number.
std::string TSurveyAxis::ValueName(int v) const {
    if (v >= FirstRuleFileValue && std::size_t(v - FirstRuleFileValue) < Files.size())
        return Files[std::size_t(v - FirstRuleFileValue)];
    return std::to_string(v);
}

TSurveyAxis ParseSurveyAxis(TAxis kind, const std::string& given) {
    // A rule list may name files: its items are trimmed, not stripped of every space, so that a name is
    // never quietly changed into another (and one with a space is refused).
    const bool files =
        kind == TAxis::Rule && std::any_of(given.begin(), given.end(), [](char c) { return c == '.'; });
    std::string text;
    // With a dot in the list "a.crule, 3" becomes "a.crule,3", and blanks inside an item stay.
    // Without one all spaces and tabs go, so "0 : 9 : 3" becomes "0:9:3".
    if (files) {
        const std::vector<std::string> parts = Split(given, ',');
        for (std::size_t i = 0; i < parts.size(); ++i)
            text += (i ? "," : "") + Trimmed(parts[i]);
    } else {
        for (char c : given)
            if (c != ' ' && c != '\t')
                text += c;
    }
    // Text keeps the cleaned spelling, not the values. It is what gets written to the survey's
    // files and shown by SurveyDifference, so "1,2" and "1:2" are not the same text.
    TSurveyAxis axis{text, {}, {}};
    if (text.empty())
        throw ESurveyUsage(Option(kind) + ": no values given");
    // Latin-1 both ways: every byte comes back as it was, so a file's name is never changed on the way.
    const TAxisValues read =
        ReadAxisValues(kind, QString::fromLatin1(text.data(), qsizetype(text.size())), TValuesSyntax::Strict);
    // The values come before the fault is looked at, so a refused file name among them is reported
    // ahead of a fault in the list.
    for (const TRuleValue& value : read.values) {
        if (!value.IsFile()) {
            axis.Values.push_back(value.number);
            continue;
        }
        const std::string part = value.file.toLatin1().toStdString();
        std::string why;
        if (!SurveyRuleFileName(part, why))
            throw ESurveyUsage(Option(kind) + " " + part + ": " + why);
        const auto known = std::find(axis.Files.begin(), axis.Files.end(), part);
        // A new name gets the index it is about to have, since `known` is then the end of Files; a
        // repeated one gets its first index. The names a, b, a give offsets 0, 1, 0. This must
        // stay ahead of push_back, which can invalidate `known`.
        axis.Values.push_back(FirstRuleFileValue + int(known - axis.Files.begin()));
        // Only a new name can break the limit; naming a known file again is still allowed when
        // Files is full.
        if (known == axis.Files.end() && axis.Files.size() == MaxSurveyRuleFiles)
            throw ESurveyUsage(Option(kind) + ": at most " + std::to_string(MaxSurveyRuleFiles) +
                               " rule files");
        if (known == axis.Files.end())
            axis.Files.push_back(part);
    }
    const TAxisRange range = AxisRange(kind);
    const std::string part = read.part.toLatin1().toStdString();
    switch (read.fault) {
    case TAxisValues::TFault::None:
        break;
    case TAxisValues::TFault::Empty:
        throw ESurveyUsage(Option(kind) + ": no values given");
    case TAxisValues::TFault::RangeShape:
        throw ESurveyUsage(Option(kind) + ": a range is first:last:step, not \"" + text + "\"");
    case TAxisValues::TFault::Backwards:
        throw ESurveyUsage(Option(kind) + ": a range must not end before it starts, not \"" + text + "\"");
    case TAxisValues::TFault::EmptyItem:
        throw ESurveyUsage(Option(kind) + ": a list is values separated by commas, not \"" + text + "\"");
    case TAxisValues::TFault::BadValue:
        throw ValueError(kind, part, read.number, range.low, range.high, "a value");
    case TAxisValues::TFault::BadStep:
        // A step may be as large as the number of values in the range: for low 0 and high 255 that
        // is 256, which leaves just the first value.
        throw ValueError(kind, part, read.number, 1, range.high - range.low + 1, "the step");
    }
    return axis;
}

TSurveyAxis DefaultSurveyAxis(TAxis kind) {
    // Indexed by the axis kind, so the order is rule, red, green, blue. Parsing the text fills
    // Text and Values just as if the user had given it.
    static const std::array<std::string, 4> defaults{"0:" + std::to_string(BuiltInRuleCount - 1), "180",
                                                     "185", "190"};
    return ParseSurveyAxis(kind, defaults[int(kind)]);
}

std::int64_t TSurveyDescription::Runs() const {
    std::int64_t runs = 1;
    for (int a = 0; a < 4; ++a) {
        const auto n = static_cast<std::int64_t>(Axes[a].Values.size());
        // An empty axis would make the survey empty, and would also divide by zero in the next
        // test.
        if (n == 0)
            throw ESurveyUsage(std::string("the ") + AxisNames[a] + " axis has no values");
        // Tested before multiplying, so the product can't overflow: runs > MaxSurveyRuns / n holds
        // exactly when runs * n would pass the limit.
        if (runs > MaxSurveyRuns / n)
            throw ESurveyUsage("a survey may have at most 2^40 runs (1099511627776): this one has more");
        runs *= n;
    }
    return runs;
}

std::int64_t TSurveyDescription::ShardRuns() const {
    const std::int64_t runs = Runs();
    // Counts the numbers ShardIndex, ShardIndex + ShardCount and so on below Runs(), rounding up.
    // Of 10 runs in 4 shards, shard 1 has (10 - 1 + 3) / 4 = 3 (1, 5, 9) and shard 2 has 2 (2, 6).
    // A shard whose index is past the last run has none.
    return runs > ShardIndex ? (runs - ShardIndex + ShardCount - 1) / ShardCount : 0;
}

std::array<int, 4> TSurveyDescription::ValuesOf(std::int64_t run) const {
    std::array<int, 4> v{};
    // Takes the digits from the last axis back to the first, each in the base of its axis's
    // length. With 2, 1, 3 and 2 values, run 7 gives index 1 on the last axis (3 left), 0 on the
    // third (1 left), 0 on the second and 1 on the first. Each axis needs at least one value,
    // which Runs() checks.
    for (int a = 3; a >= 0; --a) {
        const auto n = static_cast<std::int64_t>(Axes[a].Values.size());
        v[a] = Axes[a].Values[static_cast<std::size_t>(run % n)];
        run /= n;
    }
    return v;
}

RuleSettings TSurveyDescription::SettingsOf(std::int64_t run) const {
    const std::array<int, 4> v = ValuesOf(run);
    if (v[0] < FirstRuleFileValue)
        return RuleSettings{RuleChoice::BuiltIn(v[0]), v[1], v[2], v[3]};
    const std::size_t file = std::size_t(v[0] - FirstRuleFileValue);
    // Rules must be in the order of the rule axis's Files, as the value is an index into both.
    // Before UseRules has been called the choice is made from a null rule.
    return RuleSettings{RuleChoice::Custom(file < Rules.size() ? Rules[file] : nullptr), v[1], v[2], v[3]};
}

// Rebuilds the hashes from the rules' texts so that both lists stay parallel. The pointers must
// not be null, as each one is read here.
void TSurveyDescription::UseRules(std::vector<std::shared_ptr<const CustomRule>> rules) {
    Rules = std::move(rules);
    RuleHashes.clear();
    for (const auto& rule : Rules)
        RuleHashes.push_back(RuleTextHash(rule->Text()));
}

// Rules and PictureName are left out: rule files count by the hash of their text, and a picture
// renamed but with the same hash is still the same survey.
bool operator==(const TSurveyDescription& a, const TSurveyDescription& b) {
    return a.Picture == b.Picture && a.Generations == b.Generations && a.Axes == b.Axes && a.Fit == b.Fit &&
           a.Size == b.Size && a.ShardIndex == b.ShardIndex && a.ShardCount == b.ShardCount &&
           a.RuleHashes == b.RuleHashes;
}

namespace {

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

} // namespace

std::string SurveySizeText(WorldSize size) {
    return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

bool ReadSurveySize(const std::string& text, WorldSize& size) {
    const std::size_t x = text.find('x');
    std::int64_t width = 0, height = 0;
    // Refuses a sign, which Whole would accept, and more than five digits, so that both numbers
    // fit an int in the cast below. In "200x200x3" the second part is "200x3", which fails here.
    const auto digits = [](const std::string& part) {
        return !part.empty() && part.size() <= 5 && part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (x == std::string::npos || !digits(text.substr(0, x)) || !digits(text.substr(x + 1)) ||
        !Whole(text.substr(0, x), width) || !Whole(text.substr(x + 1), height))
        return false;
    const WorldSize read{static_cast<int>(width), static_cast<int>(height)};
    if (!IsWorldSize(read))
        return false;
    // Written only once everything has passed, so a refused text leaves the caller's size alone.
    size = read;
    return true;
}

std::string TSurveyDescription::SurveyText() const {
    std::string s = "chromata-survey picture=" + Picture + " n=" + std::to_string(Generations);
    for (int a = 0; a < 4; ++a)
        s += std::string(" ") + AxisNames[a] + "=" + Axes[a].Text;
    s += std::string(" fit=") + (Fit ? "1" : "0");
    // Size and hashes are left out when they are the default or empty, and ParseSurveyLine reads
    // their absence that way. It also expects this order, size before rulehash.
    if (Size != WorldSize{})
        s += " size=" + SurveySizeText(Size);
    if (!RuleHashes.empty())
        s += " rulehash=" + Joined(RuleHashes);
    return s;
}

// Adds what SurveyText leaves out, the shard and the picture's name. The name goes last because
// ParseSurveyLine looks for it in the last word.
std::string TSurveyDescription::Line() const {
    return SurveyText() + " shard=" + std::to_string(ShardIndex) + "/" + std::to_string(ShardCount) +
           (PictureName.empty() ? "" : " file=" + PictureNameText(PictureName));
}

std::string PictureNameText(const std::string& name) {
    // Space, percent, double quote and backslash are not in the list, so the result is one word of
    // the survey line and can stand in a JSON string unescaped: "a b%.png" becomes "a%20b%25.png".
    // ReadPictureNameText refuses any other bare character, so the two lists must stay equal.
    static const std::string plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-@=,:~";
    std::string text;
    for (const char c : name) {
        if (plain.find(c) != std::string::npos) {
            text += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            text += hex;
        }
    }
    return text;
}

bool ReadPictureNameText(const std::string& text, std::string& name) {
    static const std::string plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-@=,:~";
    std::string read;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (plain.find(text[i]) == std::string::npos)
                return false;
            read += text[i];
            continue;
        }
        unsigned value = 0;
        // Two characters must follow the percent sign; "%4" at the end of the text is refused.
        if (i + 2 >= text.size())
            return false;
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // Both characters must be used up, so "%4g" is refused although from_chars reads the 4.
        // Lower-case digits are accepted too.
        if (error != std::errc() || end != text.data() + i + 3)
            return false;
        read += static_cast<char>(value);
        i += 2;
    }
    // An empty name is refused, because an empty PictureName stands for no name in the
    // description.
    if (read.empty())
        return false;
    name = read;
    return true;
}

namespace {

bool Hex16(const std::string& text) {
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Checks and completes a description read from a file; `hashes` is the rulehash list, empty for none.
TSurveyDescription Checked(TSurveyDescription d, const std::array<std::string, 4>& texts,
                           const std::optional<std::string>& hashes) {
    try {
        for (int a = 0; a < 4; ++a)
            d.Axes[a] = ParseSurveyAxis(TAxis(a), texts[a]);
        // Called for its checks alone: it throws on an empty axis or too many runs, so later calls
        // on this description don't.
        d.Runs();
    } catch (const ESurveyUsage& e) {
        throw ESurveyFileError(std::string("its survey is not valid: ") + e.what());
    }
    if (hashes)
        d.RuleHashes = Split(*hashes, ',');
    // One hash for each distinct file, in the order of Files. A list that is present but empty
    // needs its own test: Split gives no parts for it, which would match an axis without files.
    if (d.RuleHashes.size() != d.Axes[0].Files.size() || (hashes && hashes->empty()) ||
        !std::all_of(d.RuleHashes.begin(), d.RuleHashes.end(), Hex16))
        throw ESurveyFileError("its rule files' hashes are not one of 16 hex digits a file");
    if (!Hex16(d.Picture))
        throw ESurveyFileError("its picture hash is not 16 hex digits");
    if (d.Generations < 0)
        throw ESurveyFileError("its number of generations is negative");
    if (d.ShardCount < 1 || d.ShardIndex < 0 || d.ShardIndex >= d.ShardCount)
        throw ESurveyFileError("its shard is not I/K with 0 <= I < K");
    return d;
}

// Checks the form only, two whole numbers round a slash; Checked tests their range.
bool Shard(const std::string& text, std::int64_t& index, std::int64_t& count) {
    const std::size_t slash = text.find('/');
    return slash != std::string::npos && Whole(text.substr(0, slash), index) &&
           Whole(text.substr(slash + 1), count);
}

} // namespace

TSurveyDescription ParseSurveyLine(const std::string& line) {
    std::vector<std::string> words = Split(line, ' ');
    std::string pictureName;
    // Taken off first, so that the word counts below need not allow for it.
    if (words.size() > 1 && words.back().rfind("file=", 0) == 0) {
        if (!ReadPictureNameText(words.back().substr(5), pictureName))
            throw ESurveyFileError("its picture's file name is not one written as a survey writes it");
        words.pop_back();
    }
    static const std::array<const char*, 8> keys{"picture", "n",    "rule", "red",
                                                 "green",   "blue", "fit",  "shard"};
    // size and then rulehash, between fit and shard, only for other worlds than 200 x 200 and when the
    // rule axis names files.
    WorldSize size;
    // Word 0 is the heading and words 1 to 7 run from picture to fit, so word 8 is size, rulehash
    // or shard. More than nine words means that at least one optional word is there.
    if (words.size() > keys.size() + 1 && words[8].rfind("size=", 0) == 0) {
        if (!ReadSurveySize(words[8].substr(5), size))
            throw ESurveyFileError("its world's size is not WxH within 8..16384 a side");
        // Erasing it moves a following rulehash to word 8, where the next test looks for it.
        words.erase(words.begin() + 8);
    }
    std::optional<std::string> hashes;
    if (words.size() == keys.size() + 2 && words[8].rfind("rulehash=", 0) == 0) {
        hashes = words[8].substr(9);
        words.erase(words.begin() + 8);
    }
    if (words.size() != keys.size() + 1 || words[0] != "chromata-survey")
        throw ESurveyFileError("not a survey description");
    std::array<std::string, 8> values;
    // The keys must come in this very order, so a missing, repeated or unknown one is refused.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string prefix = std::string(keys[k]) + "=";
        if (words[k + 1].rfind(prefix, 0) != 0)
            throw ESurveyFileError("not a survey description");
        values[k] = words[k + 1].substr(prefix.size());
    }
    TSurveyDescription d;
    d.Picture = values[0];
    if (!Whole(values[1], d.Generations) || (values[6] != "0" && values[6] != "1") ||
        !Shard(values[7], d.ShardIndex, d.ShardCount))
        throw ESurveyFileError("not a survey description");
    d.Fit = values[6] == "1";
    d.Size = size;
    // Fills the axes and RuleHashes but not Rules. SettingsOf needs UseRules for rule files, and
    // that call replaces the hashes read here, so compare them before it.
    d = Checked(d, {values[2], values[3], values[4], values[5]}, hashes);
    d.PictureName = pictureName;
    return d;
}

// Values go in without escaping, which FlatJson relies on since it refuses backslashes. Runs()
// throws ESurveyUsage here if an axis is empty or there are too many runs.
std::string SidecarJson(const TSurveyDescription& d, const std::string& digest) {
    std::string s = "{\n  \"survey\": \"chromata-run survey\",\n  \"picture\": \"" + d.Picture + "\",\n";
    if (!d.PictureName.empty())
        s += "  \"picture_file\": \"" + PictureNameText(d.PictureName) + "\",\n";
    s += "  \"generations\": " + std::to_string(d.Generations) + ",\n";
    for (int a = 0; a < 4; ++a)
        s += std::string("  \"") + AxisNames[a] + "\": \"" + d.Axes[a].Text + "\",\n";
    s += std::string("  \"fit\": ") + (d.Fit ? "true" : "false") + ",\n";
    if (d.Size != WorldSize{})
        s += "  \"size\": \"" + SurveySizeText(d.Size) + "\",\n";
    if (!d.RuleHashes.empty())
        s += "  \"rule_hashes\": \"" + Joined(d.RuleHashes) + "\",\n";
    s += "  \"shard\": \"" + std::to_string(d.ShardIndex) + "/" + std::to_string(d.ShardCount) +
         "\",\n  \"runs\": " + std::to_string(d.Runs()) +
         ",\n  \"shard_runs\": " + std::to_string(d.ShardRuns());
    // The comma comes before this field, not after the last one, because the field is there only
    // when a digest is given.
    if (!digest.empty())
        s += ",\n  \"csv_sha256\": \"" + digest + "\"";
    return s + "\n}\n";
}

namespace {

// A flat JSON object of strings, whole numbers and booleans (all a sidecar holds), read strictly.
std::map<std::string, std::string> FlatJson(const std::string& json) {
    std::map<std::string, std::string> fields;
    std::size_t i = 0;
    const auto skip = [&] {
        while (i < json.size() && (json[i] == ' ' || json[i] == '\n' || json[i] == '\t' || json[i] == '\r'))
            ++i;
    };
    // Always throws, so the code after a call to it can rely on the condition just tested.
    const auto fail = [] { throw ESurveyFileError("its sidecar is not a survey description in JSON"); };
    const auto string = [&] {
        if (i >= json.size() || json[i] != '"')
            fail();
        const std::size_t end = json.find('"', i + 1);
        // With no backslash before it, the next quote is surely the string's end. When no
        // backslash is found, npos is greater than any position and the test passes.
        if (end == std::string::npos || json.find('\\', i) < end)
            fail();
        std::string s = json.substr(i + 1, end - i - 1);
        i = end + 1;
        return s;
    };
    skip();
    if (i >= json.size() || json[i++] != '{')
        fail();
    for (;;) {
        skip();
        const std::string key = string();
        skip();
        if (i >= json.size() || json[i++] != ':')
            fail();
        skip();
        std::string value;
        if (i < json.size() && json[i] == '"') {
            value = string();
        } else {
            const std::size_t start = i;
            // Takes true, false and whole numbers as bare text without judging them; the caller
            // checks each field. The quotes are not recorded, so "true" and true give the same
            // value.
            while (i < json.size() && (std::isalnum(static_cast<unsigned char>(json[i])) || json[i] == '-'))
                ++i;
            value = json.substr(start, i - start);
            if (value.empty())
                fail();
        }
        // emplace doesn't replace an existing key, so a repeated one is refused instead of one
        // value silently winning.
        if (!fields.emplace(key, value).second)
            fail();
        skip();
        if (i < json.size() && json[i] == ',') {
            // The loop then demands another key, so a comma before the closing brace is refused,
            // as is an object with no fields.
            ++i;
            continue;
        }
        if (i >= json.size() || json[i++] != '}')
            fail();
        skip();
        // Only white space may follow the closing brace.
        if (i != json.size())
            fail();
        return fields;
    }
}

} // namespace

TSurveyDescription ParseSidecarJson(const std::string& json, std::string* digest) {
    std::map<std::string, std::string> f = FlatJson(json);
    // For required fields. Optional ones are looked up with find instead, and keys that are never
    // asked for are ignored.
    const auto field = [&](const char* key) {
        const auto it = f.find(key);
        if (it == f.end())
            throw ESurveyFileError(std::string("its sidecar has no \"") + key + "\"");
        return it->second;
    };
    if (field("survey") != "chromata-run survey")
        throw ESurveyFileError("its sidecar is not a survey description in JSON");
    TSurveyDescription d;
    d.Picture = field("picture");
    const std::string fit = field("fit");
    if (!Whole(field("generations"), d.Generations) || (fit != "true" && fit != "false") ||
        !Shard(field("shard"), d.ShardIndex, d.ShardCount))
        throw ESurveyFileError("its sidecar is not a survey description in JSON");
    d.Fit = fit == "true";
    const auto size = f.find("size");
    if (size != f.end() && !ReadSurveySize(size->second, d.Size))
        throw ESurveyFileError("its sidecar's \"size\" is not WxH within 8..16384 a side");
    const auto hashes = f.find("rule_hashes");
    d = Checked(d, {field("rule"), field("red"), field("green"), field("blue")},
                hashes == f.end() ? std::nullopt : std::optional<std::string>(hashes->second));
    std::int64_t runs = 0, shardRuns = 0;
    // The counts follow from the axes and the shard, so they are recomputed and compared: a
    // sidecar whose axes were changed without them is refused when the counts differ.
    if (!Whole(field("runs"), runs) || !Whole(field("shard_runs"), shardRuns) || runs != d.Runs() ||
        shardRuns != d.ShardRuns())
        throw ESurveyFileError("its sidecar's run counts do not match its axes");
    const auto name = f.find("picture_file");
    if (name != f.end() && !ReadPictureNameText(name->second, d.PictureName))
        throw ESurveyFileError("its sidecar's \"picture_file\" is not a file name as a survey writes it");
    const auto sha = f.find("csv_sha256");
    if (sha != f.end() && !IsCsvDigest(sha->second))
        throw ESurveyFileError("its sidecar's \"csv_sha256\" is not 64 hex digits");
    // Set last, after all the checks, so a throw leaves the caller's digest alone. Empty means the
    // sidecar has none.
    if (digest)
        *digest = sha == f.end() ? std::string() : sha->second;
    return d;
}

// Names the first field that differs, as in "n is 100 in A, 200 in B", or gives an empty text.
// Shard and picture name are not compared, so the result can be empty for descriptions that
// operator== calls different.
std::string SurveyDifference(const TSurveyDescription& a, const std::string& aName,
                             const TSurveyDescription& b, const std::string& bName) {
    const auto fields = [](const TSurveyDescription& d) {
        // The size first: worlds of other sizes have other pictures' hashes too.
        std::vector<std::pair<std::string, std::string>> f{
            {"size", SurveySizeText(d.Size)}, {"picture", d.Picture}, {"n", std::to_string(d.Generations)}};
        for (int a = 0; a < 4; ++a)
            f.emplace_back(AxisNames[a], d.Axes[a].Text);
        f.emplace_back("fit", d.Fit ? "1" : "0");
        f.emplace_back("rulehash", d.RuleHashes.empty() ? "(none)" : Joined(d.RuleHashes));
        return f;
    };
    const auto fa = fields(a), fb = fields(b);
    // Both lists are built by the same lambda with the same fields in the same order, so one index
    // serves for both.
    for (std::size_t i = 0; i < fa.size(); ++i)
        if (fa[i].second != fb[i].second)
            return fa[i].first + " is " + fa[i].second + " in " + aName + ", " + fb[i].second + " in " +
                   bName;
    return {};
}
