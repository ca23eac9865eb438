// SPDX-License-Identifier: MIT
// The Python module chromata: worlds of the automaton stepped by the engine, their pictures, rules of the
// user's own and the survey, exact to the byte with chromata-run.
#include "Bindings.h"

PYBIND11_MODULE(chromata, m) {
    m.doc() = "Chromata, the colour cellular automaton over a picture, from Python: worlds stepped by the "
              "engine (World), rules of the rule language (Rule), and the survey of the rules and "
              "divisors (survey). A run gives the same bytes as chromata-run's for the same arguments.";
    m.attr("__version__") = CHROMATA_VERSION;
    BindErrors(m);
    BindRule(m);
    BindWorld(m);
    BindSurvey(m);
}
