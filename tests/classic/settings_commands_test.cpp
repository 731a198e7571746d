/*
 * Checks that the main window's controls turn into calls on the capture component, and in which
 * order and with what effect on the program the windows close. The fixture builds the main window
 * on a fake that logs its calls, and each test compares that log or looks at which windows are
 * left. Deletion after a close is deferred, so tests that run no event loop of their own flush it
 * with sendPostedEvents before looking.
 */
#include "classic/error_report.h"
#include "classic/main_window.h"
#include "classic/frame_window.h"
#include "fixtures/fake_video_cap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using dunel::classic::ErrorReport;
using dunel::classic::MainWindow;
using dunel::classic::FrameWindow;

namespace {

// Must differ from 0, the code Qt returns when the last window closes.
constexpr int stillRunning = 7;

// Runs the application's own loop, as the program does, with action done
// first: 0 when Qt ends the program because no window is left, stillRunning
// when a window keeps it going.
int exitCodeAfter(const std::function<void()> &action)
{
    QObject scope; // no timer outlives this loop
    // The zero delay makes the action run inside the loop, so that closing a window there can end
    // it.
    QTimer::singleShot(0, &scope, action);
    QTimer::singleShot(1000, &scope, [] { QCoreApplication::exit(stillRunning); });
    return QCoreApplication::exec();
}

class SettingsTest : public testing::Test {
protected:
    SettingsTest()
    {
        auto cap = std::make_unique<FakeVideoCap>();
        cap->count = 2;
        cap->names = {"Cam A", "Cam B"};
        // Taken before the move, which leaves cap empty.
        fake = cap.get();
        form1 = new MainWindow(std::move(cap), errors);
        form1->setAttribute(Qt::WA_DeleteOnClose);
        form1->load();
        form1->show();
        // Drops the calls made while loading, so each test sees only its own.
        fake->calls.clear();
    }
    ~SettingsTest() override
    {
        // Either window may already be gone; the pointer is then null and delete does nothing.
        delete form1.data();
        delete FrameWindow::existing();
    }

    ErrorReport errors;
    FakeVideoCap *fake = nullptr;
    // Becomes null when the window deletes itself on close, which tests check and the destructor
    // relies on.
    QPointer<MainWindow> form1;
};

TEST_F(SettingsTest, PreviewCheckBoxWritesItsValue)
{
    // The box starts checked, so the first click writes 0 and the second 1.
    QTest::mouseClick(form1->Check1, Qt::LeftButton);
    QTest::mouseClick(form1->Check1, Qt::LeftButton);
    EXPECT_EQ(fake->calls, (QStringList{"Preview(0)", "Preview(1)"}));
}

TEST_F(SettingsTest, PreviewRateFollowsEveryChangeUnrounded)
{
    // Spaces inside a number are skipped, trailing letters end it, and empty text counts as 0.
    // Neighbouring texts differ even where the rate does not, because QLineEdit reports no change
    // for identical text.
    const std::pair<const char *, const char *> cases[] = {
        {"7.5", "7.5"}, {"7.5fps", "7.5"}, {"", "0"}, {"15", "15"}, {" 1 5", "15"}, {"1 5", "15"},
    };
    for (const auto &[text, written] : cases) {
        fake->calls.clear();
        form1->Text2->setText(QString::fromLatin1(text));
        EXPECT_EQ(fake->calls, QStringList{QStringLiteral("PreviewRate(%1)").arg(written)}) << '"' << text << '"';
    }
}

TEST_F(SettingsTest, DialogButtonsOpenTheirDialogsAndTheListIsInert)
{
    form1->Command1->click();
    form1->Command2->click();
    form1->Combo1->setCurrentIndex(1);
    form1->Combo1->setEditText("typed");
    // Neither selecting nor typing in the list may add a call.
    EXPECT_EQ(fake->calls, (QStringList{"FormatDialog", "SourceDialog"}));
}

TEST_F(SettingsTest, CloseShutsTheFrameWindowFirstThenTheMainWindow)
{
    QStringList closed;
    struct Recorder : QObject {
        QStringList *closed;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Close)
                *closed << watched->objectName();
            // Returning false lets the event go on, so the windows really close while being
            // recorded.
            return false;
        }
    } recorder;
    recorder.closed = &closed;
    FrameWindow::existing()->installEventFilter(&recorder);
    form1->installEventFilter(&recorder);
    form1->Command5->click();
    EXPECT_EQ(closed, (QStringList{"Form2", "Form1"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FrameWindow::existing(), nullptr);
    EXPECT_TRUE(form1.isNull());
}

TEST_F(SettingsTest, CloseAfterTheUserClosedTheFrameWindowClosesTheMainWindow)
{
    FrameWindow::existing()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form1->Command5->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form1.isNull());
    EXPECT_EQ(FrameWindow::existing(), nullptr); // not made anew just to be closed
    EXPECT_TRUE(errors.lastMessage().isEmpty());
}

TEST_F(SettingsTest, TheMainWindowsCloseBoxLeavesTheFrameWindowOpen)
{
    // Form2 is still visible, so the loop runs until the timer ends it after a second.
    EXPECT_EQ(exitCodeAfter([this] { form1->close(); }), stillRunning);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form1.isNull());
    ASSERT_NE(FrameWindow::existing(), nullptr);
    EXPECT_TRUE(FrameWindow::existing()->isVisible());
}

TEST_F(SettingsTest, AHiddenFrameWindowDoesNotKeepTheProgramAlive)
{
    // After the user closed Form2 a tick makes it anew, hidden; closing Form1
    // then leaves no window on screen, and the program must end.
    FrameWindow::existing()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FrameWindow::instance();
    EXPECT_EQ(exitCodeAfter([this] { form1->close(); }), 0);
}

} // namespace
