// SPDX-License-Identifier: MIT
// The help window (F1, or "Help" in the context menu): every command of the main window with its
// shortcut, how to reach the context menu, and where the manuals are (or, when none are installed, the
// programs' --help). The commands beyond the buttons
// come from the one list in WindowActions.cpp, so a command added there is listed here too.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTreeWidget;
class TForm1;

class THelpWindow : public QWidget {
    Q_OBJECT

public:
    // A window of its own, owned by `form` (it closes with it).
    explicit THelpWindow(TForm1& form);

    QTreeWidget* CommandList; // one row a command: its name, its shortcut (as this desktop writes keys)
    QLabel* Notes;            // the context menu's keys and the manuals
};

// True when the manual of the program in `programFolder` is installed beside it, as an install under any
// prefix puts it: PREFIX/share/man/man1/chromata.1[.gz] for a program in PREFIX/bin.
bool ManualsInstalled(const QString& programFolder);

// Shows the form's help window, creating it the first time; an open one is raised instead.
void ShowHelpWindow(TForm1& form);
