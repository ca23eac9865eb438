// SPDX-License-Identifier: MIT
// The rule editor (Ctrl+E): Apply makes a rule of the user's own the world's from the next generation and
// names it in the rule list, a bad rule changes nothing, Step Back crosses a change of rule, rule files
// are saved and opened again, and a saved world carries the rule's text.
#include "History.h"
#include "ReferenceGeneration.h"
#include "RuleEditor.h"
#include "RuleFile.h"
#include "RuleLanguage.h"
#include "WindowFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <memory>
#include <vector>

namespace {

// Reads each channel from somewhere else: its own value, a neighbour's across the torus's edge, and the
// next value it adds to (0 right after a reset, the current value after a generation).
const QString Swirl = QStringLiteral("name: Swirl\n"
                                     "# 'ü' in a comment stays as written\n"
                                     "red = red + 1\n"
                                     "green = green(1, 0)\n"
                                     "blue += blue(0, -1) / 2\n");

// Swirl's next generation of `w`, cell by cell, committed.
void SwirlNext(TWorld& w) {
    auto next = std::make_unique<TWorld>(w);
    for (int x = 0; x < GridSize; ++x)
        for (int y = 0; y < GridSize; ++y) {
            const int i = PlaneIndex(x, y);
            const int red = w.CurrentRed[i] + 1;
            const int blue = w.NextBlue[i] + w.CurrentBlue[PlaneIndex(x, (y + GridSize - 1) % GridSize)] / 2;
            next->NextRed[i] = red > 255 ? 0 : red;
            next->NextGreen[i] = w.CurrentGreen[PlaneIndex((x + 1) % GridSize, y)];
            next->NextBlue[i] = blue > 255 ? 0 : blue;
        }
    next->CurrentRed = next->NextRed;
    next->CurrentGreen = next->NextGreen;
    next->CurrentBlue = next->NextBlue;
    w = *next;
}

// A built-in rule's next generation of `w`, committed.
void BuiltInNext(TWorld& w, int rule) {
    w.Rule = RuleChoice::BuiltIn(rule);
    ReferenceComputeNextGeneration(w);
    w.CurrentRed = w.NextRed;
    w.CurrentGreen = w.NextGreen;
    w.CurrentBlue = w.NextBlue;
}

bool SamePlanes(const TWorld& a, const TWorld& b) {
    return a.CurrentRed == b.CurrentRed && a.CurrentGreen == b.CurrentGreen &&
           a.CurrentBlue == b.CurrentBlue && a.NextRed == b.NextRed && a.NextGreen == b.NextGreen &&
           a.NextBlue == b.NextBlue;
}

class RuleEditorTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Load(WritePicture("varied.bmp", Varied));
    }
    void Press(QKeyCombination key) {
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        QTest::keyClick(&Form(), key.key(), key.keyboardModifiers());
    }
    // The editor, opened as a person does: Ctrl+E in the main window.
    TRuleEditor& Editor() {
        if (auto* open = Form().findChild<TRuleEditor*>(); open && open->isVisible())
            return *open;
        Press(Qt::CTRL | Qt::Key_E);
        auto* editor = Form().findChild<TRuleEditor*>();
        EXPECT_TRUE(editor && editor->isVisible());
        return *editor;
    }
    // Writes `text` into the editor and applies it.
    void Apply(const QString& text) {
        Editor().RuleText->setPlainText(text);
        Click(Editor().ButtonApply);
    }
    void Step() { StepOnce(); }
};

TEST_F(RuleEditorTest, ApplyRunsTheRuleFromTheNextGenerationUntilAnEntryOfTheListIsChosen) {
    auto expected = std::make_unique<TWorld>(World);
    Step(); // rule 0, as the list shows
    BuiltInNext(*expected, 0);

    // Ctrl+Return applies from the text editor, where Return alone is a new line.
    Editor().RuleText->setPlainText(Swirl);
    QApplication::setActiveWindow(&Editor());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Editor()));
    QTest::keyClick(Editor().RuleText, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Editor().RuleText->toPlainText(), Swirl);
    EXPECT_EQ(Form().ComboBoxRule->currentText(), "Swirl");
    EXPECT_EQ(Form().ComboBoxRule->count(), 4); // the list's entries stay the four
    EXPECT_TRUE(Editor().RuleMessage->text().contains("Swirl")) << Editor().RuleMessage->text().toStdString();
    for (int g = 0; g < 3; ++g) {
        Step();
        SwirlNext(*expected);
        ASSERT_TRUE(SamePlanes(World, *expected)) << "generation " << g + 2;
    }
    // The entry shown before Apply goes back to its rule.
    Form().ComboBoxRule->setCurrentIndex(0);
    EXPECT_EQ(Form().ComboBoxRule->currentText(), Form().ComboBoxRule->itemText(0));
    Step();
    BuiltInNext(*expected, 0);
    EXPECT_TRUE(SamePlanes(World, *expected));

    // Typing a custom rule's name into the list's text selects no rule: the world stays.
    Apply(Swirl);
    Form().ComboBoxRule->lineEdit()->selectAll();
    QTest::keyClicks(Form().ComboBoxRule->lineEdit(), "Swirl");
    EXPECT_FALSE(World.Rule.IsCustom());
    const auto before = std::make_unique<TWorld>(World);
    Step();
    EXPECT_EQ(World.CurrentRed, before->NextRed);
    EXPECT_EQ(World.CurrentBlue, before->NextBlue);
}

// A bad rule, applied while a built-in rule or a custom rule runs.
struct BadRuleCase {
    const char* name;
    bool customFirst;
    const char* text;
};

void PrintTo(const BadRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class BadRule : public RuleEditorTest, public ::testing::WithParamInterface<BadRuleCase> {};

TEST_P(BadRule, ShowsItsErrorAtItsPlaceAndChangesNothing) {
    const BadRuleCase& c = GetParam();
    if (c.customFirst)
        Apply(Swirl);
    Step();
    const auto before = std::make_unique<TWorld>(World);
    const QString listText = Form().ComboBoxRule->currentText();

    Editor().RuleText->setPlainText(QString::fromUtf8(c.text));
    Click(Editor().ButtonApply);
    const RuleCompilation compiled = CompileRule(c.text);
    ASSERT_TRUE(compiled.Error);
    EXPECT_EQ(Editor().RuleMessage->text().toStdString(), compiled.Error->Text());
    EXPECT_EQ(Editor().RuleText->MarkedLine(), compiled.Error->Line);
    EXPECT_EQ(Editor().RuleText->MarkedColumn(), compiled.Error->Column);
    EXPECT_TRUE(SamePlanes(World, *before));
    EXPECT_EQ(World.Rule, before->Rule);
    EXPECT_EQ(World.Rule.Compiled(), before->Rule.Compiled());
    EXPECT_EQ(Form().ComboBoxRule->currentText(), listText);
    // An edit takes the underline away: the place may no longer be wrong.
    QTest::keyClicks(Editor().RuleText, " ");
    EXPECT_EQ(Editor().RuleText->MarkedLine(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadRule,
    ::testing::Values(BadRuleCase{"UnknownNameWhileBuiltInRuns", false, "name: Typo\nred += sumred / dr\n"},
                      BadRuleCase{"UnknownNameWhileCustomRuns", true, "name: Typo\nred += sumred / dr\n"},
                      BadRuleCase{"ChannelSetTwice", true, "red += 1\ngreen += 2\nred = 3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuleEditorTest, StepBackAcrossAChangeOfRuleReturnsToTheExactEarlierWorlds) {
    std::vector<std::unique_ptr<TWorld>> reference;
    reference.push_back(std::make_unique<TWorld>(World));
    auto next = [&](auto step) {
        reference.push_back(std::make_unique<TWorld>(*reference.back()));
        step(*reference.back());
        Step();
        ASSERT_TRUE(SamePlanes(World, *reference.back())) << "generation " << reference.size() - 1;
    };
    next([](TWorld& w) { BuiltInNext(w, 0); });
    Apply(Swirl);
    next(SwirlNext);
    next(SwirlNext);
    Form().ComboBoxRule->setCurrentIndex(3);
    next([](TWorld& w) { BuiltInNext(w, 3); });
    for (int g = 3; g >= 0; --g) {
        Form().ActionStepBack->trigger();
        ASSERT_TRUE(SamePlanes(World, *reference[static_cast<std::size_t>(g)])) << "generation " << g;
    }
}

TEST_F(RuleEditorTest, ARuleSavedAsAFileOpensAgainAsWrittenAndAFailedSaveOrOpenChangesNothing) {
    Editor().RuleText->setPlainText(Swirl);
    AnswerSaveDialog(Path("swirl"));
    Click(Editor().ButtonSaveRule);
    QFile saved(Path("swirl.crule"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), Swirl.toUtf8());

    Editor().RuleText->setPlainText("red += 1\n");
    Editor().OpenRuleFile(Path("swirl.crule"));
    EXPECT_EQ(Editor().RuleText->toPlainText(), Swirl);

    // A folder that is not there: the error box names the file, and nothing is written.
    ShownError error;
    AnswerSaveDialog(Path("none/swirl.crule"));
    ReadErrorBox(&error);
    Click(Editor().ButtonSaveRule);
    EXPECT_TRUE(error.text.startsWith("Cannot write \"" + Path("none/swirl.crule") + "\": "))
        << error.text.toStdString();
    // A file longer than any rule is refused without reading it all; the editor keeps its text.
    const QString huge = WriteFile("huge.crule", QByteArray(MaxRuleFileBytes + 1, '#'));
    EXPECT_THROW(Editor().OpenRuleFile(huge), EPlatformError);
    EXPECT_EQ(Editor().RuleText->toPlainText(), Swirl);
}

TEST_F(RuleEditorTest, ASavedWorldCarriesTheRulesNameAndWholeText) {
    Apply(Swirl);
    Step();
    AnswerSaveDialog(Path("swirl.png"));
    Press(Qt::CTRL | Qt::Key_S);
    QImageReader custom(Path("swirl.png"));
    EXPECT_EQ(custom.text("Chromata.Rule"), "Swirl");
    // The reader of texts folds lines; the picture keeps them.
    EXPECT_EQ(QImage(Path("swirl.png")).text("Chromata.RuleText"), Swirl);

    Form().ComboBoxRule->setCurrentIndex(2);
    AnswerSaveDialog(Path("built-in.png"));
    Press(Qt::CTRL | Qt::Key_S);
    QImageReader builtIn(Path("built-in.png"));
    EXPECT_EQ(builtIn.text("Chromata.Rule"), "2");
    EXPECT_EQ(builtIn.text("Chromata.RuleText"), "");
}

TEST_F(RuleEditorTest, TheExamplesAreTheSamplesRulesAndOneOpensInTheEditor) {
    // The samples found in the user's data folder, as an installed program finds them.
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    ASSERT_TRUE(QDir().mkpath(Path("data/chromata/samples/rules")));
    WriteFile("data/chromata/samples/rules/swirl.crule", Swirl.toUtf8());
    WriteFile("data/chromata/samples/rules/notes.txt", "not a rule");
    qputenv("XDG_DATA_HOME", Path("data").toLocal8Bit());
    auto* editor = new TRuleEditor(Form(), [this](const RuleChoice& rule) { Form().ApplyCustomRule(rule); });
    home.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", home);
    ASSERT_EQ(editor->RuleExamples->count(), 1);
    EXPECT_EQ(editor->RuleExamples->item(0)->text(), "swirl");
    emit editor->RuleExamples->itemActivated(editor->RuleExamples->item(0));
    EXPECT_EQ(editor->RuleText->toPlainText(), Swirl);
    EXPECT_FALSE(World.Rule.IsCustom()); // opened, not applied
}

} // namespace
