// SPDX-License-Identifier: MIT
#include "World.h"

TWorld World;
