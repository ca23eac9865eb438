// SPDX-License-Identifier: MIT
// chromata.Rule: a rule of the rule language, compiled as the runner compiles a rule file.
#include "Bindings.h"

#include "CustomRule.h"
#include "RuleFile.h"

#include <QByteArray>
#include <QString>

namespace py = pybind11;

namespace {

// A null rule means that the text did not compile; RaiseRuleError then throws, so the return is
// reached with a rule. Call it with the interpreter's lock held, since it may raise.
TPyRule Compiled(const QByteArray& utf8, const QString& fileName) {
    const TRuleCompiled compiled = CompileRuleText(utf8);
    if (!compiled.rule) {
        // A text given directly has no file name and its message stands alone; a file's message
        // gets the name and a colon in front.
        const QString message =
            fileName.isEmpty() ? compiled.message : fileName + QStringLiteral(": ") + compiled.message;
        RaiseRuleError(message.toStdString(), compiled.line, compiled.column);
    }
    return {compiled.rule};
}

} // namespace

TPyRule OpenRule(const QString& fileName) {
    QByteArray bytes;
    try {
        bytes = ReadRuleFile(fileName);
    } catch (const ERuleFileError& e) {
        RaiseRuleError(e.what(), 0, 0);
    }
    return Compiled(bytes, fileName);
}

void BindRule(py::module_& m) {
    py::class_<TPyRule>(m, "Rule",
                        "A compiled rule of the rule language, as a .crule file holds it. A world runs it "
                        "when its `rule` is set to it; it lives as long as anything uses it.")
        .def(py::init([](const std::string& text) {
                 // Counts the bytes of the UTF-8 form, not characters, so an accented letter may
                 // count as two. Checked before the text is copied and compiled.
                 if (text.size() > MaxRuleTextBytes)
                     RaiseRuleError("a rule is at most 64 KiB", 0, 0);
                 return Compiled(QByteArray::fromStdString(text), {});
             }),
             py::arg("text"),
             "Compiles `text`; raises RuleError (line, column, message) when it is not a rule.")
        .def_static(
            "open", [](const py::object& path) { return OpenRule(QString::fromStdString(PathOf(path))); },
            py::arg("path"),
            "Reads and compiles the rule file `path` (.crule, at most 64 KiB): OSError naming the file when "
            "it cannot be read, RuleError (\"FILE: line L, column C: ...\") when it holds no rule.")
        .def_property_readonly(
            "name", [](const TPyRule& r) { return r.rule->Name(); },
            "The rule's name, as its text names it (empty when it has none).")
        .def_property_readonly(
            "text", [](const TPyRule& r) { return r.rule->Text(); }, "The rule's whole text.")
        .def(
            "__eq__",
            [](const TPyRule& a, const py::object& b) {
                // The type test comes first because the cast would throw for another type;
                // comparing a rule with 3 is thus simply False. __hash__ hashes the same text, so
                // equal rules are one key in a dict or set.
                return py::isinstance<TPyRule>(b) && a.rule->Text() == b.cast<const TPyRule&>().rule->Text();
            },
            "Two rules of the same text are one rule.")
        .def("__hash__", [](const TPyRule& r) { return py::hash(py::str(r.rule->Text())); })
        .def("__repr__", [](const TPyRule& r) {
            // repr adds the quotes and escapes, so a rule named Waves shows as <chromata.Rule
            // 'Waves'>.
            return "<chromata.Rule " + std::string(py::repr(py::str(r.rule->Name()))) + ">";
        });
}
