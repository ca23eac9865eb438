// SPDX-License-Identifier: MIT
#include "CustomRule.h"

void ComputeCustomNext(TWorld&) {}
