// SPDX-License-Identifier: MIT
// The rule language's reader: one statement a line, each expression read by recursive descent into a
// tree (bounded in depth and size), then compiled into the instructions of CustomRule.h. Parts that
// depend only on constants are folded; parts that depend only on constants and divisors go to the
// scalar program; the rest to the column program. A part written twice is computed once, and the
// column program's scratch slots are reused once a value's last reader has run.
#include "RuleLanguage.h"

#include "CustomRule.h"
#include "RuleArithmetic.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

std::string RuleError::Text() const {
    if (Line == 0)
        return Message;
    if (Column == 0)
        return "line " + std::to_string(Line) + ": " + Message;
    return "line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": " + Message;
}

namespace {

// Thrown only inside CompileRule, which turns it into its result.
struct Failure {
    RuleError error;
};

[[noreturn]] void Fail(int line, int column, std::string message) {
    throw Failure{RuleError{line, column, std::move(message)}};
}

// The length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80)
        return 1;
    std::size_t n = 0;
    // min is the smallest code point that needs this many bytes; a smaller one is an overlong
    // form. C0 80 decodes to 0, below 0x80, and is refused.
    std::uint32_t cp = 0, min = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    // Surrogates are refused too: ED A0 80 decodes to 0xD800, past the minimum of 0x800 but no
    // character.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The code point of the valid UTF-8 sequence of length n at s[i].
std::uint32_t CodePointAt(std::string_view s, std::size_t i, std::size_t n) {
    // Masks for the payload bits of the first byte, indexed by length, so n must be 1 to 4. For C3
    // A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
    static constexpr unsigned char lead[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t cp = static_cast<unsigned char>(s[i]) & lead[n];
    for (std::size_t k = 1; k < n; ++k)
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// Whether a character shows nothing of itself in a message: C0 and C1 controls, DEL, Unicode's format
// characters (Cf: zero-width spaces and joiners, bidi controls, the byte-order mark, the soft hyphen...)
// and its separators but the ASCII space (Zs, Zl, Zp).
bool Invisible(std::uint32_t cp) {
    struct Range {
        std::uint32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
        {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
        {0x3000, 0x3000},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [&](const Range& r) { return cp >= r.first && cp <= r.last; });
}

// A character of the text as a message quotes it: "@" as it is, an invisible one (and a NUL, which
// would cut the message short) by its number, U+001B.
std::string Quoted(std::string_view s, std::size_t i) {
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) // not reached: the text is valid UTF-8 by the time it is read
        return "\"" + std::string(s.substr(i, 1)) + "\"";
    const std::uint32_t cp = CodePointAt(s, i, n);
    if (!Invisible(cp))
        return "\"" + std::string(s.substr(i, n)) + "\"";
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(cp));
    return number;
}

enum class Tok { Name, Number, Punct, End };

// The text is a view into the rule's own text, not a copy, so a token must not outlive it. An End
// token closes each line and has empty text.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    std::int64_t value = 0; // a number's value, capped just above INT_MAX + 1
    int column = 0;
};

// The tokens of one line (its comment already cut off).
std::vector<Token> Tokenize(std::string_view line, int lineNumber) {
    // Pairs are tried before single characters, so <= is one token and never < followed by =. A
    // lone & or | is in neither list and fails as an unexpected character.
    static constexpr std::array<std::string_view, 7> pairs = {"==", "!=", "<=", ">=", "&&", "||", "+="};
    static constexpr std::string_view singles = "+-*/%!()<>,?:=";
    std::vector<Token> tokens;
    int column = 1;
    std::size_t i = 0;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i, ++column;
            continue;
        }
        Token t;
        t.column = column;
        std::size_t n = 1;
        if (isAlpha(c)) {
            while (i + n < line.size() && (isAlpha(line[i + n]) || isDigit(line[i + n])))
                ++n;
            t.kind = Tok::Name;
        } else if (isDigit(c)) {
            std::int64_t v = 0;
            // n runs one ahead here: for "42" the digits are read at n = 1 and n = 2, the loop
            // ends with n = 3, and the decrement below restores the length 2.
            while (i + n - 1 < line.size() && isDigit(line[i + n - 1])) {
                // The cap at each digit keeps v * 10 within 64 bits however long the number is,
                // while leaving it too large for the range checks in the parser to accept.
                v = std::min<std::int64_t>(v * 10 + (line[i + n - 1] - '0'), std::int64_t{1} << 40);
                ++n;
            }
            --n;
            t.kind = Tok::Number;
            t.value = v;
        } else if (i + 1 < line.size() &&
                   std::find(pairs.begin(), pairs.end(), line.substr(i, 2)) != pairs.end()) {
            n = 2;
            t.kind = Tok::Punct;
        } else if (singles.find(c) != std::string_view::npos) {
            t.kind = Tok::Punct;
        } else {
            Fail(lineNumber, column, "unexpected character " + Quoted(line, i));
        }
        t.text = line.substr(i, n);
        tokens.push_back(t);
        i += n;
        column += static_cast<int>(n); // every token is ASCII
    }
    // The parser skips only tokens it has recognised, so it stops at this one and never runs past
    // the vector. Its column, just past the end of the line as read, is where messages about a
    // missing part point.
    Token end;
    end.column = column;
    tokens.push_back(end);
    return tokens;
}

// An expression tree node, in a vector; children by index.
enum class NodeKind {
    Constant,
    Plane,
    Row,
    Column,
    Sum,
    Left,
    Right,
    Divisor,
    Offset,
    Unary,
    Binary,
    Select
};

// One layout serves all kinds: value belongs to Constant, channel to the named reads, dx and dy to
// Offset, op to the operators. Children are added before their parent, so a, b and c are smaller
// than the node's own index; -1 means no child.
struct Node {
    NodeKind kind = NodeKind::Constant;
    ColumnOp op = ColumnOp::Add;
    std::int32_t value = 0;
    int channel = 0, dx = 0, dy = 0;
    int a = -1, b = -1, c = -1;
};

constexpr std::array<std::string_view, 3> Channels = {"red", "green", "blue"};

struct NamedValue {
    std::string_view name;
    NodeKind kind;
    int channel;
};
constexpr std::array<NamedValue, 17> Names = {{
    {"red", NodeKind::Plane, 0},
    {"green", NodeKind::Plane, 1},
    {"blue", NodeKind::Plane, 2},
    {"sum_red", NodeKind::Sum, 0},
    {"sum_green", NodeKind::Sum, 1},
    {"sum_blue", NodeKind::Sum, 2},
    {"left_red", NodeKind::Left, 0},
    {"left_green", NodeKind::Left, 1},
    {"left_blue", NodeKind::Left, 2},
    {"right_red", NodeKind::Right, 0},
    {"right_green", NodeKind::Right, 1},
    {"right_blue", NodeKind::Right, 2},
    {"dr", NodeKind::Divisor, 0},
    {"dg", NodeKind::Divisor, 1},
    {"db", NodeKind::Divisor, 2},
    {"x", NodeKind::Column, 0},
    {"y", NodeKind::Row, 0},
}};
// Searched before Names, so a function's name with no "(" after it is reported as a missing "("
// and not as an unknown name.
constexpr std::array<std::string_view, 4> Functions = {"min", "max", "abs", "clamp"};

// Levenshtein distance with a single row of the table kept: after round i, row[j] is the distance
// between the first i characters of a and the first j of b. diagonal saves the entry above and to
// the left, which the row has already overwritten.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string UnknownName(std::string_view name) {
    std::string message = "unknown name \"" + std::string(name) + "\"";
    std::string_view best;
    // Starting at 3 with a strict comparison admits distances 0 to 2 and lets the first of equals
    // win. For "gren", red comes first at distance 2, then green replaces it at 1.
    std::size_t bestDistance = 3; // a suggestion within two edits
    const auto consider = [&](std::string_view known) {
        // Every known name is much shorter than this, so a longer one has no near match and the
        // table need not be built.
        if (name.size() > 64)
            return;
        const std::size_t d = EditDistance(name, known);
        if (d < bestDistance)
            bestDistance = d, best = known;
    };
    for (const NamedValue& n : Names)
        consider(n.name);
    for (std::string_view f : Functions)
        consider(f);
    if (!best.empty())
        message += " (did you mean \"" + std::string(best) + "\"?)";
    return message;
}

// Reads one line's expression into `nodes`.
class Parser {
public:
    // nodes and operations belong to the caller and are shared by the parsers of all lines, so
    // node indices run through the whole rule and the operation limit applies to the rule, not to
    // one line. tokens is held by reference and must outlive the parser.
    Parser(const std::vector<Token>& tokens, int line, std::vector<Node>& nodes, int& operations)
        : tokens_(tokens), line_(line), nodes_(nodes), operations_(operations) {}

    int Expression() { return Conditional(0); }
    const Token& Peek() const { return tokens_[at_]; }
    bool At(std::string_view punct) const { return Peek().kind == Tok::Punct && Peek().text == punct; }
    void Expect(std::string_view punct) {
        if (!At(punct))
            Fail(line_, Peek().column, "expected \"" + std::string(punct) + "\"");
        ++at_;
    }
    void Skip() { ++at_; }

private:
    // Called first in Conditional and Unary, through which the nesting recursion passes, so a long
    // run of "(" or "-" fails here and does not exhaust the stack.
    void Enter(int depth) const {
        if (depth > MaxRuleNesting)
            Fail(line_, Peek().column, "the expression is nested too deeply");
    }
    // Counts operators, functions and offset reads; plain names and numbers cost nothing. The
    // failure has no position because the limit belongs to the whole rule.
    void Count() {
        static_assert(MaxRuleOperations == 4096, "the message says the limit");
        if (++operations_ > MaxRuleOperations)
            Fail(0, 0, "the rule is too long (more than 4,096 operations)");
    }
    int Add(Node n) {
        nodes_.push_back(n);
        return static_cast<int>(nodes_.size()) - 1;
    }
    int Binary(ColumnOp op, int a, int b) {
        Count();
        Node n;
        n.kind = NodeKind::Binary;
        n.op = op;
        n.a = a, n.b = b;
        return Add(n);
    }

    // `depth` counts the nesting (parentheses, arguments, unary operators, ?: branches): the recursion
    // and the tree stay bounded however the text is written.
    int Conditional(int depth) {
        Enter(depth);
        // The condition stays at this depth, and each branch is a full conditional one level down,
        // so a ? b : c ? d : e groups as a ? b : (c ? d : e).
        const int condition = Or(depth);
        if (!At("?"))
            return condition;
        Skip();
        const int then = Conditional(depth + 1);
        Expect(":");
        const int otherwise = Conditional(depth + 1);
        Count();
        Node n;
        n.kind = NodeKind::Select;
        n.op = ColumnOp::Select;
        n.a = condition, n.b = then, n.c = otherwise;
        return Add(n);
    }

    // Left-associative levels, from || down to * / %.
    struct Level {
        std::array<std::string_view, 4> ops;
        std::array<ColumnOp, 4> codes;
        int count;
    };
    int Or(int depth) { return Left(0, depth); }
    // Reads one precedence level: operands come from the next level, or from Unary below the last.
    // In 2 + 3 * 4 - 1 the + level takes 2, gets 3 * 4 whole from the level under it, joins them,
    // then goes on to - 1.
    int Left(int level, int depth) {
        static const std::array<Level, 6> levels = {{
            {{"||"}, {ColumnOp::Or}, 1},
            {{"&&"}, {ColumnOp::And}, 1},
            {{"==", "!="}, {ColumnOp::Eq, ColumnOp::Ne}, 2},
            {{"<", "<=", ">", ">="}, {ColumnOp::Lt, ColumnOp::Le, ColumnOp::Gt, ColumnOp::Ge}, 4},
            {{"+", "-"}, {ColumnOp::Add, ColumnOp::Sub}, 2},
            {{"*", "/", "%"}, {ColumnOp::Mul, ColumnOp::Div, ColumnOp::Mod}, 3},
        }};
        const auto operand = [&] {
            return level + 1 < static_cast<int>(levels.size()) ? Left(level + 1, depth) : Unary(depth);
        };
        int left = operand();
        for (;;) {
            const Level& l = levels[static_cast<std::size_t>(level)];
            int found = -1;
            for (int k = 0; k < l.count; ++k)
                if (At(l.ops[static_cast<std::size_t>(k)]))
                    found = k;
            if (found < 0)
                return left;
            Skip();
            // Folding into left as the loop goes makes equal operators group from the left: 8 - 3
            // - 2 is (8 - 3) - 2 = 3. A long chain adds no nesting depth, only operations.
            left = Binary(l.codes[static_cast<std::size_t>(found)], left, operand());
        }
    }

    int Unary(int depth) {
        Enter(depth);
        if (At("-")) {
            Skip();
            // -2147483648 is a constant of its own: 2147483648 alone does not fit.
            if (Peek().kind == Tok::Number && Peek().value == std::int64_t{1} << 31) {
                Skip();
                Node n;
                n.value = INT_MIN;
                return Add(n);
            }
            // Other negative numbers are Neg applied to a constant: -5 costs an operation here and
            // becomes a plain constant when Apply folds it.
            return UnaryOf(ColumnOp::Neg, Unary(depth + 1));
        }
        if (At("!")) {
            Skip();
            return UnaryOf(ColumnOp::Not, Unary(depth + 1));
        }
        return Primary(depth);
    }
    int UnaryOf(ColumnOp op, int a) {
        Count();
        Node n;
        n.kind = NodeKind::Unary;
        n.op = op;
        n.a = a;
        return Add(n);
    }

    // An offset argument: an integer constant in -3..3 with an optional sign.
    int OffsetArgument() {
        const int column = Peek().column;
        int sign = 1;
        if (At("-") || At("+")) {
            sign = At("-") ? -1 : 1;
            Skip();
        }
        if (Peek().kind != Tok::Number || Peek().value > 3)
            Fail(line_, column, "the offset must be a constant from -3 to 3");
        const int v = sign * static_cast<int>(Peek().value);
        Skip();
        return v;
    }

    int Primary(int depth) {
        const Token t = Peek();
        if (t.kind == Tok::Number) {
            // 2147483648 is accepted only straight after a minus, where Unary takes it; anywhere
            // else it arrives here and is refused.
            if (t.value > INT_MAX)
                Fail(line_, t.column, "the number is larger than 2147483647");
            Skip();
            Node n;
            n.value = static_cast<std::int32_t>(t.value);
            return Add(n);
        }
        if (At("(")) {
            Skip();
            const int inner = Conditional(depth + 1);
            Expect(")");
            return inner;
        }
        if (t.kind != Tok::Name)
            Fail(line_, t.column, "expected a number, a name or \"(\"");
        Skip();
        const auto function = std::find(Functions.begin(), Functions.end(), t.text);
        if (function != Functions.end()) {
            Expect("(");
            std::vector<int> args{Conditional(depth + 1)};
            // Exactly this many arguments are read: one too few fails on the missing "," and one
            // too many on the missing ")".
            const std::size_t wanted = t.text == "abs" ? 1 : t.text == "clamp" ? 3 : 2;
            while (args.size() < wanted) {
                Expect(",");
                args.push_back(Conditional(depth + 1));
            }
            Expect(")");
            if (t.text == "abs")
                return UnaryOf(ColumnOp::Abs, args[0]);
            if (t.text == "min")
                return Binary(ColumnOp::Min, args[0], args[1]);
            if (t.text == "max")
                return Binary(ColumnOp::Max, args[0], args[1]);
            // clamp(v, low, high) is min(max(v, low), high) and costs two operations: clamp(300,
            // 0, 255) takes max = 300, then min = 255. With low above high the result is high:
            // clamp(5, 10, 3) gives 3.
            return Binary(ColumnOp::Min, Binary(ColumnOp::Max, args[0], args[1]), args[2]);
        }
        const auto named =
            std::find_if(Names.begin(), Names.end(), [&](const NamedValue& n) { return n.name == t.text; });
        if (named == Names.end())
            Fail(line_, t.column, UnknownName(t.text));
        Node n;
        n.kind = named->kind;
        n.channel = named->channel;
        // Only a bare channel name turns into a cell read by "(", as in red(-1, 2). After any
        // other name the "(" is left unread, and the caller fails on it.
        if (n.kind == NodeKind::Plane && At("(")) {
            Skip();
            n.kind = NodeKind::Offset;
            n.dx = OffsetArgument();
            Expect(",");
            n.dy = OffsetArgument();
            Expect(")");
            Count();
        }
        return Add(n);
    }

    const std::vector<Token>& tokens_;
    int line_;
    std::vector<Node>& nodes_;
    int& operations_;
    std::size_t at_ = 0;
};

// A value during compilation: a constant, a scalar computed once per generation, or a column slot.
struct Value {
    // A default Value is the constant 0, which stands for a channel that has no statement.
    enum class Is { Constant, Scalar, Varying } is = Is::Constant;
    std::int32_t constant = 0;
    Operand operand; // Scalar and Varying
};

// Fills one CustomRuleProgram from the rule's trees. Compile and OperandOf run for each channel in
// turn and share constants_ and seen_, so a part common to two channels is computed once.
// AssignSlots then runs once, after the last channel, because it needs every reader of a value;
// nothing may be compiled after it, since Slot operands then hold slot numbers.
class Compiler {
public:
    Compiler(const std::vector<Node>& nodes, CustomRuleProgram& program) : nodes_(nodes), p_(program) {
        seen_.reserve(nodes.size());
    }

    // Compiles operands before the operation that reads them, so an instruction's Slot operands
    // have smaller numbers than the instruction itself; the backward pass in DropUnread and the
    // slot assignment rest on that. A chain such as x + x + x recurses once per operator, so the
    // operation limit, not the nesting limit, bounds the depth.
    Value Compile(int index) {
        const Node& n = nodes_[static_cast<std::size_t>(index)];
        switch (n.kind) {
        case NodeKind::Constant:
            return {Value::Is::Constant, n.value, {}};
        case NodeKind::Plane:
            return Varying({OperandKind::Plane, static_cast<std::uint16_t>(n.channel)});
        case NodeKind::Row:
            return Varying({OperandKind::Row, 0});
        case NodeKind::Column:
            return Varying({OperandKind::Column, 0});
        case NodeKind::Divisor: {
            ColumnInstruction in;
            in.op = ColumnOp::Divisor;
            in.channel = static_cast<std::uint8_t>(n.channel);
            return Scalar(in);
        }
        case NodeKind::Sum:
        case NodeKind::Left:
        case NodeKind::Right:
        case NodeKind::Offset: {
            ColumnInstruction in;
            in.op = n.kind == NodeKind::Sum     ? ColumnOp::Sum
                    : n.kind == NodeKind::Left  ? ColumnOp::Left
                    : n.kind == NodeKind::Right ? ColumnOp::Right
                                                : ColumnOp::Offset;
            in.channel = static_cast<std::uint8_t>(n.channel);
            in.dx = static_cast<std::int8_t>(n.dx);
            in.dy = static_cast<std::int8_t>(n.dy);
            if (in.op != ColumnOp::Offset)
                p_.NeedsVerticalSums[static_cast<std::size_t>(n.channel)] = true;
            return Column(in, {});
        }
        case NodeKind::Unary:
            return Apply(n.op, {Compile(n.a)});
        case NodeKind::Binary: {
            const Value a = Compile(n.a);
            return Apply(n.op, {a, Compile(n.b)});
        }
        case NodeKind::Select: {
            const Value a = Compile(n.a);
            const Value b = Compile(n.b);
            return Apply(n.op, {a, b, Compile(n.c)});
        }
        }
        return {};
    }

    // The operand of a value, a constant placed among the scalars.
    Operand OperandOf(const Value& v) {
        if (v.is != Value::Is::Constant)
            return v.operand;
        // Each distinct constant takes one scalar however often it occurs. At most 4,096
        // operations of at most three operands keep the indices well inside 16 bits.
        const auto [at, added] =
            constants_.try_emplace(v.constant, static_cast<std::uint16_t>(p_.Scalars.size()));
        if (added)
            p_.Scalars.push_back(v.constant);
        return {OperandKind::Scalar, at->second};
    }

private:
    static Value Varying(Operand o) { return {Value::Is::Varying, 0, o}; }

    // Commutative operations take their operands in one order, so that a + b and b + a are one value.
    static bool Commutes(ColumnOp op) {
        switch (op) {
        case ColumnOp::Add:
        case ColumnOp::Mul:
        case ColumnOp::Eq:
        case ColumnOp::Ne:
        case ColumnOp::And:
        case ColumnOp::Or:
        case ColumnOp::Min:
        case ColumnOp::Max:
            return true;
        default:
            return false;
        }
    }

    // An instruction's identity: the same key twice is the same value, computed once.
    using Key = std::array<int, 11>;
    // Only the key is put in order, not the instruction: red + green and green + red both give
    // (Plane, 0), (Plane, 1). The first entry keeps scalar and column instructions apart, since
    // their stored values index different arrays. A Guard's extra fields are not in the key, which
    // is enough because guards are made in AssignSlots, after the last lookup.
    static Key KeyOf(const ColumnInstruction& in, bool column) {
        int ak = static_cast<int>(in.a.kind), ai = in.a.index, bk = static_cast<int>(in.b.kind),
            bi = in.b.index;
        if (Commutes(in.op) && std::pair(bk, bi) < std::pair(ak, ai))
            std::swap(ak, bk), std::swap(ai, bi);
        return {column ? 1 : 0,
                static_cast<int>(in.op),
                in.channel,
                in.dx,
                in.dy,
                ak,
                ai,
                bk,
                bi,
                static_cast<int>(in.c.kind),
                in.c.index};
    }

    // Scalars holds constants and results side by side, so the result's place is the current end
    // of the list; the 0 pushed there is filled when the scalar program runs. Because operands are
    // compiled first, running the program in order finds each one ready.
    Value Scalar(ColumnInstruction in) {
        const auto [at, added] = seen_.try_emplace(KeyOf(in, false), static_cast<int>(p_.Scalars.size()));
        if (added) {
            in.dest = static_cast<std::uint16_t>(p_.Scalars.size());
            p_.Scalars.push_back(0);
            p_.ScalarProgram.push_back(in);
        }
        return {Value::Is::Scalar, 0, {OperandKind::Scalar, static_cast<std::uint16_t>(at->second)}};
    }

    // Until AssignSlots, a Slot operand names the instruction whose value it is.
    Value Column(ColumnInstruction in, std::initializer_list<Value>) {
        const auto [at, added] =
            seen_.try_emplace(KeyOf(in, true), static_cast<int>(p_.ColumnProgram.size()));
        if (added) {
            in.dest = static_cast<std::uint16_t>(p_.ColumnProgram.size());
            p_.ColumnProgram.push_back(in);
        }
        return Varying({OperandKind::Slot, static_cast<std::uint16_t>(at->second)});
    }

public:
    // Gives each instruction's value a slot, reused once its last reader has run; a destination is never
    // one of its own operands, so the sweep's loops may take them as distinct arrays. The channels'
    // values are read at the end and keep their slots.
    void AssignSlots() {
        // The order matters: dead comparisons would inflate the reader counts that FuseGuards and
        // MarkFinals test for 1. FuseGuards and FuseFinals can each leave values unread, and
        // removing them renumbers the instructions, so Final is worked out again after the last
        // removal.
        DropUnread();
        FuseGuards();
        DropUnread();
        MarkFinals();
        FuseFinals();
        DropUnread();
        MarkFinals();
        std::vector<ColumnInstruction>& code = p_.ColumnProgram;
        constexpr int End = INT_MAX;
        std::vector<int> lastUse(code.size(), -1);
        const auto operands = [](ColumnInstruction& in) {
            return std::array<Operand*, 3>{&in.a, &in.b, &in.c};
        };
        // Instructions are scanned in order, so the last write for a value is its last reader.
        for (std::size_t k = 0; k < code.size(); ++k)
            for (Operand* o : operands(code[k]))
                if (o->kind == OperandKind::Slot)
                    lastUse[o->index] = static_cast<int>(k);
        for (Operand& v : p_.Value)
            if (v.kind == OperandKind::Slot)
                lastUse[v.index] = End;
        // Last instructions run after all the others, whatever their place in the list, so what
        // they read must survive to the end.
        for (const int last : p_.Final)
            if (last >= 0)
                for (Operand* o : operands(code[static_cast<std::size_t>(last)]))
                    if (o->kind == OperandKind::Slot)
                        lastUse[o->index] = End;
        std::vector<std::uint16_t> slotOf(code.size());
        for (std::size_t k = 0; k < code.size(); ++k) {
            ColumnInstruction& in = code[k];
            // A channel's last instruction writes the next values, never its slot: it takes none.
            const bool final =
                std::find(p_.Final.begin(), p_.Final.end(), static_cast<int>(k)) != p_.Final.end();
            // The destination is taken before the operands' slots are released, which is what
            // keeps it apart from them. With only slots 0 and 1 open, both read here for the last
            // time, the result goes to 2 and only then are 0 and 1 free.
            in.dest = slotOf[k] = final ? 0 : TakeSlot();
            for (Operand* o : operands(in))
                if (o->kind == OperandKind::Slot) {
                    const std::uint16_t value = o->index;
                    o->index = slotOf[value];
                    if (lastUse[value] == static_cast<int>(k)) {
                        free_.push_back(slotOf[value]);
                        lastUse[value] = -2; // released once, however many operands read it
                    }
                }
            if (lastUse[k] == -1)
                free_.push_back(in.dest); // read by nothing
        }
        for (Operand& v : p_.Value)
            if (v.kind == OperandKind::Slot)
                v.index = slotOf[v.index];
    }

private:
    // Drops the instructions whose values nothing reads (comparisons that OneComparison joined).
    void DropUnread() {
        std::vector<ColumnInstruction>& code = p_.ColumnProgram;
        std::vector<bool> read(code.size(), false);
        for (const Operand& v : p_.Value)
            if (v.kind == OperandKind::Slot)
                read[v.index] = true;
        // One backward pass is enough: readers come after what they read, so by the time
        // instruction k is reached, every use of it has been marked.
        for (std::size_t k = code.size(); k-- > 0;)
            if (read[k])
                for (const Operand* o : {&code[k].a, &code[k].b, &code[k].c})
                    if (o->kind == OperandKind::Slot)
                        read[o->index] = true;
        std::vector<std::uint16_t> moved(code.size());
        std::size_t kept = 0;
        for (std::size_t k = 0; k < code.size(); ++k) {
            if (!read[k])
                continue;
            // Survivors move down in place; kept never passes k, so nothing still to be visited is
            // overwritten. With 1 dropped from 0, 1, 2, instruction 2 becomes 1, and moved[2] = 1
            // redirects its later readers.
            ColumnInstruction in = code[k];
            for (Operand* o : {&in.a, &in.b, &in.c})
                if (o->kind == OperandKind::Slot)
                    o->index = moved[o->index];
            moved[k] = static_cast<std::uint16_t>(kept);
            code[kept++] = in;
        }
        code.resize(kept);
        for (Operand& v : p_.Value)
            if (v.kind == OperandKind::Slot)
                v.index = moved[v.index];
    }

    // How many instructions and channel values read each instruction's result.
    std::vector<int> Readers() const {
        // Counts operand places, not instructions: in v * v the value v has two readers.
        std::vector<int> readers(p_.ColumnProgram.size(), 0);
        for (const ColumnInstruction& in : p_.ColumnProgram)
            for (const Operand* o : {&in.a, &in.b, &in.c})
                if (o->kind == OperandKind::Slot)
                    ++readers[o->index];
        for (const Operand& v : p_.Value)
            if (v.kind == OperandKind::Slot)
                ++readers[v.index];
        return readers;
    }

    // A select between two scalars on a comparison with a min or max, each read only by the next, as one
    // Guard; the comparison and the bound are dropped as unread. bound(b, c) < a is a > bound(b, c).
    void FuseGuards() {
        std::vector<ColumnInstruction>& code = p_.ColumnProgram;
        const std::vector<int> readers = Readers();
        const auto onlyRead = [&](const Operand& o,
                                  std::initializer_list<ColumnOp> ops) -> const ColumnInstruction* {
            // A value with a second reader has to be computed anyway, so fusing it would save
            // nothing.
            if (o.kind != OperandKind::Slot || readers[o.index] != 1)
                return nullptr;
            const ColumnInstruction& in = code[o.index];
            return std::find(ops.begin(), ops.end(), in.op) != ops.end() ? &in : nullptr;
        };
        const auto column = [](const Operand& o) { return o.kind != OperandKind::Scalar; };
        for (ColumnInstruction& in : code) {
            // then and otherwise are stored as indices into Scalars, so both branches must be
            // scalars.
            if (in.op != ColumnOp::Select || in.b.kind != OperandKind::Scalar ||
                in.c.kind != OperandKind::Scalar)
                continue;
            const ColumnInstruction* test =
                onlyRead(in.a, {ColumnOp::Lt, ColumnOp::Le, ColumnOp::Gt, ColumnOp::Ge});
            if (!test)
                continue;
            // sum_red > max(sum_green, sum_blue) ? 1 : -1 has the bound on the right and is taken
            // as it is: compare Gt, value sum_red, bound Max. With the bound on the left,
            // max(sum_green, sum_blue) < sum_red, the sides are exchanged and Lt becomes Gt, which
            // gives the same Guard.
            ColumnOp compare = test->op;
            Operand value = test->a;
            const ColumnInstruction* bound = onlyRead(test->b, {ColumnOp::Min, ColumnOp::Max});
            if (!bound) {
                bound = onlyRead(test->a, {ColumnOp::Min, ColumnOp::Max});
                value = test->b;
                compare = compare == ColumnOp::Lt   ? ColumnOp::Gt
                          : compare == ColumnOp::Le ? ColumnOp::Ge
                          : compare == ColumnOp::Gt ? ColumnOp::Lt
                                                    : ColumnOp::Le;
            }
            if (!bound || !column(value) || !column(bound->a) || !column(bound->b))
                continue;
            // Built as a copy and written over the select, so it keeps the instruction's number
            // and the operands that name it stay right.
            ColumnInstruction guard = in;
            guard.op = ColumnOp::Guard;
            guard.compare = compare;
            guard.bound = bound->op;
            guard.then = in.b.index;
            guard.otherwise = in.c.index;
            guard.a = value;
            guard.b = bound->a;
            guard.c = bound->b;
            in = guard;
        }
    }

    // Each channel's last instruction that can write the next values itself (CustomRule.h's Final).
    void MarkFinals() {
        const std::vector<ColumnInstruction>& code = p_.ColumnProgram;
        const std::vector<int> readers = Readers();
        p_.Final = {-1, -1, -1};
        for (std::size_t c = 0; c < 3; ++c) {
            const Operand& v = p_.Value[c];
            // A value that is a plane, a row or a scalar has no instruction to run last, as in red
            // = green. One with two readers, perhaps shared by two channels, needs a slot for the
            // other reader.
            if (v.kind != OperandKind::Slot || readers[v.index] != 1)
                continue;
            const ColumnInstruction& in = code[v.index];
            const bool reads = in.op == ColumnOp::Sum || in.op == ColumnOp::Left ||
                               in.op == ColumnOp::Right || in.op == ColumnOp::Offset;
            const bool plane = in.a.kind == OperandKind::Plane || in.b.kind == OperandKind::Plane ||
                               in.c.kind == OperandKind::Plane;
            if (!reads && !plane)
                p_.Final[c] = v.index;
        }
    }

    // A channel's last instruction of the common shapes, a quotient of neighbour reads by a scalar or a
    // Guard on them, reads them as neighbour operands: the sweep computes them where it needs them, in
    // registers, and the reads and the sum or product between are dropped unless something else reads
    // them. A Guard only when the three channels run jointly: alone, its reads from V cost more loads
    // than the slots they replace.
    void FuseFinals() {
        std::vector<ColumnInstruction>& code = p_.ColumnProgram;
        const auto neighbour = [&](const Operand& o) -> std::optional<Operand> {
            if (o.kind != OperandKind::Slot)
                return std::nullopt;
            const ColumnInstruction& in = code[o.index];
            const OperandKind kind = in.op == ColumnOp::Sum     ? OperandKind::Sum
                                     : in.op == ColumnOp::Left  ? OperandKind::Left
                                     : in.op == ColumnOp::Right ? OperandKind::Right
                                                                : OperandKind::Slot;
            if (kind == OperandKind::Slot)
                return std::nullopt;
            return Operand{kind, in.channel};
        };
        std::vector<std::pair<int, ColumnInstruction>> guards; // as they were
        for (const int last : p_.Final) {
            if (last < 0)
                continue;
            ColumnInstruction& in = code[static_cast<std::size_t>(last)];
            if (in.op == ColumnOp::Guard) {
                const auto a = neighbour(in.a), b = neighbour(in.b), c = neighbour(in.c);
                if (a && b && c) {
                    // RunsJointly looks at the program itself, so guards are rewritten on trial
                    // and the originals kept for putting back.
                    guards.emplace_back(last, in);
                    in.a = *a, in.b = *b, in.c = *c;
                }
                continue;
            }
            if (in.op != ColumnOp::Div || in.b.kind != OperandKind::Scalar || in.a.kind != OperandKind::Slot)
                continue;
            const Operand divisor = in.b;
            // A lone neighbour is treated as a product with 1: sum_red / dr becomes (1 * sum_red)
            // / dr. OperandOf may lengthen Scalars but not the column program, so the reference
            // "in" stays valid.
            if (const auto single = neighbour(in.a)) {
                in.op = ColumnOp::ProductQuotient;
                in.a = OperandOf({Value::Is::Constant, 1, {}});
                in.b = *single;
                in.c = divisor;
                continue;
            }
            const ColumnInstruction dividend = code[in.a.index];
            if (dividend.op == ColumnOp::Add) {
                const auto a = neighbour(dividend.a), b = neighbour(dividend.b);
                if (a && b)
                    in.op = ColumnOp::SumQuotient, in.a = *a, in.b = *b, in.c = divisor;
            } else if (dividend.op == ColumnOp::Mul) {
                // The scalar may stand on either side: sum_red * 3 / 4 and 3 * sum_red / 4 both
                // become factor 3, neighbour sum_red, divisor 4. With no scalar, factor is the
                // right operand and the kind check below rejects it.
                const bool scalarFirst = dividend.a.kind == OperandKind::Scalar;
                const Operand factor = scalarFirst ? dividend.a : dividend.b;
                const auto b = neighbour(scalarFirst ? dividend.b : dividend.a);
                if (factor.kind == OperandKind::Scalar && b)
                    in.op = ColumnOp::ProductQuotient, in.a = factor, in.b = *b, in.c = divisor;
            }
        }
        // Guards are all or nothing: unless the three channels match, each one gets its slot
        // operands back, and the reads it needs then count as read in the next DropUnread.
        if (!RunsJointly(p_))
            for (const auto& [at, in] : guards)
                code[static_cast<std::size_t>(at)] = in;
    }

    std::uint16_t TakeSlot() {
        // A new slot is opened only when none is free, so SlotCount ends as the most slots held at
        // one time.
        if (!free_.empty()) {
            const std::uint16_t s = free_.back();
            free_.pop_back();
            return s;
        }
        return static_cast<std::uint16_t>(p_.SlotCount++);
    }

    Value Apply(ColumnOp op, std::initializer_list<Value> args) {
        const Value* v = args.begin();
        const std::size_t n = args.size();
        bool allConstant = true, anyVarying = false;
        for (const Value& a : args) {
            allConstant = allConstant && a.is == Value::Is::Constant;
            anyVarying = anyVarying || a.is == Value::Is::Varying;
        }
        // Folding goes through EvaluateOp, so it keeps the language's own arithmetic: 7 / 0
        // becomes the constant 0. The inputs take no place in Scalars, since OperandOf has not
        // been called yet.
        if (allConstant) {
            const std::int32_t a = v[0].constant, b = n > 1 ? v[1].constant : 0,
                               c = n > 2 ? v[2].constant : 0;
            return {Value::Is::Constant, EvaluateOp(op, a, b, c), {}};
        }
        if (n == 2 && (op == ColumnOp::Or || op == ColumnOp::And))
            if (const std::optional<Value> one = OneComparison(op, v[0], v[1]))
                return *one;
        ColumnInstruction in;
        in.op = op;
        in.a = OperandOf(v[0]);
        if (n > 1)
            in.b = OperandOf(v[1]);
        if (n > 2)
            in.c = OperandOf(v[2]);
        if (!anyVarying)
            return Scalar(in);
        return Column(in, args);
    }

    // Two comparisons of one value joined by || or && as one comparison with the nearer bound:
    // a < b || a < c is a < max(b, c), b < a && c < a is max(b, c) < a, and so on; 1 or 0 all the same.
    std::optional<Value> OneComparison(ColumnOp join, const Value& x, const Value& y) {
        const auto comparison = [&](const Value& v) -> const ColumnInstruction* {
            if (v.is != Value::Is::Varying || v.operand.kind != OperandKind::Slot)
                return nullptr;
            const ColumnInstruction& in = p_.ColumnProgram[v.operand.index];
            const bool compares = in.op == ColumnOp::Lt || in.op == ColumnOp::Le || in.op == ColumnOp::Gt ||
                                  in.op == ColumnOp::Ge;
            return compares ? &in : nullptr;
        };
        const ColumnInstruction* p = comparison(x);
        const ColumnInstruction* q = comparison(y);
        if (!p || !q || p->op != q->op)
            return std::nullopt;
        const auto same = [](const Operand& a, const Operand& b) {
            return a.kind == b.kind && a.index == b.index;
        };
        // A constant operand is already among the scalars and comes back as a Scalar, so red < 10
        // || red < 20 becomes red < max(10, 20), the max being a scalar instruction run once per
        // generation. For red = 15 the two tests give 0 | 1 = 1, and 15 < 20 gives 1.
        const auto valueOf = [](const Operand& o) {
            return o.kind == OperandKind::Scalar ? Value{Value::Is::Scalar, 0, o} : Varying(o);
        };
        const bool less = p->op == ColumnOp::Lt || p->op == ColumnOp::Le;
        const bool either = join == ColumnOp::Or;
        const ColumnInstruction first = *p, second = *q; // Apply may move the program
        if (same(first.a, second.a)) {                   // a < b, a < c: either wants the larger bound
            // The four cases: < with || and > with && take the larger bound, < with && and > with
            // || the smaller. The two old comparisons stay in the program until DropUnread finds
            // them unread.
            const ColumnOp bound = less == either ? ColumnOp::Max : ColumnOp::Min;
            const Value b = Apply(bound, {valueOf(first.b), valueOf(second.b)});
            return Apply(first.op, {valueOf(first.a), b});
        }
        if (same(first.b, second.b)) { // b < a, c < a: either wants the smaller
            const ColumnOp bound = less == either ? ColumnOp::Min : ColumnOp::Max;
            const Value a = Apply(bound, {valueOf(first.a), valueOf(second.a)});
            return Apply(first.op, {a, valueOf(first.b)});
        }
        return std::nullopt;
    }

    const std::vector<Node>& nodes_;
    CustomRuleProgram& p_;
    std::vector<std::uint16_t> free_;
    std::map<std::int32_t, std::uint16_t> constants_; // where each constant is among the scalars
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::size_t h = 0;
            for (const int v : k)
                h = h * 0x9E3779B97F4A7C15u + static_cast<std::size_t>(static_cast<unsigned>(v));
            return h ^ h >> 29;
        }
    };
    std::unordered_map<Key, int, KeyHash> seen_; // each instruction's value, by its key
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Counts the bytes that start a character, so it needs valid UTF-8: C3 A9 is two bytes and counts
// once.
std::size_t CharacterCount(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Works in stages: size, encoding, then each line into a tree in the shared nodes, and code only
// after the last line has parsed. The first error throws and ends it, so a half-built program is
// never returned.
RuleCompilation Compile(std::string_view text) {
    if (text.size() > MaxRuleTextBytes)
        Fail(0, 0, "the rule is larger than 64 KiB");
    // A byte-order mark, which editors may write first, is no part of the rule: lines and columns
    // count as without it.
    const std::string_view whole = text;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Valid UTF-8 throughout, so that every name and message is.
    {
        int line = 1, column = 1;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t n = Utf8Length(text, i);
            if (n == 0)
                Fail(line, column, "the text is not valid UTF-8");
            if (text[i] == '\n')
                ++line, column = 1;
            else
                ++column;
            i += n;
        }
    }
    std::vector<Node> nodes;
    int operations = 0;
    std::string name = "Custom rule";
    bool named = false, anyStatement = false;
    std::array<int, 3> root = {-1, -1, -1};
    std::array<bool, 3> sets{};
    std::array<int, 3> setOn{};
    int lineNumber = 0;
    // The test is <= so that the last line is read with or without a line feed; at the end start
    // becomes size + 1. An empty text is one empty line, and compiles to a rule that adds 0 to
    // each channel.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Done before the test for "name:", so a name cannot contain #. find gives npos when there
        // is none, and min turns that into the full length.
        line = line.substr(0, std::min(line.find('#'), line.size()));
        const std::string_view content = Trim(line);
        if (content.empty())
            continue;
        // `name:` takes the rest of the line as it is, so it is read before the line is tokenized.
        if (content.substr(0, 4) == "name" && Trim(content.substr(4)).substr(0, 1) == ":") {
            // content is a view into line, so the difference of the two pointers is the number of
            // bytes trimmed from the front, counted here in characters.
            const int column = static_cast<int>(CharacterCount(
                                   line.substr(0, static_cast<std::size_t>(content.data() - line.data())))) +
                               1;
            if (named || anyStatement)
                Fail(lineNumber, column, "\"name:\" must be the first statement");
            const std::string_view value = Trim(Trim(content.substr(4)).substr(1));
            if (value.empty())
                Fail(lineNumber, column, "expected a name after \"name:\"");
            if (CharacterCount(value) > static_cast<std::size_t>(MaxRuleNameLength))
                Fail(lineNumber, column, "the name is longer than 40 characters");
            name = std::string(value);
            named = true;
            anyStatement = true;
            continue;
        }
        anyStatement = true;
        const std::vector<Token> tokens = Tokenize(line, lineNumber);
        const Token& target = tokens[0];
        const auto channel = std::find(Channels.begin(), Channels.end(), target.text);
        if (target.kind != Tok::Name || channel == Channels.end())
            Fail(lineNumber, target.column, "expected \"red\", \"green\" or \"blue\"");
        const auto c = static_cast<std::size_t>(channel - Channels.begin());
        Parser parser(tokens, lineNumber, nodes, operations);
        parser.Skip();
        const bool set = parser.At("=");
        if (!set && !parser.At("+="))
            Fail(lineNumber, parser.Peek().column, "expected \"+=\" or \"=\"");
        parser.Skip();
        const int expression = parser.Expression();
        // Expression stops at the first token it has no use for, so red = 1 2 parses as 1 and is
        // refused here.
        if (parser.Peek().kind != Tok::End)
            Fail(lineNumber, parser.Peek().column, "expected the end of the line");
        // Checked after the expression, so a syntax error in the second statement is reported
        // first.
        if (root[c] >= 0)
            Fail(lineNumber, 0, "\"" + std::string(Channels[c]) + "\" is set twice");
        root[c] = expression;
        sets[c] = set;
        setOn[c] = lineNumber;
    }
    auto program = std::make_unique<CustomRuleProgram>();
    Compiler compiler(nodes, *program);
    for (std::size_t c = 0; c < 3; ++c) {
        program->Sets[c] = sets[c];
        // A channel with no statement gets the constant 0 with Sets false, that is += 0, so its
        // next value is left as it is.
        program->Value[c] = compiler.OperandOf(root[c] >= 0 ? compiler.Compile(root[c]) : Value{});
    }
    compiler.AssignSlots();
    return {std::make_shared<CustomRule>(std::string(whole), name, std::move(program)), std::nullopt};
}

} // namespace

// Failure stops here: the caller gets either a rule and no error, or no rule and the error. Other
// exceptions, such as running out of memory, pass through.
RuleCompilation CompileRule(std::string_view utf8Text) {
    try {
        return Compile(utf8Text);
    } catch (const Failure& f) {
        return {nullptr, f.error};
    }
}
