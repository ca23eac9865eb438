// SPDX-License-Identifier: MIT
#include "WindowActions.h"

#include "Application.h"
#include "Unit1.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSettings>

namespace {

// One row drives a command's action, its shortcut, its menu entry and its remembered state, and
// the row order is the menu order. Fields are filled by position, so a row that only wants the
// separator flag must give nullptr for the settings key before it, as "Run Fast" does. Shortcuts
// must differ: Qt doesn't trigger an action whose key sequence is ambiguous within the window.
const TWindowCommand Commands[] = {
    {&TForm1::ActionOpenPicture, "ActionOpenPicture", "Open Picture...", "Ctrl+O",
     &TForm1::ButtonOpenBMPClick},
    {&TForm1::ActionFitWholePicture, "ActionFitWholePicture", "Fit Whole Picture", "Ctrl+F",
     &TForm1::ActionFitWholePictureClick, "FitWholePicture"},
    {&TForm1::ActionRunFast, "ActionRunFast", "Run Fast", "Shift+F5", &TForm1::RunFastClick, nullptr, true},
    {&TForm1::ActionStepBack, "ActionStepBack", "Step Back", "Ctrl+Z", &TForm1::ActionStepBackClick},
    {&TForm1::ActionSaveWorld, "ActionSaveWorld", "Save World As PNG...", "Ctrl+S",
     &TForm1::ActionSaveWorldClick, nullptr, true},
    {&TForm1::ActionSaveView, "ActionSaveView", "Save View As PNG...", "Ctrl+Shift+S",
     &TForm1::ActionSaveViewClick},
    {&TForm1::ActionCopyView, "ActionCopyView", "Copy View", "Ctrl+C", &TForm1::ActionCopyViewClick},
    {&TForm1::ActionRecordVideo, "ActionRecordVideo", "Record Video...", "Ctrl+R",
     &TForm1::ActionRecordVideoClick},
    {&TForm1::ActionStatistics, "ActionStatistics", "Statistics...", "Ctrl+I", &TForm1::ActionStatisticsClick,
     nullptr, true},
    {&TForm1::ActionPaint, "ActionPaint", "Paint", "P", &TForm1::ActionPaintClick, nullptr, true},
    {&TForm1::ActionBrushColour, "ActionBrushColour", "Brush Colour...", "Shift+P",
     &TForm1::ActionBrushColourClick},
    {&TForm1::ActionSmallerBrush, "ActionSmallerBrush", "Smaller Brush", "[",
     &TForm1::ActionSmallerBrushClick},
    {&TForm1::ActionLargerBrush, "ActionLargerBrush", "Larger Brush", "]", &TForm1::ActionLargerBrushClick},
    {&TForm1::ActionNewRandomWorld, "ActionNewRandomWorld", "New Random World", "Ctrl+N",
     &TForm1::ActionNewRandomWorldClick, nullptr, true},
    {&TForm1::ActionNewRandomWorldWithSeed, "ActionNewRandomWorldWithSeed", "New Random World With Seed...",
     "Ctrl+Shift+N", &TForm1::ActionNewRandomWorldWithSeedClick},
    {&TForm1::ActionOpenSample, "ActionOpenSample", "Open Sample", "", &TForm1::ActionOpenSampleClick},
    {&TForm1::ActionSlower, "ActionSlower", "Slower", "-", &TForm1::ActionSlowerClick, nullptr, true},
    {&TForm1::ActionFaster, "ActionFaster", "Faster", "+", &TForm1::ActionFasterClick},
    {&TForm1::ActionRuleEditor, "ActionRuleEditor", "Rule Editor...", "Ctrl+E",
     &TForm1::ActionRuleEditorClick},
    {&TForm1::ActionZoomIn, "ActionZoomIn", "Zoom In", "Ctrl++", &TForm1::ActionZoomInClick, nullptr, true},
    {&TForm1::ActionZoomOut, "ActionZoomOut", "Zoom Out", "Ctrl+-", &TForm1::ActionZoomOutClick},
    {&TForm1::ActionFitWorld, "ActionFitWorld", "Fit World", "Ctrl+0", &TForm1::ActionFitWorldClick},
    {&TForm1::ActionOnePixelACell, "ActionOnePixelACell", "One Pixel a Cell", "Ctrl+1",
     &TForm1::ActionOnePixelACellClick},
    {&TForm1::ActionFullScreen, "ActionFullScreen", "Full Screen", "F11", &TForm1::ActionFullScreenClick},
    {&TForm1::ActionWorldSize, "ActionWorldSize", "World Size...", "", &TForm1::ActionWorldSizeClick},
    // Add new commands above: "Help" stays the menu's last entry.
    {&TForm1::ActionHelp, "ActionHelp", "Help", "F1", &TForm1::ActionHelpClick, nullptr, true},
};

} // namespace

// The span views the constant table itself, so it stays valid after the call and copies nothing.
std::span<const TWindowCommand> WindowCommands() {
    return Commands;
}

// Fills the form's action pointers, which have no initialisers, so it must run before anything
// reads them, CreateContextMenu included. The form is the parent of the actions and deletes them.
// A second call would leave two actions competing for each shortcut.
void CreateWindowActions(TForm1& form) {
    for (const TWindowCommand& command : Commands) {
        auto* action = new QAction(QString::fromUtf8(command.text), &form);
        action->setObjectName(QString::fromLatin1(command.name));
        // PortableText reads the key names untranslated, so the table works under any interface
        // language; in "Ctrl++" the last plus is the key.
        action->setShortcut(QKeySequence(QString::fromLatin1(command.shortcut), QKeySequence::PortableText));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true); // some desktops hide them in context menus
        if (command.rememberedAs) {
            action->setCheckable(true);
            // Restored before the connection below is made; setChecked doesn't emit triggered in
            // any case, so starting up runs no handler.
            action->setChecked(QSettings().value(QString::fromLatin1(command.rememberedAs), false).toBool());
        }
        // A shortcut works only through a widget that holds its action; the form holds it so that
        // the keys also work while the context menu is closed.
        form.addAction(action);
        form.*command.action = action;
        // The row is captured by value and the form by reference; with the form as context object,
        // the connection ends when the form goes.
        QObject::connect(action, &QAction::triggered, &form, [&form, action, command] {
            // Qt has already toggled a checkable action when triggered arrives: a click on an
            // unchecked entry stores true.
            if (command.rememberedAs) // before the handler, which may fail
                QSettings().setValue(QString::fromLatin1(command.rememberedAs), action->isChecked());
            TApplication::RunHandler([&form, command] { (form.*command.handler)(); });
        });
    }
}

// Needs the pointers set by CreateWindowActions. The menu holds the same action objects as the
// form, so ticks, texts and shortcuts agree without syncing; the form owns both.
QMenu* CreateContextMenu(TForm1& form) {
    auto* menu = new QMenu(&form);
    menu->setObjectName(QStringLiteral("ContextMenu"));
    for (const TWindowCommand& command : Commands) {
        // The line goes above the flagged command: "Record Video...", separator, "Statistics...".
        if (command.separatorBefore)
            menu->addSeparator();
        menu->addAction(form.*command.action);
    }
    return menu;
}
