// SPDX-License-Identifier: MIT
#include "HelpWindow.h"

#include "Unit1.h"
#include "WindowActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Builds the help window from the form's own buttons and actions, so captions and shortcuts must
// be set before it is first shown; the rows are filled once, in the constructor, and not
// refreshed. The notes name the manuals or --help, depending on what is found beside the program.
// Closing only hides the window, and the next request finds it again among the form's children.
QString Native(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

} // namespace

// For /usr/bin this tries /usr/bin/../share/man/man1/chromata.1.gz, then the same name without
// .gz, since a manual may be installed compressed or plain.
bool ManualsInstalled(const QString& programFolder) {
    const QString page = programFolder + QStringLiteral("/../share/man/man1/chromata.1");
    return QFileInfo::exists(page + QStringLiteral(".gz")) || QFileInfo::exists(page);
}

// Without Qt::Window a widget with a parent would be drawn inside the form.
THelpWindow::THelpWindow(TForm1& form) : QWidget(&form, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Chromata Help"));

    CommandList = new QTreeWidget(this);
    CommandList->setObjectName(QStringLiteral("CommandList"));
    CommandList->setColumnCount(2);
    CommandList->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Shortcut")});
    CommandList->setRootIsDecorated(false);
    CommandList->setSelectionMode(QAbstractItemView::NoSelection);
    CommandList->setFocusPolicy(Qt::NoFocus);
    auto add = [this](const QString& command, const QString& shortcut) {
        // The item adds itself to the list as its last row, and the list owns it.
        new QTreeWidgetItem(CommandList, {command, shortcut});
    };

    // The buttons, as the window shows them; their keys are the window's own shortcuts.
    auto button = [](const QPushButton* b) {
        // Spaces padding a caption are dropped: " Run " is listed as "Run" button.
        return QStringLiteral("\"%1\" button").arg(b->text().trimmed());
    };
    add(button(form.ButtonOpenBMP), Native(form.ActionOpenPicture->shortcut()));
    add(button(form.ButtonReset), QString());
    add(button(form.ButtonStep), Native(form.ActionStep->shortcut()));
    add(button(form.ButtonRun), Native(form.ActionRun->shortcut()));
    add(button(form.ButtonStop), Native(form.ActionStop->shortcut()));
    add(button(form.ButtonShowThisWorld), QString());
    // Every command of the context menu, in its order.
    for (const TWindowCommand& command : WindowCommands()) {
        // The table holds pointers to members of TForm1, so each is applied to this form to get
        // its action.
        const QAction* action = form.*command.action;
        add(action->text(), Native(action->shortcut()));
    }
    CommandList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    Notes = new QLabel(this);
    Notes->setObjectName(QStringLiteral("Notes"));
    Notes->setWordWrap(true);
    Notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A program started from its build folder has no manuals to name; its --help says the most.
    const QString manuals =
        ManualsInstalled(QCoreApplication::applicationDirPath())
            ? QStringLiteral("The manuals: man chromata (this window) and man chromata-run "
                             "(the automaton without a window, for batch work).")
            : QStringLiteral("The command line: chromata --help (this window) and "
                             "chromata-run --help (the automaton without a window, for "
                             "batch work).");
    // One call fills all three places in a single pass, so a percent sign in an inserted text is
    // not taken for a place.
    Notes->setText(
        QStringLiteral("The context menu opens with a right click on the world, the %1 key or %2; "
                       "the shortcuts work anywhere in the main window.\n\n%3")
            .arg(Native(QKeySequence(Qt::Key_Menu)), Native(QKeySequence(Qt::SHIFT | Qt::Key_F10)), manuals));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CommandList);
    layout->addWidget(Notes);

    // Sized to show every row without scrolling.
    int rows = 0;
    // The list is flat, so its top-level rows are all there are.
    for (int i = 0; i < CommandList->topLevelItemCount(); ++i)
        rows += CommandList->sizeHintForRow(i);
    // This must precede the resize below, whose size hint takes the list's minimum height into
    // account.
    CommandList->setMinimumHeight(rows + CommandList->header()->sizeHint().height() +
                                  2 * CommandList->frameWidth());
    resize(380, sizeHint().height());

    // A plain QWidget, unlike a dialog, does not close on Escape by itself.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
}

void ShowHelpWindow(TForm1& form) {
    // Searched by type among direct children, with any name; a closed window is still found.
    auto* window = form.findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new THelpWindow(form);
    window->show();
    window->raise();
    window->activateWindow();
}
