// SPDX-License-Identifier: MIT
// The window's commands beyond its buttons, listed once. The display area's context menu, the window-wide
// shortcuts and any list of commands shown to the user are all built from this one list.
//
// Adding a command takes one entry here and its handler:
//   1. In TForm1 (Unit1.h), declare the action `QAction* ActionSaveWorld;` and a thin handler
//      `void ActionSaveWorldClick();` (no arguments; a checkable command reads `ActionX->isChecked()`).
//   2. Add one line to the list in WindowActions.cpp, at the place the menu should show it (before
//      "Help", which stays last):
//      {&TForm1::ActionSaveWorld, "ActionSaveWorld", "Save World As PNG...", "Ctrl+S",
//       &TForm1::ActionSaveWorldClick},
// The action is then created, owned by the window, its shortcut works anywhere in the window and shows in
// the menu, the help window lists it with its shortcut, and a failure of its handler is shown in the error
// box like any other handler's.
#pragma once

#include <span>

class QAction;
class QMenu;
class TForm1;

struct TWindowCommand {
    QAction* TForm1::*action; // the window's member that holds the action
    const char* name;         // the action's object name
    const char* text;         // the menu entry
    const char* shortcut;     // in portable form ("Ctrl+O"); works anywhere in the window
    void (TForm1::*handler)();
    // On/off commands: remembered across starts under this settings key (off the first time).
    const char* rememberedAs = nullptr;
    bool separatorBefore = false; // starts a new group in the menu
};

// Every command, in menu order.
std::span<const TWindowCommand> WindowCommands();

// Creates the action of every command, owned by and added to `form` (so its shortcut works anywhere in
// the window), and stores it in the form's member.
void CreateWindowActions(TForm1& form);

// The display area's context menu, owned by `form`: every command's action, in the list's order.
QMenu* CreateContextMenu(TForm1& form);
