// SPDX-License-Identifier: MIT
// A fresh main window for each test, with the program's module-level state back at its start values
// (the window's own run state starts afresh with it), and helpers to drive what a person does: click, answer
// the open and save dialogs, read the error box, act between two generations of a run.
#pragma once

#include "BmpWriter.h"
#include "Commands.h"
#include "SizedWorld.h"
#include "SourcePicture.h"
#include "Unit1.h"
#include "WindowView.h"
#include "WorldDrawing.h"
#include "WorldSizeChoice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHashFunctions>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& s : list)
        *os << '"' << s.toStdString() << "\" ";
    *os << '}';
}
// An image by its size and a checksum of its pixels: two that differ print differently.
inline void PrintTo(const QImage& image, std::ostream* os) {
    const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    *os << image.width() << " x " << image.height() << " image, format " << image.format() << ", pixels #"
        << std::hex << qHash(pixels) << std::dec;
}

// What the error box showed.
struct ShownError {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const TWorld startWorld{};
        World = startWorld;
        BackBuffer = std::make_unique<TBitmap>();
        CloseSizedWorld(); // a world of another size, and the command line's size, go with the window
        SetStartWorldSize(std::nullopt);
        FitStandardView();
        SourceBitmap.AssignPicture(QImage());
        QSettings().clear(); // every test starts as on a first start (the test main keeps them apart from the
                             // user's)
        ASSERT_TRUE(dir_.isValid());

        ShowNewWindow();

        // No test may hang on a box nobody expected: close it and fail. Only a box seen on two ticks in a
        // row, so one that opened just before a tick (on a slow or loaded machine) is not taken for one.
        watchdog_.setInterval(3000);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal == lastModal_) {
                ADD_FAILURE() << "unexpected modal window: " << modal->metaObject()->className() << " "
                              << modal->windowTitle().toStdString();
                modal->close();
                modal = nullptr;
            }
            lastModal_ = modal;
        });
        watchdog_.start();
        QObject::connect(&modalPoll_, &QTimer::timeout, [this] { AnswerModal(); });
    }

    void TearDown() override {
        watchdog_.stop();
        modalPoll_.stop();
        if (!expectedModals_.empty())
            ADD_FAILURE() << expectedModals_.size() << " expected dialog(s) or error box(es) never showed";
        if (form_)
            Run().StopRequested = true;
        Form1 = nullptr;
        form_.reset();
    }

    TForm1& Form() { return *form_; }
    // What the window's commands share: its world, counter, stop flag, Run Fast, runs in progress.
    TRunState& Run() { return form_->Run; }

    // One generation, as Step does but without stopping a run; the window's counter follows.
    void StepOnce() { ::StepOnce(Run(), *Form().EditIterations); }

    // Replaces the window by a new one, as a restart of the program does: settings stay as they are.
    void ShowNewWindow() {
        Form1 = nullptr;
        form_.reset();
        form_ = std::make_unique<TForm1>();
        Form1 = form_.get();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        QApplication::processEvents();
    }

    static void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }

    // Writes a 200 x 200 24-bit BMP whose pixel (x, y) is pixel(x, y); returns its path.
    QString WritePicture(const QString& name, const std::function<QRgb(int, int)>& pixel, int width = 200,
                         int height = 200) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(BmpWriter::WriteBmp(path, BmpWriter::MakePicture(width, height, pixel)));
        return path;
    }
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(BmpWriter::WriteFile(path, bytes));
        return path;
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // A picture in every cell of which the three channels differ from its neighbours'.
    static QRgb Varied(int x, int y) {
        return qRgb((x * 7 + y * 3) & 255, (x * 5 + y * 11) & 255, (x + y * 13) & 255);
    }

    // Loads `path` and resets, as "Open" does after the dialog.
    void Load(const QString& path) {
        SourceBitmap.LoadFromFile(path.toStdString());
        ResetWorld(Run(), *Form().EditIterations);
    }

    // Calls `act` with the next modal window that shows (a dialog or the error box). Calls queue up:
    // each answers one window, in order.
    void OnNextModal(std::function<void(QWidget*)> act) {
        expectedModals_.push_back(std::move(act));
        if (!modalPoll_.isActive())
            modalPoll_.start(5);
    }

    // Answers the open dialog the way a person does: types the name into the focused file-name field
    // and presses Enter; an empty name presses Escape. `meanwhile` runs first, with the dialog up.
    void AnswerOpenDialog(const QString& fileName, QString* startFolder = nullptr,
                          std::function<void()> meanwhile = {}) {
        OnNextModal([fileName, startFolder, meanwhile](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "expected the open dialog, got " << modal->metaObject()->className();
                modal->close();
                return;
            }
            if (meanwhile)
                meanwhile();
            if (startFolder)
                *startFolder = dialog->directory().absolutePath();
            if (fileName.isEmpty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            auto* field = qobject_cast<QLineEdit*>(dialog->focusWidget());
            if (!IsFileNameField(*dialog, field)) {
                ADD_FAILURE() << "the file-name field has no focus";
                dialog->reject();
                return;
            }
            // Keys reach a window once it is active, as they do when a person types.
            if (!QTest::qWaitFor([&] { return dialog->isActiveWindow() && field->hasFocus(); }))
                ADD_FAILURE() << "the open dialog never became active";
            field->clear();
            QTest::keyClicks(field, fileName);
            QTest::keyClick(field, Qt::Key_Return);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "Enter did not open " << fileName.toStdString();
                dialog->reject();
            }
        });
    }

    // Answers a save dialog the way a person does: reads the suggested name and the folder it opened in,
    // then types `fileName` (a full path, or a name without its ending) over the suggestion into the focused
    // file-name field and presses Enter; an empty name presses Escape.
    void AnswerSaveDialog(const QString& fileName, QString* suggestedName = nullptr,
                          QString* startFolder = nullptr) {
        OnNextModal([fileName, suggestedName, startFolder](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog || dialog->acceptMode() != QFileDialog::AcceptSave) {
                ADD_FAILURE() << "expected a save dialog, got " << modal->metaObject()->className();
                modal->close();
                return;
            }
            if (startFolder)
                *startFolder = dialog->directory().absolutePath();
            auto* field = qobject_cast<QLineEdit*>(dialog->focusWidget());
            if (!IsFileNameField(*dialog, field)) {
                ADD_FAILURE() << "the file-name field has no focus";
                dialog->reject();
                return;
            }
            if (suggestedName)
                *suggestedName = field->text();
            if (!QTest::qWaitFor([&] { return dialog->isActiveWindow() && field->hasFocus(); }))
                ADD_FAILURE() << "the save dialog never became active";
            if (fileName.isEmpty()) {
                QTest::keyClick(field, Qt::Key_Escape);
                return;
            }
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier); // as a person selects the suggestion
            QTest::keyClicks(field, fileName);
            QTest::keyClick(field, Qt::Key_Return);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "Enter did not save " << fileName.toStdString();
                dialog->reject();
            }
        });
    }

    // True when `field` is the one the dialog's "File name" label stands for.
    static bool IsFileNameField(const QFileDialog& dialog, const QLineEdit* field) {
        if (!field)
            return false;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->buddy() == field)
                return label->text().remove('&').startsWith("File name");
        return false;
    }

    // Reads the next error box into `shown` and closes it with its button.
    void ReadErrorBox(ShownError* shown) {
        OnNextModal([shown](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                ADD_FAILURE() << "expected the error box, got " << modal->metaObject()->className();
                modal->close();
                return;
            }
            *shown = {box->windowTitle(), box->text(), box->icon()};
            QTest::keyClick(box, Qt::Key_Return);
        });
    }

    // Runs `act` in the message processing that follows generation `n` of a run (or of a step).
    void AfterGeneration(std::int64_t n, std::function<void()> act) {
        QObject::connect(Form().EditIterations, &QLineEdit::textChanged, form_.get(),
                         [this, n, act, done = false]() mutable {
                             if (done || Run().IterationCount != n)
                                 return;
                             done = true;
                             QTimer::singleShot(0, act);
                         });
    }

    // What the display area shows now.
    QImage Shown() { return Form().PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // True when every cell of the display shows the current planes.
    static bool ShowsWorld(const QImage& shown) {
        if (shown.size() != QSize(GridSize * CellSize, GridSize * CellSize))
            return false;
        for (int x = 0; x < GridSize; ++x)
            for (int y = 0; y < GridSize; ++y) {
                const int i = PlaneIndex(x, y);
                const QRgb want = qRgb(World.CurrentRed[i], World.CurrentGreen[i], World.CurrentBlue[i]);
                if (shown.pixel(x * CellSize, y * CellSize) != want ||
                    shown.pixel(x * CellSize + CellSize - 1, y * CellSize + CellSize - 1) != want)
                    return false;
            }
        return true;
    }

private:
    void AnswerModal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == answered_ || expectedModals_.empty())
            return;
        answered_ = modal; // the same window may still be up on the next tick
        auto act = std::move(expectedModals_.front());
        expectedModals_.pop_front();
        if (expectedModals_.empty())
            modalPoll_.stop();
        act(modal);
    }

    QTemporaryDir dir_;
    std::unique_ptr<TForm1> form_;
    QTimer watchdog_;
    QPointer<QWidget> lastModal_; // the modal window the watchdog saw on its last tick
    QTimer modalPoll_;
    std::deque<std::function<void(QWidget*)>> expectedModals_;
    QPointer<QWidget> answered_;
};
