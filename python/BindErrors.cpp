// SPDX-License-Identifier: MIT
// The module's errors: chromata.RuleError, and the libraries' exceptions as Python's (a file that cannot
// be read or written is an OSError, a bad survey argument a ValueError), each with the runner's words.
#include "Bindings.h"

#include "Exception.h"
#include "SurveyDescription.h"

namespace py = pybind11;

namespace {

// Null until BindErrors has run, so nothing may raise a RuleError before that. This reference is
// kept for good; the module attribute holds one of its own.
PyObject* RuleErrorType = nullptr;

} // namespace

void BindErrors(py::module_& m) {
    RuleErrorType = PyErr_NewExceptionWithDoc(
        "chromata.RuleError",
        "A text that is not a rule of the rule language (a ValueError): `line` and `column` say where "
        "(column 0: the whole line), `message` and str() what chromata-run prints for it.",
        PyExc_ValueError, nullptr);
    if (!RuleErrorType)
        throw py::error_already_set();
    m.attr("RuleError") = py::handle(RuleErrorType);
    // An exception that none of these handlers takes leaves the lambda again, and pybind11 offers
    // it to the other registered translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const ESurveyUsage& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const ESurveyFileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const EPlatformError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });
}

// Does not return: the fields are set on an instance, that instance becomes the pending Python
// error, and the throw carries it through the C++ frames to pybind11.
void RaiseRuleError(const std::string& message, int line, int column) {
    py::object error = py::reinterpret_borrow<py::object>(RuleErrorType)(message);
    error.attr("line") = line;
    error.attr("column") = column;
    error.attr("message") = message;
    PyErr_SetObject(RuleErrorType, error.ptr());
    throw py::error_already_set();
}

std::string PathOf(const py::handle& path) {
    const py::object text = py::module_::import("os").attr("fspath")(path);
    // os.fspath also lets bytes through, which are refused here; pathlib.Path("a.png") arrives as
    // the text "a.png".
    if (!py::isinstance<py::str>(text))
        throw py::type_error("a file name must be a str or an os.PathLike of one");
    return text.cast<std::string>();
}

std::optional<py::int_> IntegerOf(const py::handle& value) {
    // Python's bool is a subclass of int, so True would otherwise pass as 1.
    if (py::isinstance<py::bool_>(value))
        return std::nullopt;
    if (py::isinstance<py::int_>(value))
        return py::reinterpret_borrow<py::int_>(value);
    // Takes integer-like objects such as numpy's integers; a float has no __index__ and gives
    // nullopt. The error is cleared so that the caller can raise one in its own words.
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) {
        PyErr_Clear();
        return std::nullopt;
    }
    return py::reinterpret_steal<py::int_>(index);
}

int ThreadsOf(const py::handle& threads) {
    // 0 stands for None alone, since an explicit 0 is refused below.
    if (threads.is_none())
        return 0;
    const std::optional<py::int_> n = IntegerOf(threads);
    if (!n)
        throw py::type_error("threads must be a whole number 1..256 or None");
    // Compared as Python integers, so 2**40 is refused before the cast to int could overflow.
    if (*n < py::int_(1) || *n > py::int_(256))
        throw py::value_error("threads must be 1..256, not " + std::string(py::str(py::handle(*n))));
    return n->cast<int>();
}
