// SPDX-License-Identifier: MIT
// chromata.World: the conversions between Python and TPyWorld, and the lock that lets several Python
// threads use worlds at once (each world's calls one after another, the interpreter free meanwhile).
#include "Bindings.h"

#include "PyWorld.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace py = pybind11;

namespace {

// Runs `f` on `w` with the interpreter's lock released and the world's held. The world's lock is taken
// only without the interpreter's, and `f` touches no Python object, so neither waits for the other.
template <class F> auto Locked(TPyWorld& w, F&& f) {
    // The order of these two declarations matters at the end too: they are undone in reverse, so
    // the world's mutex is free before this thread waits for the interpreter's lock. The same
    // holds when `f` throws, so pybind11 translates the exception with the interpreter's lock
    // back.
    py::gil_scoped_release release;
    std::lock_guard lock(w.Mutex());
    // The plain `auto` return type returns by value, so the result is copied while the mutex is
    // still held and the caller may use it afterwards.
    return f();
}

std::string SizeText(long long width, long long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Takes long long so that a size is judged before it is narrowed to int. Each side may be in range
// and the world still too large: 16384 x 16384 is 268435456 cells, above the 67108864 a world may
// have.
WorldSize CheckedSize(long long width, long long height) {
    const bool fits =
        width >= MinWorldSide && width <= MaxWorldSide && height >= MinWorldSide && height <= MaxWorldSide;
    // Zeros replace sides that are out of range, so the casts cannot wrap: 4294967304 would
    // otherwise become 8 as a 32-bit int and look like a proper side. The error text below uses
    // the sides as they were given.
    const WorldSize size{static_cast<int>(fits ? width : 0), static_cast<int>(fits ? height : 0)};
    if (!fits || !IsWorldSize(size))
        throw py::value_error("size: a world is " + std::to_string(MinWorldSide) + ".." +
                              std::to_string(MaxWorldSide) + " cells a side and at most " +
                              std::to_string(MaxWorldCells) + " cells, not " + SizeText(width, height));
    return size;
}

// Separates the two failures for Python: a value that is no integer is a TypeError, an integer
// beyond long long a ValueError. `what` opens the message, so it must read as its subject.
long long WholeNumber(const py::handle& v, const char* what) {
    const std::optional<py::int_> n = IntegerOf(v);
    if (!n)
        throw py::type_error(std::string(what) + " must be a whole number, not " +
                             std::string(py::str(py::type::handle_of(v).attr("__name__"))));
    // pybind11 throws cast_error when the integer does not fit; 2**70 ends here.
    try {
        return n->cast<long long>();
    } catch (const py::cast_error&) {
        throw py::value_error(std::string(what) + " is too large: " + std::string(py::str(v)));
    }
}

} // namespace

TPySize SizeOf(const py::handle& size) {
    // None keeps the defaults of TPySize, the 200 x 200 world.
    if (size.is_none())
        return {};
    // Strings are tested first because a str is a Python sequence too: "ab" would otherwise be
    // taken for a pair. A string other than "picture" falls through to the error at the end.
    if (py::isinstance<py::str>(size)) {
        if (size.cast<std::string>() == "picture")
            return {true, {}};
    } else if (py::isinstance<py::sequence>(size) && py::len(size) == 2) {
        // Width comes first here, the other way round from a numpy shape, which starts with the
        // rows.
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(size);
        return {false, CheckedSize(WholeNumber(pair[0], "a width"), WholeNumber(pair[1], "a height"))};
    }
    throw py::value_error("size must be (W, H) (such as (1920, 1080)) or \"picture\", not " +
                          std::string(py::repr(size)));
}

namespace {

// Does not go through WholeNumber, whose long long would refuse the upper half of the seeds, from
// 9223372036854775808 on.
std::uint64_t SeedOf(const py::handle& seed) {
    const std::string wanted = "the seed must be a whole number 0..18446744073709551615";
    const std::optional<py::int_> index = IntegerOf(seed);
    if (!index)
        throw py::type_error(wanted + ", not " + std::string(py::repr(seed)));
    const py::int_ n = *index;
    // Both bounds are compared as Python integers, so the cast below always fits.
    if (n < py::int_(0) || n > py::int_(std::numeric_limits<std::uint64_t>::max()))
        throw py::value_error(wanted + ", not " + std::string(py::str(seed)));
    return n.cast<std::uint64_t>();
}

RuleChoice RuleOf(const py::handle& rule) {
    // A Rule object is looked for first, as WholeNumber would refuse it. The choice shares the
    // compiled rule with the Python object, so either may go first.
    if (py::isinstance<TPyRule>(rule))
        return RuleChoice::Custom(rule.cast<const TPyRule&>().rule);
    const long long n = WholeNumber(rule, "the rule");
    // The clamp keeps the narrowing to int from wrapping: 4294967296 would become 0, a real rule,
    // but is clamped to 1000 and refused. -1 is let through by the first test, and anything lower
    // becomes -2.
    if (n != -1 && !IsBuiltInRuleNumber(static_cast<int>(std::clamp(n, -2LL, 1000LL))))
        throw py::value_error("the rule must be 0.." + std::to_string(BuiltInRuleCount - 1) +
                              " (or -1 for none), not " + std::to_string(n));
    return RuleChoice::BuiltIn(static_cast<int>(n));
}

// All three values are checked before any is returned, so a bad blue divisor leaves the world's
// red and green as they were.
std::array<int, 3> DivisorsOf(const py::handle& divisors) {
    // A str counts as a sequence, so "123" would pass as three values if it were not excluded; len
    // is asked last, when the object is known to have one.
    if (!py::isinstance<py::sequence>(divisors) || py::isinstance<py::str>(divisors) ||
        py::len(divisors) != 3)
        throw py::value_error("divisors must be three values R,G,B, not " + std::string(py::repr(divisors)));
    const py::sequence three = py::reinterpret_borrow<py::sequence>(divisors);
    static const char* const names[] = {"the red divisor", "the green divisor", "the blue divisor"};
    std::array<int, 3> values{};
    for (std::size_t c = 0; c < 3; ++c) {
        const long long v = WholeNumber(three[c], names[c]);
        if (v < 1 || v > 200)
            throw py::value_error(std::string(names[c]) + " must be 1..200, not " + std::to_string(v));
        values[c] = static_cast<int>(v);
    }
    return values;
}

// Type, dtype and shape are each checked with their own error before any cell is copied. The
// interpreter's lock must be held on entry, as the array is a Python object.
std::unique_ptr<TPyWorld> FromArray(const py::handle& a, int threads) {
    const std::string wanted = "the array must be a numpy array of shape (H, W, 3) and dtype uint8";
    if (!py::isinstance<py::array>(a))
        throw py::type_error(wanted + ", not " +
                             std::string(py::str(py::type::handle_of(a).attr("__name__"))));
    const py::array array = py::reinterpret_borrow<py::array>(a);
    // Kind 'u' with one byte an item is uint8 and nothing else: bool, int8 and float arrays are
    // refused here, although the forced cast below could convert them.
    if (array.dtype().kind() != 'u' || array.itemsize() != 1)
        throw py::type_error(wanted + ", not dtype " + std::string(py::str(array.dtype())));
    // ndim is tested first, since an array of fewer dimensions has no shape(2).
    if (array.ndim() != 3 || array.shape(2) != 3)
        throw py::value_error(wanted + ", not shape " + std::string(py::str(py::tuple(array.attr("shape")))));
    // numpy gives rows first: an array of shape (1080, 1920, 3) is a world of 1920 x 1080.
    const WorldSize size = CheckedSize(array.shape(1), array.shape(0));
    // Gives cells that lie row after row without gaps, which the plain copy below needs. A slice
    // such as a[::-1] or a[:, ::2] is laid out anew; an array already in that order needs no
    // conversion.
    const auto cells = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!cells)
        throw py::error_already_set();
    // The copy is made while the interpreter's lock is held, so the world keeps no pointer into
    // Python's memory. The lock is released just for building the world, and is back before
    // `cells` and `array` drop their references.
    std::vector<std::uint8_t> rgb(cells.data(), cells.data() + cells.size());
    py::gil_scoped_release release;
    return std::make_unique<TPyWorld>(size, std::move(rgb), std::nullopt, threads);
}

// Black worlds and those from an array are built with nullopt as their source, which is None in
// Python.
py::object SourceOf(const TPyWorld& w) {
    if (!w.Source())
        return py::none();
    return py::str(w.Source()->toStdString());
}

} // namespace

// Each binding keeps one order: arguments are converted and checked with the interpreter's lock
// held, the C++ work runs without it, and Python results are built once it is back. A new binding
// must do the same, as touching a Python object without that lock can crash the interpreter.
void BindWorld(py::module_& m) {
    py::class_<TPyWorld>(
        m, "World",
        "A world of the automaton: width x height cells of red, green and blue, 0..255, on a "
        "torus, stepped by the engine under a rule and a divisor per channel (by default "
        "rule 0 and 180, 185, 190, as chromata-run's). A world may be used from several "
        "threads: each call waits for the one before it to end.")
        .def(py::init([](const py::object& width, const py::object& height, const py::object& threads) {
                 const WorldSize size =
                     CheckedSize(WholeNumber(width, "the width"), WholeNumber(height, "the height"));
                 const int n = ThreadsOf(threads);
                 py::gil_scoped_release release;
                 // The vector starts as zeros, three bytes a cell, which is black; the default 200
                 // x 200 world takes 120000 bytes.
                 return std::make_unique<TPyWorld>(
                     size,
                     std::vector<std::uint8_t>(std::size_t{3} * static_cast<std::size_t>(CellsOf(size))),
                     std::nullopt, n);
             }),
             py::arg("width") = GridSize, py::arg("height") = GridSize, py::kw_only(),
             py::arg("threads") = py::none(),
             "A black world of width x height cells (8..16384 a side, at most 67108864 cells). threads: "
             "how many threads step it (None: every core, for a world of 256 x 256 cells or more).")
        .def_static(
            "open",
            [](const py::object& path, const py::object& size, bool fit, const py::object& threads) {
                // The three conversions read Python objects and may raise, so they come before the
                // release; reading and decoding the picture then leaves other Python threads
                // running.
                const QString fileName = QString::fromStdString(PathOf(path));
                const TPySize sized = SizeOf(size);
                const int n = ThreadsOf(threads);
                py::gil_scoped_release release;
                return TPyWorld::Open(fileName, sized, fit, n);
            },
            py::arg("path"), py::arg("size") = py::none(), py::arg("fit") = false, py::kw_only(),
            py::arg("threads") = py::none(),
            "The world chromata-run starts from the picture `path`: size None for 200 x 200 (its top-left "
            "pixels, or with fit the whole picture scaled to cover it), \"picture\" for the picture's own "
            "size, or (W, H). OSError naming the file when it cannot be read or is too small.")
        .def_static(
            "random",
            [](const py::object& seed, const py::object& size, const py::object& threads) {
                const std::uint64_t s = SeedOf(seed);
                const TPySize sized = SizeOf(size);
                // SizeOf accepts "picture" for every caller, so it has to be refused here, where
                // there is no picture to take a size from.
                if (sized.ownSize)
                    throw py::value_error("size \"picture\" needs a picture, not a random world");
                const int n = ThreadsOf(threads);
                py::gil_scoped_release release;
                return TPyWorld::Random(s, sized, n);
            },
            py::arg("seed"), py::arg("size") = py::none(), py::kw_only(), py::arg("threads") = py::none(),
            "The random world of `seed` (0..2^64 - 1), as chromata-run --random makes it; size None for "
            "200 x 200 or (W, H).")
        .def_static(
            "from_array",
            [](const py::object& a, const py::object& threads) { return FromArray(a, ThreadsOf(threads)); },
            py::arg("a"), py::kw_only(), py::arg("threads") = py::none(),
            "A world of the cells of `a`, a numpy array of shape (H, W, 3) and dtype uint8: rows from the "
            "top, red, green and blue. The array is copied.")
        .def_property_readonly(
            "width", [](TPyWorld& w) { return w.Size().Width; }, "Cells a row.")
        .def_property_readonly(
            "height", [](TPyWorld& w) { return w.Size().Height; }, "Rows.")
        .def_property_readonly(
            "generation", [](TPyWorld& w) { return Locked(w, [&] { return w.Generation(); }); },
            "Generations since the start or the last reset.")
        .def_property_readonly("source", &SourceOf,
                               "The picture the world started from as named, \"random:S\", or None.")
        .def_property(
            "rule",
            [](TPyWorld& w) -> py::object {
                // The choice is copied out under the world's lock and turned into a Python object
                // after it. A custom rule comes back in a new Rule object, so compare it with ==
                // and not with `is`.
                const RuleChoice rule = Locked(w, [&] { return w.Rule(); });
                if (rule.IsCustom())
                    return py::cast(TPyRule{rule.SharedCompiled()});
                return py::int_(rule.Number());
            },
            [](TPyWorld& w, const py::object& rule) {
                // Converted outside Locked because RuleOf reads a Python object and may raise; a
                // refused value leaves the world's rule as it was.
                const RuleChoice choice = RuleOf(rule);
                Locked(w, [&] { w.SetRule(choice); });
            },
            "The rule the next steps make: a built-in rule 0..3, -1 for none, or a chromata.Rule.")
        .def_property(
            "divisors",
            [](TPyWorld& w) {
                const std::array<int, 3> d = Locked(w, [&] { return w.Divisors(); });
                return py::make_tuple(d[0], d[1], d[2]);
            },
            [](TPyWorld& w, const py::object& divisors) {
                // As with the rule, the conversion and its errors come before the world is locked.
                const std::array<int, 3> d = DivisorsOf(divisors);
                Locked(w, [&] { w.SetDivisors(d); });
            },
            "Each channel's divisor (red, green, blue), 1..200.")
        .def(
            "step", [](TPyWorld& w, std::int64_t n) { Locked(w, [&] { w.Step(n); }); }, py::arg("n") = 1,
            "Makes `n` generations. Other Python threads run meanwhile.")
        .def(
            "reset", [](TPyWorld& w) { Locked(w, [&] { w.Reset(); }); },
            "Back to the starting world at generation 0; the rule and divisors stay.")
        .def(
            "hash", [](TPyWorld& w) { return Locked(w, [&] { return w.Hash(); }); },
            "The engine's 64-bit hash of the current world.")
        .def(
            "array",
            [](TPyWorld& w) {
                // Size is read without the world's lock, here as in width, height, _repr_png_ and
                // __repr__, so a world's size must stay fixed once it is built.
                const WorldSize size = w.Size();
                // Allocated while the interpreter's lock is held. Python code gets no reference to
                // the array until it is returned, so nothing else can read it half filled.
                py::array_t<std::uint8_t> out(
                    {py::ssize_t{size.Height}, py::ssize_t{size.Width}, py::ssize_t{3}});
                // A plain span lets ReadOut fill the array without touching a Python object; it
                // covers exactly 3 x width x height bytes.
                const std::span<std::uint8_t> bytes(out.mutable_data(), static_cast<std::size_t>(out.size()));
                Locked(w, [&] { w.ReadOut(bytes); });
                return out;
            },
            "A new numpy array (H, W, 3) of dtype uint8 of the current world, rows from the top, as the "
            "world PNG's pixels.")
        .def(
            "save",
            [](TPyWorld& w, const py::object& path, int scale) {
                // The path is converted first, as os.fspath may run Python code. An EPlatformError
                // thrown while saving reaches Python as an OSError through the translator in
                // BindErrors.
                const QString fileName = QString::fromStdString(PathOf(path));
                Locked(w, [&] { w.Save(fileName, scale); });
            },
            py::arg("path"), py::arg("scale") = 1,
            "Writes the world PNG chromata-run -o writes for the same run, `scale` (1..8) pixels a cell "
            "side, whole or not at all. OSError naming the file when it cannot be written.")
        .def(
            "_repr_png_",
            [](TPyWorld& w) {
                const WorldSize size = w.Size();
                const int longer = std::max(size.Width, size.Height);
                // Rounds 400 / longer up, then keeps it in 1..8. 150 cells give 549 / 150 = 3, so
                // 450 pixels; 1920 cells give 1. Below 50 cells the cap decides: 8 cells give 64
                // pixels.
                const int scale = std::clamp((400 + longer - 1) / longer, 1, 8);
                const QByteArray png = Locked(w, [&] { return w.Png(scale); });
                // The length is passed because PNG data contains zero bytes, at which a C string
                // would end.
                return py::bytes(png.constData(), static_cast<std::size_t>(png.size()));
            },
            "The world as a PNG, enlarged to at least 400 pixels on its longer side: how Jupyter shows it.")
        .def(
            "run",
            [](TPyWorld& w, std::int64_t n, bool untilCycle) {
                // The result is a copy, so the dict is filled without the world's lock. Other
                // calls on this world wait until the whole run has ended.
                const TPyRunClass found = Locked(w, [&] { return w.Run(n, untilCycle); });
                py::dict result;
                // The string_view makes this a comparison of characters, not of pointers.
                const bool open = std::string_view(found.name) == "open";
                result["class"] = found.name;
                // An open run has no repeating world, so both numbers are replaced by None and
                // cannot be mistaken for a real generation or period.
                result["since"] = open ? py::object(py::none()) : py::int_(found.since);
                result["period"] = open ? py::object(py::none()) : py::int_(found.period);
                return result;
            },
            py::arg("n"), py::arg("until_cycle") = true,
            "Steps at most `n` generations and classifies the run as the survey does: a dict of \"class\" "
            "(\"black\", \"still\", \"cycle\" or \"open\"), \"since\" (the first generation of the repeating "
            "world or worlds) and \"period\" (None for an open run). With until_cycle it stops as soon as "
            "the class is known, as the survey does; without, it makes all `n` generations.")
        .def("__repr__", [](TPyWorld& w) {
            const WorldSize size = w.Size();
            // Takes the world's lock, so printing a world that another thread is stepping waits
            // for that step call to end.
            const std::int64_t g = Locked(w, [&] { return w.Generation(); });
            return "<chromata.World " + SizeText(size.Width, size.Height) + " at generation " +
                   std::to_string(g) + ">";
        });
}
