// SPDX-License-Identifier: MIT
// Tool windows of the main window (statistics, rule editor): where they first appear.
#pragma once

class QWidget;

// Shows `tool` and brings it to the front; the first time (`placed` false, then set) it goes beside its
// owner on the right, or on the left where the screen has no room on the right.
void ShowBesideOwner(QWidget& tool, bool& placed);
