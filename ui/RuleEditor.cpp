// SPDX-License-Identifier: MIT
#include "RuleEditor.h"

#include "ToolWindow.h"

#include "Application.h"
#include "RuleFile.h"
#include "SamplesFolder.h"
#include "SaveFileDialog.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// The margin of line numbers beside the editor's text.
class TLineNumbers : public QWidget {
public:
    explicit TLineNumbers(TRuleTextEdit& editor) : QWidget(&editor), editor_(editor) {}
    // Only the width counts; the editor's resizeEvent sets the real geometry.
    QSize sizeHint() const override { return {editor_.MarginWidth(), 0}; }

protected:
    // The editor paints the numbers, because the block geometry they need is reachable only from
    // inside a QPlainTextEdit.
    void paintEvent(QPaintEvent* event) override { editor_.PaintMargin(event); }

private:
    TRuleTextEdit& editor_;
};

TRuleTextEdit::TRuleTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves to the next control, so the keyboard can leave the editor; it types no tab
    // character.
    setTabChangesFocus(true);
    margin_ = new TLineNumbers(*this);
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            [this] { setViewportMargins(MarginWidth(), 0, 0, 0); });
    // A non-zero dy means the text scrolled, so the margin's pixels move with it and only the
    // uncovered strip is repainted. Otherwise the band of the margin beside the changed text is
    // repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy != 0)
            margin_->scroll(0, dy);
        else
            margin_->update(0, rect.y(), margin_->width(), rect.height());
    });
    // An edit leaves the underline where the error was, which may no longer be one.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Clears the mark only, so the message below the editor stays readable while the error is
        // being corrected. MarkError changes selections and not the text, so it does not set off
        // this signal again.
        if (markedLine_ != 0)
            MarkError(0, 0);
    });
    // The new document already has its one empty line, so no change of count has reserved the
    // margin yet.
    setViewportMargins(MarginWidth(), 0, 0, 0);
}

int TRuleTextEdit::MarginWidth() const {
    const int digits = static_cast<int>(QString::number(std::max(1, blockCount())).size());
    return 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(2, digits);
}

void TRuleTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // The margin fills the strip that setViewportMargins keeps free at the left, inside the frame.
    // It is a plain child widget that no layout moves, so each resize must place it again.
    const QRect inside = contentsRect();
    margin_->setGeometry(inside.left(), inside.top(), MarginWidth(), inside.height());
}

void TRuleTextEdit::PaintMargin(QPaintEvent* event) {
    QPainter painter(margin_);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    // From document to viewport coordinates. The margin starts at the same height as the viewport,
    // so this is also the margin's y; it may be negative when the first line is partly scrolled
    // off.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Lines above the band to repaint are not drawn, but their height still counts towards the
        // position of the next ones.
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, margin_->width() - 3, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}

void TRuleTextEdit::MarkError(int line, int column) {
    markedLine_ = line;
    markedColumn_ = line > 0 ? column : 0;
    QList<QTextEdit::ExtraSelection> marks;
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (line > 0 && block.isValid()) {
        QTextEdit::ExtraSelection mark;
        mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        mark.format.setUnderlineColor(Qt::red);
        mark.cursor = QTextCursor(block);
        const int length = static_cast<int>(block.text().size());
        // In the line "abcd", column 3 selects from offset 2 to 3, the "c". Column 5 is past the
        // end and column 0 names no character, so both underline the whole line.
        if (column > 0 && column <= length) {
            // The character the error names; past the line's end there is none, so the line is marked.
            mark.cursor.setPosition(block.position() + column - 1);
            mark.cursor.setPosition(block.position() + column, QTextCursor::KeepAnchor);
        } else if (length > 0) {
            mark.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        } else {
            // An empty line has no character to carry an underline, so its full width is tinted
            // instead.
            mark.format.setProperty(QTextFormat::FullWidthSelection, true);
            mark.format.setBackground(QColor(255, 220, 220));
        }
        marks.append(mark);
    }
    // Replaces the marks set before, so an empty list removes them.
    setExtraSelections(marks);
}

namespace {

const QString RuleFilter = QStringLiteral("Rules (*.crule)");

} // namespace

// The owner is the Qt parent and deletes the editor with itself, while Qt::Window still makes it a
// window of its own. A rule reaches the world only through `apply`.
TRuleEditor::TRuleEditor(QWidget& owner, TApplyRule apply)
    : QWidget(&owner, Qt::Window), apply_(std::move(apply)) {
    setObjectName(QStringLiteral("RuleEditor"));
    setWindowTitle(QStringLiteral("Rule Editor"));
    resize(720, 420);

    RuleText = new TRuleTextEdit(this);
    RuleText->setObjectName(QStringLiteral("RuleText"));
    RuleMessage = new QLabel(this);
    RuleMessage->setObjectName(QStringLiteral("RuleMessage"));
    RuleMessage->setWordWrap(true);
    RuleMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    ButtonApply = button("ButtonApply", "Apply");
    ButtonOpenRule = button("ButtonOpenRule", "Open Rule...");
    ButtonSaveRule = button("ButtonSaveRule", "Save Rule As...");
    // Makes a slot from a member function and runs it through RunHandler, so that a failure shows
    // the error box instead of escaping into Qt's event loop. The bool that ButtonApplyClick
    // returns is dropped here.
    auto run = [this](auto member) {
        return [this, member] { TApplication::RunHandler([this, member] { (this->*member)(); }); };
    };
    connect(ButtonApply, &QPushButton::clicked, this, run(&TRuleEditor::ButtonApplyClick));
    connect(ButtonOpenRule, &QPushButton::clicked, this, run(&TRuleEditor::ButtonOpenRuleClick));
    connect(ButtonSaveRule, &QPushButton::clicked, this, run(&TRuleEditor::ButtonSaveRuleClick));
    // Ctrl+Return applies from anywhere in the window, the text editor too (where Return is a new line).
    auto* applyAction = new QAction(QStringLiteral("Apply"), this);
    applyAction->setObjectName(QStringLiteral("ActionApplyRule"));
    // Return and the keypad's Enter are different keys to Qt, so both are listed. The first one is
    // what the button's tooltip shows.
    applyAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    applyAction->setShortcutContext(Qt::WindowShortcut);
    addAction(applyAction);
    connect(applyAction, &QAction::triggered, this, run(&TRuleEditor::ButtonApplyClick));
    ButtonApply->setToolTip(QStringLiteral("Apply (") +
                            applyAction->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));

    RuleExamples = new QListWidget(this);
    RuleExamples->setObjectName(QStringLiteral("RuleExamples"));
    RuleExamples->setToolTip(QStringLiteral("Double-click an example to open it in the editor"));
    const QString examples = ExamplesFolder();
    // Without an examples folder the list stays empty and the editor works as usual.
    if (!examples.isEmpty())
        for (const QFileInfo& file :
             QDir(examples).entryInfoList({QStringLiteral("*.crule")}, QDir::Files, QDir::Name)) {
            auto* item = new QListWidgetItem(file.completeBaseName(), RuleExamples);
            // The item shows the bare name and carries the full path, which is what activating it
            // opens.
            item->setData(Qt::UserRole, file.absoluteFilePath());
        }
    connect(RuleExamples, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        TApplication::RunHandler([this, item] { OpenRuleFile(item->data(Qt::UserRole).toString()); });
    });

    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Examples:"), this));
    side->addWidget(RuleExamples, 1);
    auto* editing = new QVBoxLayout;
    editing->addWidget(RuleText, 1);
    editing->addWidget(RuleMessage);
    auto* top = new QHBoxLayout;
    top->addLayout(editing, 3);
    top->addLayout(side, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonOpenRule);
    buttons->addWidget(ButtonSaveRule);
    buttons->addStretch();
    buttons->addWidget(ButtonApply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    RuleText->setFocus();
}

// Empty when there is no samples folder or it has no "rules" folder; callers must expect that.
QString TRuleEditor::ExamplesFolder() {
    const QString samples = SamplesFolder();
    if (samples.isEmpty())
        return {};
    const QString rules = samples + QStringLiteral("/rules");
    return QFileInfo(rules).isDir() ? rules : QString();
}

// The leading :: is needed: without it the name would find this member, which takes no arguments.
void TRuleEditor::ShowBesideOwner() {
    ::ShowBesideOwner(*this, placed_);
}

void TRuleEditor::ShowError(int line, int column, const QString& message) {
    RuleText->MarkError(line, column);
    RuleMessage->setText(message);
}

// Returns true once the rule has been handed over. Text that does not compile returns false before
// apply_ is called, so the world keeps the rule it has.
bool TRuleEditor::ButtonApplyClick() {
    const TRuleCompiled compiled = CompileRuleText(RuleText->toPlainText().toUtf8());
    if (!compiled.rule) {
        ShowError(compiled.line, compiled.column, compiled.message);
        return false;
    }
    const RuleChoice rule = RuleChoice::Custom(compiled.rule);
    // Called before the message is set, so "Applied" is not shown if this throws.
    apply_(rule);
    ShowError(
        0, 0,
        QStringLiteral("Applied \"%1\": the world runs it from its next generation.").arg(RuleName(rule)));
    return true;
}

// The file is read before the editor is touched, so an exception while reading leaves the present
// text as it was. The text is replaced before the message is cleared.
void TRuleEditor::OpenRuleFile(const QString& fileName) {
    const QByteArray text = ReadRuleFile(fileName);
    RuleText->setPlainText(QString::fromUtf8(text));
    ShowError(0, 0, QString());
}

void TRuleEditor::SaveRuleFile(const QString& fileName) {
    WriteRuleFile(fileName, RuleText->toPlainText().toUtf8());
}

void TRuleEditor::ButtonOpenRuleClick() {
    QFileDialog dialog(this, QStringLiteral("Open Rule"),
                       lastFolder_.isEmpty() ? ExamplesFolder() : lastFolder_,
                       RuleFilter + QStringLiteral(";;All files (*)"));
    dialog.setObjectName(QStringLiteral("OpenRuleDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().front();
    // Open and Save share this folder, so each starts where the other last went. Until then,
    // opening starts at the examples and saving in the home folder.
    lastFolder_ = QFileInfo(fileName).absolutePath();
    OpenRuleFile(fileName);
}

void TRuleEditor::ButtonSaveRuleClick() {
    const QString fileName = AskSaveFileName(
        this, {QStringLiteral("SaveRuleDialog"), QStringLiteral("Save Rule As"), RuleFilter,
               QStringLiteral("crule"), lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_,
               QStringLiteral("rule.crule")});
    // An empty name means there is nothing to save, and the remembered folder stays.
    if (fileName.isEmpty())
        return;
    lastFolder_ = QFileInfo(fileName).absolutePath();
    SaveRuleFile(fileName);
}

// Each owner has one editor, found among its direct children, so showing it again brings back the
// same text. `apply` is used only when the editor is created; later calls keep the first one.
void ShowRuleEditor(QWidget& owner, const TApplyRule& apply) {
    auto* editor = owner.findChild<TRuleEditor*>(QString(), Qt::FindDirectChildrenOnly);
    if (!editor)
        editor = new TRuleEditor(owner, apply);
    editor->ShowBesideOwner();
}
