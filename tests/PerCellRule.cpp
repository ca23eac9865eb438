// SPDX-License-Identifier: MIT
// The language read as its README states it, with nothing of the compiler's: no folding, no sharing,
// no fused shapes; each node of the tree evaluated for every cell asked for.
#include "PerCellRule.h"

#include "Neighbours.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace {

using Node = PerCellRule::Node;
using Values = std::vector<std::int64_t>;

// Thrown by the tokenizer and the parser at the first thing they cannot read. Read catches this
// type alone and turns it into nullopt and a reason; any other exception passes through to the
// caller.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Token {
    enum class Kind { Name, Number, Punct, End } kind = Kind::End;
    std::string text;
    std::int64_t value = 0;
};

// Plain ASCII comparisons, so the locale has no say in what a name is, and a byte above 127 is not
// a letter even where char is signed.
bool Letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// Splits one line, already without its comment, into tokens. Blanks separate tokens and are
// dropped; a character outside the language throws Unreadable.
std::vector<Token> Tokens(std::string_view line) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        Token t;
        std::size_t n = 1;
        if (Letter(c)) {
            while (i + n < line.size() && (Letter(line[i + n]) || Digit(line[i + n])))
                ++n;
            t.kind = Token::Kind::Name;
        } else if (Digit(c)) {
            while (i + n < line.size() && Digit(line[i + n]))
                ++n;
            // Leading zeros and all: only whether it is past 2^31 matters beyond its value.
            for (std::size_t k = 0; k < n; ++k)
                t.value = std::min<std::int64_t>(t.value * 10 + (line[i + k] - '0'), std::int64_t{1} << 40);
            // The value stops growing at 2^40, so a number of twenty digits cannot overflow the
            // sum and is still large enough for Primary to refuse it.
            t.kind = Token::Kind::Number;
        } else {
            static const std::string_view pairs[] = {"==", "!=", "<=", ">=", "&&", "||", "+="};
            // At the last character of the line this holds one character and matches no pair. A
            // lone & or | is not in the list of single characters below either, so it is refused.
            const std::string_view two = line.substr(i, 2);
            for (const std::string_view p : pairs)
                if (two == p)
                    n = 2;
            if (n == 1 && std::string_view("+-*/%!()<>,?:=").find(c) == std::string_view::npos)
                throw Unreadable("an unexpected character");
            t.kind = Token::Kind::Punct;
        }
        t.text = std::string(line.substr(i, n));
        out.push_back(t);
        i += n;
    }
    // The closing End token lets Peek and At look ahead after the last real token without a bounds
    // check.
    out.push_back(Token{});
    return out;
}

// Recursive descent over the tokens of one line. Each parsing method consumes what it recognises,
// appends nodes to the caller's vector and returns the index of its subtree's root; the vector
// must outlive the reader.
class Reader {
public:
    Reader(std::vector<Token> tokens, std::vector<Node>& nodes) : tokens_(std::move(tokens)), nodes_(nodes) {}

    const Token& Peek() const { return tokens_[at_]; }
    bool At(std::string_view punct) const {
        return Peek().kind == Token::Kind::Punct && Peek().text == punct;
    }
    void Expect(std::string_view punct) {
        if (!At(punct))
            throw Unreadable("expected " + std::string(punct));
        ++at_;
    }
    // Moves on even past End, after which Peek would read outside the vector. Primary and Offset
    // throw when they are handed End, and Read takes its two tokens only where real ones stand, so
    // parsing never goes on from there.
    Token Take() { return tokens_[at_++]; }

    // ?: is right-associative and binds loosest.
    int Conditional() {
        const int condition = Binary(0);
        if (!At("?"))
            return condition;
        ++at_;
        const int then = Conditional();
        Expect(":");
        const int otherwise = Conditional();
        // The operands are stored as a = condition, b = value when it is not 0, c = value when it
        // is 0; Evaluate relies on this order.
        return Add({Node::Kind::Select, "?:", 0, 0, 0, condition, then, otherwise});
    }

private:
    // Returns an index and not a pointer, since a later push_back may move the nodes. Operands are
    // added before the node that names them, so an operand's index is always the smaller one.
    int Add(Node n) {
        nodes_.push_back(std::move(n));
        return static_cast<int>(nodes_.size()) - 1;
    }

    // Parses the operators of one level, loosest first, and takes its operands from the next
    // tighter level. Past the last level it falls through to Unary.
    int Binary(std::size_t level) {
        static const std::vector<std::vector<std::string_view>> levels = {
            {"||"}, {"&&"}, {"==", "!="}, {"<", "<=", ">", ">="}, {"+", "-"}, {"*", "/", "%"}};
        if (level == levels.size())
            return Unary();
        // The loop folds to the left: 8 - 3 - 2 first makes 8 - 3, which becomes the left operand
        // of the second minus, giving 3. Recursing at the same level for the right operand would
        // give 7.
        int left = Binary(level + 1);
        for (;;) {
            std::string op;
            for (const std::string_view o : levels[level])
                if (At(o))
                    op = std::string(o);
            if (op.empty())
                return left;
            ++at_;
            const int right = Binary(level + 1);
            left = Add({Node::Kind::Binary, op, 0, 0, 0, left, right, -1});
        }
    }

    int Unary() {
        if (At("-")) {
            ++at_;
            // Primary refuses 2147483648, so the smallest 32-bit number is recognised here,
            // together with its minus sign. After a binary minus, as in x - 2147483648, the number
            // reaches Primary without a sign and is refused.
            if (Peek().kind == Token::Kind::Number && Peek().value == std::int64_t{1} << 31) {
                ++at_;
                return Add({Node::Kind::Constant, "", -(std::int64_t{1} << 31), 0, 0, -1, -1, -1});
            }
            const int a = Unary();
            return Add({Node::Kind::Unary, "-", 0, 0, 0, a, -1, -1});
        }
        if (At("!")) {
            ++at_;
            const int a = Unary();
            return Add({Node::Kind::Unary, "!", 0, 0, 0, a, -1, -1});
        }
        return Primary();
    }

    // Reads one coordinate of an offset as an optional sign and a plain number, not an expression:
    // the distance is fixed when the rule is read. Since the sign is a token of its own, the limit
    // of 3 is tested on the magnitude.
    int Offset() {
        int sign = 1;
        if (At("-") || At("+")) {
            sign = At("-") ? -1 : 1;
            ++at_;
        }
        const Token t = Take();
        if (t.kind != Token::Kind::Number || t.value > 3)
            throw Unreadable("an offset outside -3..3");
        return sign * static_cast<int>(t.value);
    }

    int Primary() {
        const Token t = Take();
        if (t.kind == Token::Kind::Number) {
            if (t.value > 2147483647)
                throw Unreadable("a number past 2147483647");
            return Add({Node::Kind::Constant, "", t.value, 0, 0, -1, -1, -1});
        }
        if (t.kind == Token::Kind::Punct && t.text == "(") {
            // Parentheses leave no node of their own; they only restart at the loosest level, and
            // the inner root stands for the whole.
            const int inner = Conditional();
            Expect(")");
            return inner;
        }
        if (t.kind != Token::Kind::Name)
            throw Unreadable("expected an operand");
        // These four names are functions only: without an opening parenthesis Expect throws. The
        // argument count is exact, because a missing argument fails at the comma and an extra one
        // at the closing parenthesis.
        if (t.text == "min" || t.text == "max" || t.text == "abs" || t.text == "clamp") {
            Expect("(");
            std::vector<int> args{Conditional()};
            const std::size_t wanted = t.text == "abs" ? 1 : t.text == "clamp" ? 3 : 2;
            while (args.size() < wanted) {
                Expect(",");
                args.push_back(Conditional());
            }
            Expect(")");
            if (t.text == "abs")
                return Add({Node::Kind::Unary, "abs", 0, 0, 0, args[0], -1, -1});
            if (t.text == "clamp") {
                // clamp becomes min(max(value, low), high), so the upper bound wins when the
                // bounds are crossed: clamp(5, 10, 3) is min(10, 3) = 3.
                const int low = Add({Node::Kind::Binary, "max", 0, 0, 0, args[0], args[1], -1});
                return Add({Node::Kind::Binary, "min", 0, 0, 0, low, args[2], -1});
            }
            return Add({Node::Kind::Binary, t.text, 0, 0, 0, args[0], args[1], -1});
        }
        static const std::string_view names[] = {
            "red",        "green",     "blue",      "sum_red",     "sum_green",  "sum_blue", "left_red",
            "left_green", "left_blue", "right_red", "right_green", "right_blue", "dr",       "dg",
            "db",         "x",         "y"};
        bool known = false;
        for (const std::string_view n : names)
            known = known || n == t.text;
        if (!known)
            throw Unreadable("an unknown name");
        // Only the bare planes take an offset. After a name such as sum_red a parenthesis is left
        // unread, and the caller then fails on it.
        const bool plane = t.text == "red" || t.text == "green" || t.text == "blue";
        if (plane && At("(")) {
            ++at_;
            const int dx = Offset();
            Expect(",");
            const int dy = Offset();
            Expect(")");
            return Add({Node::Kind::Offset, t.text, 0, dx, dy, -1, -1, -1});
        }
        return Add({Node::Kind::Name, t.text, 0, 0, 0, -1, -1, -1});
    }

    std::vector<Token> tokens_;
    std::vector<Node>& nodes_;
    std::size_t at_ = 0;
};

// Strips the same three blanks that Tokens skips, so a line that is not empty after this yields at
// least one token before End.
std::string_view Trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reduces a 64-bit result to 32-bit two's complement: 2147483648 becomes -2147483648. Node values
// stay within 32 bits this way, so the next sum, difference or product of two of them fits in 64
// bits before it is wrapped again.
std::int64_t Wrap(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Takes the part after the underscore, so sum_green and green both give 1. Anything that is
// neither red nor green gives 2, so the name must be one that Primary has accepted.
int ChannelOf(std::string_view name) {
    const std::size_t cut = name.find('_');
    const std::string_view channel = cut == std::string_view::npos ? name : name.substr(cut + 1);
    return channel == "red" ? 0 : channel == "green" ? 1 : 2;
}

} // namespace

// The world the reference reads: a TWorld's planes or a SizedCells' alike, column by column.
struct PerCellRule::Field {
    int width = 0, height = 0;
    const std::int32_t* current[3] = {};
    const std::int32_t* next[3] = {};
    std::int32_t divisors[3] = {};

    // Coordinate v of a side of m cells wrapped onto the torus: most reads are inside already.
    static int Around(int v, int m) {
        // As unsigned, a negative coordinate is huge and fails this one test along with those past
        // the end. With m = 200, -1 goes on to the remainder -1 and becomes 199, and 200 becomes
        // 0.
        if (static_cast<unsigned>(v) < static_cast<unsigned>(m))
            return v;
        const int r = v % m;
        return r < 0 ? r + m : r;
    }
    std::int64_t At(int channel, int x, int y) const {
        return current[channel]
                      [static_cast<std::size_t>(Around(x, width)) * static_cast<std::size_t>(height) +
                       static_cast<std::size_t>(Around(y, height))];
    }
};

namespace {

using Field = PerCellRule::Field;

// A neighbour read of channel `c` at every cell asked for: the sum of its neighbours over columns
// first..last, its own cell left out.
std::int64_t NeighbourSum(const Field& f, int c, int first, int last, int x, int y) {
    // Columns -1..1 give 8 reads, and -1..0 or 0..1 give 5. The own cell is left out by its
    // offset, not by its position: in a world one column wide, the reads at dx = -1 and 1 wrap
    // back onto it and count.
    std::int64_t sum = 0;
    for (int dx = first; dx <= last; ++dx) {
        sum += f.At(c, x + dx, y - 1) + f.At(c, x + dx, y + 1);
        if (dx != 0)
            sum += f.At(c, x + dx, y);
    }
    return Wrap(sum);
}
void NeighbourSums(const Field& f, int c, int first, int last, const std::vector<int>& cells, Values& out) {
    for (std::size_t k = 0; k < cells.size(); ++k)
        out[k] = NeighbourSum(f, c, first, last, cells[k] / f.height, cells[k] % f.height);
}

// Fills `out`, already sized to `cells`, with a name's value at each cell. A cell's index is x *
// height + y, so the quotient by the height is its column and the remainder its row.
void Named(const Field& f, std::string_view name, const std::vector<int>& cells, Values& out) {
    if (name == "x" || name == "y") {
        for (std::size_t k = 0; k < cells.size(); ++k)
            out[k] = name == "x" ? cells[k] / f.height : cells[k] % f.height;
        return;
    }
    if (name == "dr" || name == "dg" || name == "db") {
        std::fill(out.begin(), out.end(), f.divisors[name == "dr" ? 0 : name == "dg" ? 1 : 2]);
        return;
    }
    const int c = ChannelOf(name);
    if (name.substr(0, 4) == "sum_")
        return NeighbourSums(f, c, -1, 1, cells, out);
    if (name.substr(0, 5) == "left_")
        return NeighbourSums(f, c, -1, 0, cells, out);
    if (name.substr(0, 6) == "right_")
        return NeighbourSums(f, c, 0, 1, cells, out);
    // A bare plane name reads the cell itself, so the index serves directly and nothing needs
    // wrapping.
    for (std::size_t k = 0; k < cells.size(); ++k)
        out[k] = f.current[c][static_cast<std::size_t>(cells[k])];
}

// Works in place: the left operand's array becomes the result, which spares an allocation for each
// operator. Both arrays must have one element per cell.
template <class F> void Combine(Values& a, const Values& b, F f) {
    for (std::size_t k = 0; k < a.size(); ++k)
        a[k] = f(a[k], b[k]);
}

// Applies one operator to whole arrays. A division or remainder by 0 gives 0, and -2147483648 / -1
// is computed in 64 bits and wraps back to -2147483648. Comparisons and logic give 1 or 0; the
// last branch is max.
void Binary(std::string_view op, Values& a, const Values& b) {
    using V = std::int64_t;
    if (op == "+")
        Combine(a, b, [](V x, V y) { return Wrap(x + y); });
    else if (op == "-")
        Combine(a, b, [](V x, V y) { return Wrap(x - y); });
    else if (op == "*")
        Combine(a, b, [](V x, V y) { return Wrap(x * y); });
    else if (op == "/")
        Combine(a, b, [](V x, V y) { return y == 0 ? 0 : Wrap(x / y); });
    else if (op == "%")
        Combine(a, b, [](V x, V y) { return y == 0 ? 0 : Wrap(x % y); });
    else if (op == "==")
        Combine(a, b, [](V x, V y) -> V { return x == y; });
    else if (op == "!=")
        Combine(a, b, [](V x, V y) -> V { return x != y; });
    else if (op == "<")
        Combine(a, b, [](V x, V y) -> V { return x < y; });
    else if (op == "<=")
        Combine(a, b, [](V x, V y) -> V { return x <= y; });
    else if (op == ">")
        Combine(a, b, [](V x, V y) -> V { return x > y; });
    else if (op == ">=")
        Combine(a, b, [](V x, V y) -> V { return x >= y; });
    else if (op == "&&")
        Combine(a, b, [](V x, V y) -> V { return x != 0 && y != 0; });
    else if (op == "||")
        Combine(a, b, [](V x, V y) -> V { return x != 0 || y != 0; });
    else if (op == "min")
        Combine(a, b, [](V x, V y) { return std::min(x, y); });
    else
        Combine(a, b, [](V x, V y) { return std::max(x, y); });
}

// Value arrays kept from one evaluation to the next: a rule evaluated for the whole world, thousands
// of times over, would otherwise spend more time having the system map fresh memory than evaluating.
thread_local std::vector<Values> Spare;
// A reused array still holds values of an earlier evaluation, so the caller must fill each
// element. Spare is per thread, so no lock is needed.
Values Fresh(std::size_t size) {
    if (Spare.empty())
        return Values(size);
    Values v = std::move(Spare.back());
    Spare.pop_back();
    v.resize(size); // every element is written before it is read
    return v;
}
// Keeps the array for a later Fresh. One whose storage has already moved on to a parent node has
// no capacity and is not kept, so calling this on each node's values at the end is harmless.
void Done(Values& v) {
    if (v.capacity() > 0)
        Spare.push_back(std::move(v));
    v = Values();
}

// Every node's values at `cells`, children before parents: the reader adds each node after its
// operands, so no recursion however long a rule's chain of operations is.
std::vector<Values> Evaluate(const std::vector<Node>& nodes, const Field& f, const std::vector<int>& cells) {
    // Sized once before the loop, so the references to operands and to `out` stay valid while
    // nodes are evaluated.
    std::vector<Values> values(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        const auto operand = [&](int k) -> Values& { return values[static_cast<std::size_t>(k)]; };
        Values& out = values[i];
        switch (n.kind) {
        case Node::Kind::Constant:
            out = Fresh(cells.size());
            std::fill(out.begin(), out.end(), n.value);
            break;
        case Node::Kind::Name:
            out = Fresh(cells.size());
            Named(f, n.op, cells, out);
            break;
        case Node::Kind::Offset: {
            const int c = ChannelOf(n.op);
            out = Fresh(cells.size());
            for (std::size_t k = 0; k < cells.size(); ++k)
                out[k] = f.At(c, cells[k] / f.height + n.dx, cells[k] % f.height + n.dy);
            break;
        }
        case Node::Kind::Unary: {
            // Takes over the child's storage and leaves the child empty. This is sound only
            // because a node is the operand of a single parent; a node shared by two would be
            // empty for the second.
            out = std::move(operand(n.a));
            const bool logical = n.op == "!", negates = n.op == "-"; // else abs
            // `!` gives 1 for 0 and 0 for anything else. Both minus and abs wrap, so
            // abs(-2147483648) stays -2147483648.
            for (std::int64_t& v : out)
                v = logical ? v == 0 : negates || v < 0 ? Wrap(-v) : v;
            break;
        }
        case Node::Kind::Binary:
            out = std::move(operand(n.a));
            Binary(n.op, out, operand(n.b));
            Done(operand(n.b));
            break;
        case Node::Kind::Select: {
            // Starts from the values for a zero condition and overwrites the cells where the
            // condition is not 0. Both branches have been computed for each cell by then, which
            // does no harm since no operator can fail, division by 0 included.
            out = std::move(operand(n.c));
            const Values& a = operand(n.a);
            const Values& b = operand(n.b);
            for (std::size_t k = 0; k < cells.size(); ++k)
                if (a[k] != 0)
                    out[k] = b[k];
            Done(operand(n.a));
            Done(operand(n.b));
            break;
        }
        }
    }
    // Only the arrays of nodes that no other node used still hold values here: the roots of the
    // channels' expressions.
    return values;
}

} // namespace

// Reads a rule line by line, each line a channel, = or +=, and one expression. At the first
// unreadable line the partly filled rule is dropped and `why`, when given, gets the reason.
std::optional<PerCellRule> PerCellRule::Read(std::string_view text, std::string* why) {
    PerCellRule rule;
    // Skips a UTF-8 byte order mark, whose bytes Tokens would refuse as unexpected characters.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    try {
        std::size_t start = 0;
        // With <= a text ending in a line break gets one more, empty, line, which is skipped;
        // `start` then passes the size and the loop ends.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            line = line.substr(0, std::min(line.find('#'), line.size()));
            const std::string_view content = Trimmed(line);
            if (content.empty())
                continue;
            // A name line is skipped before Tokens sees it, so the title may hold characters the
            // language does not have. Without the colon the line is read as a rule and fails, as
            // name is not a channel.
            if (content.substr(0, 4) == "name" && Trimmed(content.substr(4)).substr(0, 1) == ":")
                continue;
            // The lines append to one node vector, so the roots index the whole rule and one pass
            // of Evaluate serves the three channels.
            Reader reader(Tokens(content), rule.nodes_);
            const Token target = reader.Take();
            const int channel = target.text == "red"     ? 0
                                : target.text == "green" ? 1
                                : target.text == "blue"  ? 2
                                                         : -1;
            if (target.kind != Token::Kind::Name || channel < 0)
                throw Unreadable("expected a channel");
            const bool sets = reader.At("=");
            if (!sets && !reader.At("+="))
                throw Unreadable("expected = or +=");
            reader.Take();
            const int root = reader.Conditional();
            if (reader.Peek().kind != Token::Kind::End)
                throw Unreadable("expected the end of the line");
            // One line per channel, whichever operator it uses: red = 1 followed by red += 2 is
            // refused.
            if (rule.root_[static_cast<std::size_t>(channel)] >= 0)
                throw Unreadable("a channel set twice");
            rule.root_[static_cast<std::size_t>(channel)] = root;
            rule.sets_[static_cast<std::size_t>(channel)] = sets;
        }
    } catch (const Unreadable& e) {
        if (why)
            *why = e.what();
        return std::nullopt;
    }
    return rule;
}

namespace {

// Holds pointers into the world's planes, not copies, so the world must outlive the Field and must
// not be stepped while it is read.
Field FieldOf(const TWorld& w) {
    Field f;
    f.width = f.height = GridSize;
    const Plane* current[3] = {&w.CurrentRed, &w.CurrentGreen, &w.CurrentBlue};
    const Plane* next[3] = {&w.NextRed, &w.NextGreen, &w.NextBlue};
    for (std::size_t c = 0; c < 3; ++c) {
        f.current[c] = current[c]->data();
        f.next[c] = next[c]->data();
    }
    f.divisors[0] = w.DivisorRed;
    f.divisors[1] = w.DivisorGreen;
    f.divisors[2] = w.DivisorBlue;
    return f;
}

Field FieldOf(const SizedCells& w) {
    Field f;
    f.width = w.width;
    f.height = w.height;
    for (std::size_t c = 0; c < 3; ++c) {
        f.current[c] = w.current[c].data();
        f.next[c] = w.next[c].data();
        f.divisors[c] = w.divisors[c];
    }
    return f;
}

std::vector<int> EveryCell(int count) {
    std::vector<int> every(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        every[static_cast<std::size_t>(i)] = i;
    return every;
}

} // namespace

// The results come in the order of `cells`, whose entries are x * GridSize + y. They index the
// planes unchecked, so each must lie in 0..CellCount - 1.
std::array<std::vector<std::int32_t>, 3> PerCellRule::Next(const TWorld& w,
                                                           const std::vector<int>& cells) const {
    return NextOf(FieldOf(w), cells);
}

std::array<std::vector<std::int32_t>, 3> PerCellRule::Next(const TWorld& w) const {
    return NextOf(FieldOf(w), EveryCell(CellCount));
}

std::array<std::vector<std::int32_t>, 3> PerCellRule::Next(const SizedCells& w) const {
    return NextOf(FieldOf(w), EveryCell(w.width * w.height));
}

// The shared path of the Next overloads: evaluates all nodes once, then turns each channel's root
// into the cells' new values. The world is only read; the caller gets fresh arrays.
std::array<std::vector<std::int32_t>, 3> PerCellRule::NextOf(const Field& f,
                                                             const std::vector<int>& cells) const {
    std::vector<Values> values = Evaluate(nodes_, f, cells);
    std::array<std::vector<std::int32_t>, 3> out;
    for (std::size_t c = 0; c < 3; ++c) {
        const Values none(cells.size(), 0);
        // A channel without a line has a negative root and reads as zeros.
        const Values& v = root_[c] >= 0 ? values[static_cast<std::size_t>(root_[c])] : none;
        out[c].resize(cells.size());
        for (std::size_t k = 0; k < cells.size(); ++k) {
            // = takes the expression alone; += adds it to what the next plane already holds for
            // the cell, wrapped to 32 bits.
            const std::int64_t n =
                sets_[c] ? v[k] : Wrap(f.next[c][static_cast<std::size_t>(cells[k])] + v[k]);
            // A result outside 0..255 becomes 0 and is not clamped: 256 and -1 both give 0, 255
            // stays.
            out[c][k] = n >= 0 && n <= 255 ? static_cast<std::int32_t>(n) : 0;
        }
    }
    // The results are copied out by now, so the arrays can go back to Spare for the next call on
    // this thread.
    for (Values& v : values)
        Done(v);
    return out;
}
