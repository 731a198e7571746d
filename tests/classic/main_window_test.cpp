/*
 * Checks the main form against a fake capture control that records its calls as text, so whole
 * start-up sequences can be compared as lists. A test calls make() to build the form with a chosen
 * driver count, may alter the fake, and then calls load(), which fills the driver list and settles
 * the entries. Tests that skip load() see the form as stored, with its original captions and timer
 * interval. Errors raised by handlers end up in the shared ErrorReport.
 */
#include "classic/error_report.h"
#include "classic/main_window.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"
#include "fixtures/fake_video_cap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <memory>

using dunel::classic::ErrorReport;
using dunel::classic::MainWindow;
using dunel::classic::FrameWindow;

namespace {

class MainWindowTest : public testing::Test {
protected:
    // This body runs before the members are destroyed, so the frame window goes first, then the
    // main window, and errors last.
    ~MainWindowTest() override
    {
        delete FrameWindow::existing();
    }

    // Keeps a plain pointer to the fake before ownership moves into the window, so a test can
    // still script it and read its calls. Another call replaces the window and its fake, which
    // leaves references from the earlier call dangling; the loops below therefore take a new one
    // each round.
    MainWindow &make(std::int32_t count, QStringList names = {})
    {
        auto cap = std::make_unique<FakeVideoCap>();
        cap->count = count;
        cap->names = std::move(names);
        fake = cap.get();
        window = std::make_unique<MainWindow>(std::move(cap), errors);
        return *window;
    }

    QStringList comboItems() const
    {
        QStringList items;
        for (int i = 0; i < window->Combo1->count(); ++i)
            items << window->Combo1->itemText(i);
        return items;
    }

    // Declared before window and so destroyed after it, because the window keeps using this object
    // and does not own it.
    ErrorReport errors;
    FakeVideoCap *fake = nullptr;
    std::unique_ptr<MainWindow> window;
};

// The calls that end a successful load(). The checked box arrives as -1, and the rate is set
// twice; the lists are compared exactly, so dropping the repeat would fail.
const QStringList settleCalls = {"Preview(-1)", "PreviewRate(15)", "PreviewRate(15)"};

TEST_F(MainWindowTest, StartUpWithoutDriversListsNoDevices)
{
    make(0).load();
    EXPECT_EQ(comboItems(), QStringList{"No Devices"});
    EXPECT_EQ(window->Combo1->currentIndex(), 0);
    // With no drivers the count is asked for once. With drivers it is read a second time before
    // the names, as the next test shows.
    EXPECT_EQ(fake->calls, QStringList{"DriverCount"} + settleCalls);
}

TEST_F(MainWindowTest, StartUpListsEveryDriverInOrderAndSettlesTheEntries)
{
    MainWindow &form1 = make(3, {"Cam A", "Cam B", "Cam C"});
    form1.load();
    EXPECT_EQ(comboItems(), (QStringList{"Cam A", "Cam B", "Cam C"}));
    EXPECT_EQ(form1.Combo1->currentIndex(), 0);
    EXPECT_EQ(form1.Combo1->currentText(), "Cam A");
    EXPECT_EQ(fake->calls, (QStringList{"DriverCount", "DriverCount", "DriverName(0)", "DriverName(1)",
                                        "DriverName(2)"}
                            + settleCalls));
    EXPECT_TRUE(form1.Check1->isChecked());
    EXPECT_EQ(form1.Text1->text(), "100");
    EXPECT_EQ(form1.Text2->text(), "15");
    EXPECT_EQ(form1.Timer1->interval(), 100);
    EXPECT_FALSE(form1.Timer1->isEnabled());
    EXPECT_TRUE(errors.lastMessage().isEmpty());
}

TEST_F(MainWindowTest, FrameWindowIsShownBeforeTheMainWindow)
{
    MainWindow &form1 = make(0);
    bool form2ShownFirst = false;
    // load() changes Text1 from its stored text to "100", and this slot runs at that moment. It
    // samples the visibility of both windows halfway through, which could no longer be told once
    // load() has returned.
    QObject::connect(form1.Text1, &QLineEdit::textChanged, [&] {
        form2ShownFirst = FrameWindow::existing() && FrameWindow::existing()->isVisible() && !form1.isVisible();
    });
    form1.load();
    EXPECT_TRUE(form2ShownFirst);
    EXPECT_TRUE(FrameWindow::existing()->picture().isNull());
}

TEST_F(MainWindowTest, OverflowingDriverCountIsReportedAndTheWindowGoesOn)
{
    // Both values lie outside the 16-bit range of -32768 to 32767, one on each side.
    for (std::int32_t count : {40000, -40000}) {
        MainWindow &form1 = make(count);
        form1.load();
        EXPECT_TRUE(errors.lastMessage().startsWith("Overflow")) << count;
        // The handler ended there: nothing after the count was touched.
        EXPECT_EQ(fake->calls, QStringList{"DriverCount"});
        // The failed load must not leave the form dead: start still has to switch the timer on.
        form1.Command3->click();
        EXPECT_TRUE(form1.Timer1->isEnabled());
    }
}

TEST_F(MainWindowTest, TheSecondCountIsTheOneListed)
{
    struct Case {
        std::int32_t second;
        QStringList items;
        bool overflow;
    };
    // The first count is 3, which selects the branch that lists drivers; the second sets how many.
    // With 2 the name "C" is left out, and with 0 the list stays empty instead of showing "No
    // Devices".
    const Case cases[] = {
        {2, {"A", "B"}, false},
        {0, {}, false},
        // count - 1 is taken in 16 bits, where -32768 - 1 does not fit
        {-32768, {}, true},
    };
    for (const auto &c : cases) {
        MainWindow &form1 = make(3, {"A", "B", "C"});
        fake->laterCounts = {c.second};
        // Fresh in each round, so a message from an earlier one cannot satisfy the check. The
        // connection has to be cut before the round ends because the slot refers to this local.
        QString reported;
        const auto connection =
            QObject::connect(&errors, &ErrorReport::reported, [&](const QString &m) { reported = m; });
        form1.load();
        QObject::disconnect(connection);
        EXPECT_EQ(comboItems(), c.items) << c.second;
        EXPECT_EQ(reported.startsWith("Overflow"), c.overflow) << c.second;
    }
}

struct Expected {
    const char *name;
    QRect geometry;
    const char *text;
};

TEST_F(MainWindowTest, LayoutMatchesTheStoredForm)
{
    MainWindow &form1 = make(0);
    EXPECT_EQ(form1.windowTitle(), "Form1 (dunel Ver0.1)");
    EXPECT_EQ(form1.geometry(), QRect(4, 25, 345, 678));
    const Expected controls[] = {
        {"Check1", {133, 350, 62, 14}, "ﾌﾟﾚﾋﾞｭｰ"},   {"Text2", {200, 329, 48, 18}, "Text2"},
        {"Text1", {198, 309, 49, 19}, "Text1"},      {"Command5", {0, 345, 55, 20}, "閉じる"},
        {"Combo1", {0, 285, 340, 20}, "Combo1"},     {"Command4", {0, 326, 55, 19}, "stop"},
        {"Command3", {-1, 307, 55, 19}, "start"},    {"Command2", {56, 326, 57, 19}, "Source"},
        {"Command1", {56, 345, 57, 20}, "Ｆｏｒｍａｔ"}, {"VideoCap1", {8, 377, 328, 280}, ""},
        {"Label4", {255, 314, 40, 12}, "ミリ秒"},     {"Label3", {257, 331, 25, 14}, "F/S"},
        {"Label2", {129, 331, 64, 15}, "ﾌﾟﾚﾋﾞｭｰﾚｰﾄ"}, {"Label1", {130, 313, 56, 14}, "処理ｻｲｸﾙ"},
    };
    for (const auto &c : controls) {
        auto *w = form1.findChild<QWidget *>(QString::fromLatin1(c.name), Qt::FindDirectChildrenOnly);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        // Stays empty for a widget that matches none of the casts, which is how VideoCap1 meets
        // its empty entry in the table. The check box and the push buttons share the first branch.
        QString text;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            text = b->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            text = e->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            text = l->text();
        else if (auto *cb = qobject_cast<QComboBox *>(w))
            text = cb->currentText();
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_TRUE(form1.Check1->isChecked());
    EXPECT_TRUE(form1.Combo1->isEditable());
    EXPECT_EQ(form1.Combo1->insertPolicy(), QComboBox::InsertAtBottom);
    EXPECT_FALSE(form1.Timer1->isEnabled());
    // The stored interval; load() later replaces it with 100, taken from Text1.
    EXPECT_EQ(form1.Timer1->interval(), 500);
    EXPECT_EQ(form1.Timer1->objectName(), "Timer1");
}

// The stored sizes stay; a caption too wide for its button gets a smaller
// font instead of losing its first and last letters.
TEST_F(MainWindowTest, EveryButtonCaptionFitsItsStoredButton)
{
    MainWindow &form1 = make(0);
    for (QPushButton *button : form1.findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(button->objectName().toStdString());
        QStyleOptionButton option;
        option.initFrom(button);
        // The style's own contents rectangle leaves out frame and padding, so the caption is
        // measured against the space it is really drawn in.
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), room.width());
        EXPECT_GE(button->font().pixelSize(), 8); // still readable
    }
    EXPECT_EQ(form1.Command2->font(), form1.font()); // only where needed
}

TEST_F(MainWindowTest, TabOrderFollowsTheStoredOrder)
{
    MainWindow &form1 = make(0);
    QStringList order;
    QWidget *w = form1.VideoCap1;
    // The focus chain is a ring, so the walk ends when it is back at its start. It also passes
    // through inner widgets, such as the line edit of the combo box, and the parent check leaves
    // those out.
    do {
        if (w->parentWidget() == &form1 && (w->focusPolicy() & Qt::TabFocus))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form1.VideoCap1);
    EXPECT_EQ(order, (QStringList{"VideoCap1", "Command1", "Command2", "Command3", "Command4", "Combo1",
                                  "Command5", "Text1", "Text2", "Check1"}));
}

} // namespace
