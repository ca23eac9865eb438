// SPDX-License-Identifier: MIT
// The rule editor: a window of its own where a rule is written in the rule language, checked (the error
// underlined at its place, the message below), applied to the world from its next generation, opened
// from and saved to .crule files, or started from one of the examples. Not modal: a run goes on.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class RuleChoice;

// What Apply does with a rule that compiled: makes it the world's from the next generation on.
using TApplyRule = std::function<void(const RuleChoice&)>;

// A monospace text editor with the line numbers in a margin on its left.
class TRuleTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TRuleTextEdit(QWidget* parent = nullptr);
    // Underlines the error at `line`, `column` (from 1; column 0: the whole line); line 0 clears it.
    void MarkError(int line, int column);
    // Where the underline is: its line and column (from 1), or 0 and 0 with none.
    int MarkedLine() const { return markedLine_; }
    int MarkedColumn() const { return markedColumn_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TLineNumbers;
    int MarginWidth() const;
    void PaintMargin(QPaintEvent* event);

    QWidget* margin_;
    int markedLine_ = 0, markedColumn_ = 0;
};

class TRuleEditor : public QWidget {
    Q_OBJECT

public:
    // A window of its own, owned by `owner` (it closes with it); Apply hands its rules to `apply`.
    TRuleEditor(QWidget& owner, TApplyRule apply);

    TRuleTextEdit* RuleText;
    QLabel* RuleMessage; // the error of the last Apply, or what it applied
    QPushButton* ButtonApply;
    QPushButton* ButtonOpenRule;
    QPushButton* ButtonSaveRule;
    QListWidget* RuleExamples; // the .crule files of the samples' rules folder

    // Shows the window beside its owner (the first time) and in front.
    void ShowBesideOwner();

    // Compiles the text; a rule becomes the world's from its next generation, an error is shown and
    // changes nothing. Whether the text was a rule.
    bool ButtonApplyClick();
    void ButtonOpenRuleClick();
    void ButtonSaveRuleClick();
    // Puts rule file `fileName` into the editor (not applied). Throws EPlatformError when unreadable.
    void OpenRuleFile(const QString& fileName);
    // Writes the editor's text as `fileName`, whole or not at all.
    void SaveRuleFile(const QString& fileName);
    // The folder of the examples: the samples' rules folder, empty when there is none.
    static QString ExamplesFolder();

private:
    void ShowError(int line, int column, const QString& message);
    TApplyRule apply_;
    QString lastFolder_; // where the open and save dialogs open after the first use
    bool placed_ = false;
};

// Shows the rule editor `owner` holds, made on its first showing with `apply`.
void ShowRuleEditor(QWidget& owner, const TApplyRule& apply);
