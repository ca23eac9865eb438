// SPDX-License-Identifier: MIT
// Ways to play with the world: a random world from a seed (its fixed generator, its dialog), the pace of
// a run (Slower and Faster, Stop heard while a slow run waits, the pace remembered) and the samples.
#include "Pace.h"
#include "RandomPicture.h"
#include "RandomWorld.h"
#include "StatusLine.h"
#include "WindowFixture.h"

#include <QDialogButtonBox>
#include <QImageReader>
#include <QMenu>
#include <QPushButton>

namespace {

class PlayTest : public WindowTest {
protected:
    QString Status() { return Form().LabelStatus->toolTip(); }
};

// The generator is fixed for good: SplitMix64's first output for seed 0 is 0xE220A8397B1DCDAF, so cell
// (0, 0) is red 0xAF, green 0xCD, blue 0x1D; the next cells go down the first column.
TEST(RandomWorld, SeedZeroGivesTheDocumentedFirstCellsAndOtherSeedsDiffer) {
    EXPECT_EQ(TSplitMix64(0).Next(), 0xE220A8397B1DCDAFu);
    std::vector<std::array<int, 5>> first;
    ForEachRandomCell(0, [&](int x, int y, TCellColour c) {
        if (first.size() < 3)
            first.push_back({x, y, c.red, c.green, c.blue});
    });
    const std::vector<std::array<int, 5>> expected = {
        {0, 0, 175, 205, 29}, {0, 1, 244, 101, 185}, {0, 2, 79, 69, 9}};
    EXPECT_EQ(first, expected);

    TBitmap a, again, b;
    MakeRandomPicture(a, 42);
    MakeRandomPicture(again, 42);
    MakeRandomPicture(b, 43);
    EXPECT_EQ(a.Image(), again.Image());
    EXPECT_NE(a.Image(), b.Image());
}

TEST(RandomWorld, ASeedIsWholeDecimalDigitsUpToTwoToTheSixtyFourMinusOne) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> seed;
    } cases[] = {{"0", 0u},
                 {"18446744073709551615", 18446744073709551615u},
                 {"007", 7u},
                 {"18446744073709551616", std::nullopt},
                 {"-1", std::nullopt},
                 {"+1", std::nullopt},
                 {" 1", std::nullopt},
                 {"1e3", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadSeed(QString::fromLatin1(c.text)), c.seed) << '"' << c.text << '"';
}

// The seed dialog takes only a seed; the world it opens acts as an opened picture: counter 0, Reset
// returns to it, the status line names the seed.
TEST_F(PlayTest, ASeedOpensItsWorldAsOpenWouldAndTheDialogRefusesAnythingElse) {
    QStringList refused;
    OnNextModal([&refused](QWidget* modal) {
        ASSERT_EQ(modal->objectName(), "SeedDialog");
        auto* dialog = qobject_cast<QDialog*>(modal);
        auto* edit = dialog->findChild<QLineEdit*>("Seed");
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        for (const char* text : {"", "18446744073709551616", "12x"}) {
            edit->setText(QString::fromLatin1(text));
            if (ok->isEnabled())
                refused << QString::fromLatin1(text);
        }
        edit->setText(QStringLiteral("18446744073709551615"));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    Form().ActionNewRandomWorldWithSeed->trigger();
    EXPECT_TRUE(refused.isEmpty()) << "accepted: " << refused.join(u',').toStdString();

    TBitmap picture;
    MakeRandomPicture(picture, 18446744073709551615u);
    auto expected = std::make_unique<TWorld>();
    LoadWorldFromBitmap(picture, *expected);
    EXPECT_EQ(World.CurrentRed, expected->CurrentRed);
    EXPECT_EQ(World.CurrentBlue, expected->CurrentBlue);
    EXPECT_EQ(Run().IterationCount, 0);
    EXPECT_TRUE(Status().contains("Random world, seed 18446744073709551615")) << Status().toStdString();

    Click(Form().ButtonStep);
    Click(Form().ButtonReset);
    EXPECT_EQ(World.CurrentGreen, expected->CurrentGreen);
    EXPECT_EQ(Run().IterationCount, 0);

    AnswerSaveDialog(Path("random.png"));
    Form().ActionSaveWorld->trigger();
    EXPECT_EQ(QImageReader(Path("random.png")).text("Chromata.Source"), "random:18446744073709551615");
}

// Slower from full speed goes 60, 30, 15, 8, 4, 2, 1 and stays there; Faster goes back to full speed.
TEST_F(PlayTest, SlowerAndFasterStepThroughThePaceTableAndStopAtItsEnds) {
    const std::vector<int> slower = {60, 30, 15, 8, 4, 2, 1, 1};
    std::vector<int> seen;
    for (size_t i = 0; i < slower.size(); ++i) {
        Form().ActionSlower->trigger();
        seen.push_back(PaceLimit());
    }
    EXPECT_EQ(seen, slower);
    EXPECT_TRUE(Status().contains("Run: at most 1 generations/s")) << Status().toStdString();
    seen.clear();
    for (int i = 0; i < 8; ++i) {
        Form().ActionFaster->trigger();
        seen.push_back(PaceLimit());
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 8, 15, 30, 60, 0, 0}));
    EXPECT_FALSE(Status().contains("Run: at most")) << Status().toStdString();
}

TEST_F(PlayTest, FasterAnswersPlusAndEqualsAndThePaceIsRememberedAcrossStarts) {
    Form().ActionSlower->trigger();
    Form().ActionSlower->trigger();
    EXPECT_TRUE(Form().ActionFaster->shortcuts().contains(QKeySequence(Qt::Key_Equal)));
    EXPECT_TRUE(Form().ActionFaster->shortcuts().contains(QKeySequence(Qt::Key_Plus)));
    ShowNewWindow();
    QApplication::processEvents();
    EXPECT_EQ(PaceLimit(), 30);
    EXPECT_TRUE(Status().contains("Run: at most 30 generations/s")) << Status().toStdString();
}

// At one generation a second the run waits after each generation; Stop, pressed while it waits, ends
// the run there, with every generation shown and no other made.
TEST_F(PlayTest, StopIsHeardWhileTheSlowestRunWaits) {
    Load(WritePicture("varied.bmp", Varied));
    for (size_t i = 0; i + 1 < PaceLimits.size(); ++i)
        Form().ActionSlower->trigger();
    ASSERT_EQ(PaceLimit(), 1);
    // Stop the moment the run waits; should it not wait, or not hear Stop meanwhile, at the next generation.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (RunIsWaiting()) {
            poll.stop();
            Click(Form().ButtonStop);
        }
    });
    AfterGeneration(1, [&] { poll.start(1); });
    AfterGeneration(2, [&] { Click(Form().ButtonStop); });
    Click(Form().ButtonRun);
    EXPECT_EQ(Run().IterationCount, 1);
    EXPECT_EQ(Run().RunDepth, 0);
    EXPECT_TRUE(ShowsWorld(Shown()));
}

// The samples the program finds are listed by name; one chosen opens as Open opens a picture.
TEST_F(PlayTest, OpenSampleListsTheSamplesByNameAndOpensOneAsOpenDoes) {
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/chromata/samples");
    const QString sample = folder + QStringLiteral("/concentric-rings.png");
    QImage picture(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, Varied(x, y));
    ASSERT_TRUE(picture.save(sample));
    ShowNewWindow();
    QStringList names;
    QAction* rings = nullptr;
    for (QAction* entry : Form().ActionOpenSample->menu()->actions()) {
        names << entry->text();
        if (entry->text() == QStringLiteral("Concentric rings"))
            rings = entry;
    }
    ASSERT_NE(rings, nullptr) << names.join(u',').toStdString();
    Click(Form().ButtonStep);
    rings->trigger();
    QFile::remove(sample); // the other tests' windows find the folder empty
    EXPECT_EQ(Run().IterationCount, 0);
    EXPECT_EQ(World.CurrentRed[PlaneIndex(3, 5)], qRed(Varied(3, 5)));
    EXPECT_EQ(World.CurrentBlue[PlaneIndex(199, 120)], qBlue(Varied(199, 120)));
}

} // namespace
