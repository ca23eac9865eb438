// SPDX-License-Identifier: MIT
// What the command line asks of the window at start: the rule, divisors and fit set through the
// controls, as the user would set them, then the picture opened.
#pragma once

#include "CommandLine.h"

class TForm1;

// Sets the rule list (or applies the rule file, as the Rule Editor's Apply does), the track bars and "Fit
// Whole Picture" from `line` (their handlers bring the edit boxes and the world along), then opens
// `line.picture` once the window runs, if there is one.
void StartWith(TForm1& form, const TCommandLine& line);
