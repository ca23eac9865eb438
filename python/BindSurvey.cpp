// SPDX-License-Identifier: MIT
// chromata.survey: the survey's runs over the rules and divisors of a picture, computed by the runner's
// own loop (ComputeSurveyRows) from the start chromata-run survey takes, each row the CSV's row read back
// into typed values.
#include "Bindings.h"

#include "PyWorld.h"

#include "Exception.h"
#include "PictureFailure.h"
#include "RunStart.h"
#include "SizedStart.h"
#include "SurveyDescription.h"
#include "SurveyFile.h"
#include "SurveyRows.h"
#include "SurveyStart.h"
#include "UsableCores.h"

#include <QString>

#include <algorithm>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace py = pybind11;

namespace {

// An axis as Python gives it: the runner's text ("0:3", "1,5,9"), a number or a list of numbers.
std::string AxisText(const py::handle& values) {
    if (py::isinstance<py::str>(values))
        return values.cast<std::string>();
    if (const std::optional<py::int_> n = IntegerOf(values))
        return std::string(py::str(py::handle(*n)));
    if (py::isinstance<py::sequence>(values)) {
        std::string text;
        for (const py::handle& v : values) {
            const std::optional<py::int_> n = IntegerOf(v);
            if (!n && !py::isinstance<py::str>(v))
                throw py::type_error("an axis's values are whole numbers (or rule files), not " +
                                     std::string(py::repr(v)));
            text += (text.empty() ? "" : ",") + std::string(n ? py::str(py::handle(*n)) : py::str(v));
        }
        return text;
    }
    throw py::type_error("an axis is a text such as \"20:200:20\" or \"1,5,9\", a number or a list of them, "
                         "not " +
                         std::string(py::repr(values)));
}

// A row read back as read_csv reads the CSV: numbers as int or float, the empty fields None, and the
// rule column a text in a survey that names rule files (the whole column is text then). A column empty
// in every row (since and period when no run found its cycle) is NaN instead: pandas makes a column of
// None alone one of objects, where read_csv reads a column of floats.
py::dict RowOf(const std::string& text, const std::vector<std::string>& names, bool ruleText,
               const std::vector<bool>& emptyColumn) {
    py::dict row;
    std::size_t at = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string field = text.substr(at, end - at);
        at = end + 1;
        const std::string& name = names[k];
        py::object value;
        if (field.empty())
            value = emptyColumn[k] ? py::object(py::float_(std::numeric_limits<double>::quiet_NaN()))
                                   : py::none();
        else if (name == "class" || (name == "rule" && ruleText))
            value = py::str(field);
        else if (name.rfind("mean_", 0) == 0 || name == "changed")
            value = py::float_(std::stod(field));
        else
            value = py::int_(std::stoll(field));
        row[py::str(name)] = value;
    }
    return row;
}

// The survey's W(0) as chromata-run survey takes it: the window's world as a run resets it, or the
// picture's cells at another size (`d`'s size set for "picture"). Throws EPlatformError with the
// runner's message, naming the file.
TSurveyStart OpenStart(const QString& fileName, bool ownSize, TSurveyDescription& d) {
    if (!ownSize && d.Size == WorldSize{}) {
        TBitmap bitmap;
        auto world = std::make_unique<TWorld>();
        try {
            OpenRunPicture(bitmap, fileName, d.Fit);
            ResetRun(*world, bitmap, RuleChoice::BuiltIn(0), {180, 185, 190});
        } catch (const EPlatformError& e) {
            throw EPlatformError(RunPictureFailure(fileName, e).toStdString());
        }
        return TSurveyStart::OfWorld(*world);
    }
    WorldSize size;
    std::vector<std::uint8_t> cells;
    try {
        cells = SizedStart(PySizedSource(fileName, d.Fit, {ownSize, d.Size}), size);
    } catch (const EPlatformError& e) {
        throw EPlatformError(PictureFailure(fileName, e).toStdString());
    }
    d.Size = size;
    return TSurveyStart::OfCells(size, std::move(cells));
}

} // namespace

void BindSurvey(py::module_& m) {
    m.def(
        "survey",
        [](const py::object& picture, std::int64_t n, const py::object& rules, const py::object& red,
           const py::object& green, const py::object& blue, bool fit, const py::object& size,
           const py::object& jobs) {
            const QString fileName = QString::fromStdString(PathOf(picture));
            if (n < 0)
                throw py::value_error("n must be a whole number from 0 to 9223372036854775807, not " +
                                      std::to_string(n));
            const TPySize sized = SizeOf(size);
            const int threads = jobs.is_none() ? std::max(1, UsableCores()) : ThreadsOf(jobs);
            TSurveyDescription d;
            d.Generations = n;
            d.Fit = fit;
            d.Size = sized.ownSize ? WorldSize{} : sized.size;
            const py::object given[] = {rules, red, green, blue};
            for (int k = 0; k < 4; ++k)
                d.Axes[k] = given[k].is_none() ? DefaultSurveyAxis(TAxis(k))
                                               : ParseSurveyAxis(TAxis(k), AxisText(given[k]));
            d.Runs();
            std::vector<std::shared_ptr<const CustomRule>> compiled;
            for (const std::string& file : d.Axes[0].Files)
                compiled.push_back(OpenRule(QString::fromStdString(file)).rule);
            d.UseRules(std::move(compiled));

            std::vector<std::string> rows;
            {
                py::gil_scoped_release release;
                const TSurveyStart start = OpenStart(fileName, sized.ownSize, d);
                rows.reserve(static_cast<std::size_t>(d.Runs()));
                ComputeSurveyRows(d, start, 0, d.Runs(), threads,
                                  [&](const std::string& row) { rows.push_back(row); });
            }
            std::vector<std::string> names;
            std::stringstream header(SurveyCsvHeader);
            for (std::string name; std::getline(header, name, ',');)
                names.push_back(name);
            // since and period are empty together, in the rows of open runs.
            const bool allOpen = std::all_of(rows.begin(), rows.end(), [](const std::string& row) {
                return row.find(",,") != std::string::npos;
            });
            std::vector<bool> emptyColumn(names.size());
            for (std::size_t k = 0; k < names.size(); ++k)
                emptyColumn[k] = allOpen && (names[k] == "since" || names[k] == "period");
            py::list out;
            const bool ruleText = !d.Axes[0].Files.empty();
            for (const std::string& row : rows)
                out.append(RowOf(row, names, ruleText, emptyColumn));
            return out;
        },
        py::arg("picture"), py::arg("n"), py::arg("rules") = "0:3", py::arg("red") = py::none(),
        py::arg("green") = py::none(), py::arg("blue") = py::none(), py::arg("fit") = false,
        py::arg("size") = py::none(), py::arg("jobs") = py::none(),
        "The survey chromata-run survey makes of `picture` for `n` generations a run: one dict a run, in run "
        "order, keyed by the CSV's header (run, rule, red, green, blue, class, since, period, mean_red, "
        "mean_green, mean_blue, changed, colours) with the values read_csv reads (int, str, float; None for "
        "an empty field, NaN where every row's is empty), so pandas.DataFrame(survey(...)) is the CSV's "
        "frame. rules, red, green, blue: an "
        "axis's values as the runner takes them (\"0:3\", \"20:200:20\", \"1,5,9\", rule files named in "
        "rules), or a number or list of numbers; None for the runner's default (divisors 180, 185, 190). "
        "jobs: threads (None: every core). size: None for the 200 x 200 world (the picture's top-left "
        "pixels, or "
        "the whole picture fitted), \"picture\" for the picture's own size, or (W, H), as chromata-run "
        "survey "
        "--size takes them.");
}
