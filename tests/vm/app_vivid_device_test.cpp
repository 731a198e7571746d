// The whole program in-process on vivid's cameras (app_on_vivid.h): the
// source dialog on the device's own controls, then a device busy, missing
// or unplugged. Linked after app_vivid_test.cpp, so these run last, and the
// unplug last of all.

#include "dialogs/source_dialog.h"

#include "fixtures/capture_wait.h"
#include "vm/app_on_vivid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <iostream>
#include <limits>
#include <set>

namespace {

// ---- 4. the source dialog on the device's controls -------------------------

// Runs check on the next modal dialog that opens, then closes it. Delete the
// returned watcher once the dialog should have come and gone.
template <typename Check>
QPointer<QTimer> onNextModalDialog(Check check)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, check] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        check(*dialog);
        dialog->reject();
    });
    poll->start();
    return poll;
}

TEST_F(AppOnVivid, SourceDialogHoldsTheDeviceControlsAndWritesThem)
{
    auto form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::fromText(camera)));
    tick(*form1); // streaming
    ASSERT_FALSE(clipboardImage().isNull()) << firstReport(reports).toStdString();

    const CameraNode probe(camera);
    ASSERT_TRUE(probe.isOpen()) << probe.openError();
    const auto driverControls = probe.controls();
    const std::int64_t brightnessBefore = probe.control(V4L2_CID_BRIGHTNESS).value_or(-1);
    ASSERT_EQ(brightnessBefore, 128);

    bool dialogSeen = false;
    std::set<std::uint32_t> editable;
    std::int64_t readBack = -1;
    const QPointer<QTimer> watcher = onNextModalDialog([&](QDialog &dialog) {
        dialogSeen = true;
        EXPECT_NE(qobject_cast<dunel::dialogs::SourceDialog *>(&dialog), nullptr);
        for (const v4l2_query_ext_ctrl &q : driverControls) {
            const QString name = QStringLiteral("control_%1").arg(q.id);
            const std::string label = std::string(q.name) + " (" + name.toStdString() + ")";
            const bool plain = (q.flags & V4L2_CTRL_FLAG_DISABLED) == 0 && q.nr_of_dims == 0
                && (q.flags & V4L2_CTRL_FLAG_HAS_PAYLOAD) == 0;
            const bool fitsInt = q.minimum >= std::numeric_limits<int>::min()
                && q.maximum <= std::numeric_limits<int>::max();
            if (!plain) {
                EXPECT_EQ(dialog.findChild<QWidget *>(name), nullptr) << label << " has a payload or is disabled";
                continue;
            }
            switch (q.type) {
            case V4L2_CTRL_TYPE_INTEGER:
            case V4L2_CTRL_TYPE_INTEGER64:
                if (fitsInt) {
                    EXPECT_NE(dialog.findChild<QSlider *>(name), nullptr) << label;
                    EXPECT_NE(dialog.findChild<QSpinBox *>(name), nullptr) << label;
                } else {
                    EXPECT_NE(dialog.findChild<QLineEdit *>(name), nullptr) << label;
                }
                break;
            case V4L2_CTRL_TYPE_BOOLEAN:
                EXPECT_NE(dialog.findChild<QCheckBox *>(name), nullptr) << label;
                break;
            case V4L2_CTRL_TYPE_MENU:
            case V4L2_CTRL_TYPE_INTEGER_MENU:
                if (auto *combo = dialog.findChild<QComboBox *>(name))
                    EXPECT_EQ(combo->count(), probe.menuEntries(q)) << label;
                else
                    ADD_FAILURE() << label << " has no QComboBox";
                break;
            case V4L2_CTRL_TYPE_BUTTON:
                EXPECT_NE(dialog.findChild<QPushButton *>(name), nullptr) << label;
                break;
            default:
                EXPECT_EQ(dialog.findChild<QWidget *>(name), nullptr) << label << " is of a type the dialog skips";
                continue;
            }
            editable.insert(q.id);
        }

        auto *brightness = dialog.findChild<QSpinBox *>(QStringLiteral("control_%1").arg(V4L2_CID_BRIGHTNESS));
        ASSERT_NE(brightness, nullptr);
        EXPECT_EQ(brightness->value(), 128);
        brightness->setValue(200);
        readBack = probe.control(V4L2_CID_BRIGHTNESS).value_or(-1);
        brightness->setValue(static_cast<int>(brightnessBefore));
    });
    form1->Command2->click();
    delete watcher.data();
    ASSERT_TRUE(dialogSeen) << "Command2 opened no modal dialog";

    EXPECT_EQ(readBack, 200);
    EXPECT_EQ(probe.control(V4L2_CID_BRIGHTNESS).value_or(-1), brightnessBefore);
    // The picture controls, a menu, a boolean and a button at least.
    for (const std::uint32_t id : std::initializer_list<std::uint32_t>{
             V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_SATURATION, V4L2_CID_HUE, vividTestPattern,
             V4L2_CID_AUTOGAIN, vividDisconnect})
        EXPECT_TRUE(editable.count(id)) << "control " << id << " missing from the driver's list or the dialog";
    std::cout << driverControls.size() << " driver controls, " << editable.size() << " in the dialog\n";
    EXPECT_EQ(reports.count(), 0) << firstReport(reports).toStdString();
}

// ---- 5. faults -----------------------------------------------------------------

TEST_F(AppOnVivid, BusyOrMissingDeviceAtStartIsReportedThroughTheWindow)
{
    // Another user streams /dev/video1 for the whole test.
    GstVideoCap holder(SourceChoice::device(QStringLiteral("/dev/video1")));
    ASSERT_FALSE(holder.grabImage().isNull());

    struct Case {
        QString source;
        QString words; // what the report must say besides the node
    };
    for (const Case &c : {Case{QStringLiteral("/dev/video1"), QStringLiteral("busy")},
                          Case{QStringLiteral("/dev/video9"), QStringLiteral("No such file")}}) {
        SCOPED_TRACE(c.source.toStdString());
        reports.clear();
        auto form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::fromText(c.source)));
        ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }, 10s));
        // Ticks on a device that never opened neither crash nor report again.
        tick(*form1);
        tick(*form1);
        runEventsFor(300ms);
        ASSERT_EQ(reports.count(), 1);
        const QString message = firstReport(reports);
        std::cout << c.source.toStdString() << ": " << message.toStdString() << '\n';
        EXPECT_TRUE(message.contains(c.source));
        EXPECT_TRUE(message.contains(c.words, Qt::CaseInsensitive));
        EXPECT_EQ(errors.lastMessage(), message);
        EXPECT_TRUE(clipboardImage().isNull());
    }
    EXPECT_TRUE(holder.isStreaming());
}

// Last of the tests on /dev/video0: vivid's disconnect unplugs it until every
// handle on it has closed.
TEST_F(AppOnVivid, UnplugWhileTheCycleRunsIsReportedOnceAndTicksGoOn)
{
    auto form1 = openWindow(std::make_unique<GstVideoCap>(SourceChoice::fromText(camera)));
    int ticks = 0;
    QObject::connect(form1->Timer1, &dunel::classic::IntervalTimer::timeout, [&] { ++ticks; });
    form1->Text1->setText(QStringLiteral("20"));
    form1->Command3->click();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5 && !clipboardImage().isNull(); }, 10s));
    ASSERT_EQ(reports.count(), 0) << firstReport(reports).toStdString();

    {
        const CameraNode unplug(camera);
        ASSERT_TRUE(unplug.isOpen()) << unplug.openError();
        ASSERT_TRUE(unplug.setControl(vividDisconnect, 1));
    }
    const std::size_t handlesStreaming = handlesOn(camera).size();
    const int ticksAtFault = ticks;
    ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }, 5s)) << "no report of the unplugged camera";
    // The cycle keeps ticking on a camera that is gone, without new reports.
    EXPECT_TRUE(waitUntil([&] { return ticks >= ticksAtFault + 25; }, 10s)) << ticks - ticksAtFault << " ticks";
    EXPECT_EQ(reports.count(), 1);
    const QString message = firstReport(reports);
    std::cout << "unplugged: " << message.toStdString() << '\n';
    EXPECT_TRUE(message.contains(camera));

    // Still answering the user: stop stops.
    form1->Command4->click();
    const int ticksAtStop = ticks;
    runEventsFor(300ms);
    EXPECT_EQ(ticks, ticksAtStop);
    EXPECT_EQ(reports.count(), 1);

    // The failed stream lets go of its device although the window stays open.
    // (Not one handle is left, so vivid reconnects: replug_vivid_test.)
    EXPECT_LT(handlesOn(camera).size(), handlesStreaming) << "the stopped stream still holds /dev/video0";
}

} // namespace
