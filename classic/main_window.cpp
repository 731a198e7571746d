/*
 * Lays out the control panel and connects its entries and buttons to the capture component, the
 * cycle timer and the picture window. The constructor builds and connects the controls; load()
 * then fills the device list and sets the starting interval and rate. From there the start button
 * enables the timer, and each tick runs one processing cycle, repaints the plot and publishes the
 * grabbed frame. Failures go to the shared error report, except refused numbers, which are marked
 * on their entry.
 */
#include "classic/main_window.h"

#include "classic/caption_fit.h"
#include "classic/entry_mark.h"
#include "classic/error_report.h"
#include "classic/numeric_reading.h"
#include "classic/profile_window_entry.h"
#include "classic/video_cap.h"
#include "classic/frame_window.h"
#include "classic/interval_timer.h"
#include "classic/processing_cycle.h"
#include "classic/row_profile.h"
#include "classic/window_geometry.h"
#include "classic/profile_menu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace dunel::classic {
namespace {

using classic::twipsToPixels;

// The rectangle is in twips and converted here. The parent owns the control, and the object name
// is what connectSlotsByName later matches.
template <typename Control>
Control *place(QWidget *parent, const char *name, QRect twips)
{
    auto *control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(twipsToPixels(twips));
    return control;
}

template <typename Control>
Control *place(QWidget *parent, const char *name, const QString &text, QRect twips)
{
    auto *control = place<Control>(parent, name, twips);
    control->setText(text);
    return control;
}

} // namespace

MainWindow::MainWindow(std::unique_ptr<classic::VideoCap> videoCap, ErrorReport &errors)
    : errors_(errors)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1 (dunel Ver0.1)"));
    setGeometry(twipsToPixels(QRect(60, 375, 5175, 10170)));
    // The stored layout was drawn for a 12-pixel UI font; larger desktop
    // defaults would clip the captions of its small buttons.
    QFont panelFont = font();
    panelFont.setPixelSize(12);
    // Set before buildControls, because the children inherit this font and fitCaption measures
    // with it.
    setFont(panelFont);
    buildControls(std::move(videoCap));
    // Finds the on_<name>_<signal> slots through the children's object names, so the controls must
    // exist by now and a renamed one loses its handler. Coming after buildControls, it also keeps
    // placeholder texts such as "Text1" from being read as numbers.
    QMetaObject::connectSlotsByName(this);
    connect(VideoCap1, &classic::VideoCap::failed, this, [this](const QString &message) {
        // Kept so that on_Timer1_timeout can recognise, by equal text, a failure the user has
        // already been told about.
        deviceFault_ = message;
        errors_.report(message);
    });
    buildProfileMenu();
    connect(VideoCap1, &classic::VideoCap::noticed, &errors_, &ErrorReport::note);
    QAction *profileWindow = profileWindowAction(*this, errors_);
    addAction(profileWindow);
    profileMenu_->addEntry(profileWindow);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls(std::unique_ptr<classic::VideoCap> videoCap)
{
    // Created in stored order, which is also the stacking order.
    Check1 = place<QCheckBox>(this, "Check1", QStringLiteral("ﾌﾟﾚﾋﾞｭｰ"), {1995, 5250, 930, 210});
    Check1->setChecked(true);
    Text2 = place<QLineEdit>(this, "Text2", QStringLiteral("Text2"), {3000, 4935, 720, 270});
    Text1 = place<QLineEdit>(this, "Text1", QStringLiteral("Text1"), {2970, 4635, 735, 285});
    Command5 = place<QPushButton>(this, "Command5", QStringLiteral("閉じる"), {0, 5175, 825, 300});
    Combo1 = place<QComboBox>(this, "Combo1", {0, 4275, 5100, 300});
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::InsertAtBottom);
    Combo1->setEditText(QStringLiteral("Combo1"));
    Command4 = place<QPushButton>(this, "Command4", QStringLiteral("stop"), {0, 4890, 825, 285});
    Command3 = place<QPushButton>(this, "Command3", QStringLiteral("start"), {-15, 4605, 825, 285});
    Command2 = place<QPushButton>(this, "Command2", QStringLiteral("Source"), {840, 4890, 855, 285});
    Command1 = place<QPushButton>(this, "Command1", QStringLiteral("Ｆｏｒｍａｔ"), {840, 5175, 855, 300});
    // Full-width letters: too wide for the stored button in the panel's font.
    fitCaption(*Command1);

    // Ownership passes from the unique_ptr to this window through setParent.
    VideoCap1 = videoCap.release();
    VideoCap1->setParent(this);
    VideoCap1->setObjectName(QStringLiteral("VideoCap1"));
    VideoCap1->setGeometry(twipsToPixels(QRect(120, 5655, 4920, 4200)));
    VideoCap1->setFocusPolicy(Qt::TabFocus);

    // Starts disabled, and load() only sets its interval: ticks wait for the start button.
    Timer1 = new classic::IntervalTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    Label4 = place<QLabel>(this, "Label4", QStringLiteral("ミリ秒"), {3825, 4710, 600, 180});
    Label3 = place<QLabel>(this, "Label3", QStringLiteral("F/S"), {3855, 4965, 375, 210});
    Label2 = place<QLabel>(this, "Label2", QStringLiteral("ﾌﾟﾚﾋﾞｭｰﾚｰﾄ"), {1935, 4965, 960, 225});
    Label1 = place<QLabel>(this, "Label1", QStringLiteral("処理ｻｲｸﾙ"), {1950, 4695, 840, 210});

    // Labels take no focus; the rest follow the stored tab order.
    const QWidget *chain[] = {VideoCap1, Command1, Command2, Command3, Command4,
                              Combo1,    Command5, Text1,    Text2,    Check1};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(const_cast<QWidget *>(chain[i - 1]), const_cast<QWidget *>(chain[i]));
}

void MainWindow::buildProfileMenu()
{
    profileMenu_ = new classic::ProfileMenu(this, frameFeed_, *VideoCap1);
    connect(profileMenu_, &classic::ProfileMenu::failed, &errors_, &ErrorReport::report);
    // The handler is static and can outlive this window; the QPointer turns null once the menu is
    // destroyed, so a later right click on Form2 does nothing.
    classic::FrameWindow::setContextMenuHandler([menu = QPointer(profileMenu_)](const QPoint &at) {
        if (menu)
            menu->popup(at);
    });
}

void MainWindow::load()
{
    // An exception in startUp is reported and skips its remaining steps, but the window stays
    // usable.
    guarded(errors_, [this] { startUp(); });
}

void MainWindow::startUp()
{
    Combo1->clear();
    const std::int16_t count = toInt16(VideoCap1->driverCount());
    if (count == 0) {
        Combo1->addItem(QStringLiteral("No Devices"));
    } else {
        // The second count sets the loop's limit. If it comes back as 0, last is -1 and no name is
        // asked for; a count of 3 gives last 2 and asks for drivers 0, 1 and 2.
        const std::int16_t again = toInt16(VideoCap1->driverCount());
        const std::int16_t last = toInt16(std::int32_t{again} - 1);
        for (std::int32_t n = 0; n <= last; ++n)
            Combo1->addItem(VideoCap1->driverName(static_cast<std::int16_t>(n)));
    }
    Combo1->setCurrentIndex(0);
    // setChecked does not emit clicked, so on_Check1_clicked does not run and the preview has to
    // be switched on explicitly.
    Check1->setChecked(true);
    VideoCap1->setPreview(-1); // Boolean true: all 16 bits set
    classic::FrameWindow::instance().show();
    Text1->setText(QString::number(std::int16_t{100}));
    // The text change above has already run applyInterval. This call applies the number again, but
    // here an exception would reach the guard in load() instead of marking the entry.
    Timer1->setInterval(toWholeInterval(readNumber(Text1->text())));
    Text2->setText(QString::number(std::int16_t{15}));
    VideoCap1->setPreviewRate(readNumber(Text2->text()));
}

void MainWindow::on_Check1_clicked()
{
    guarded(errors_, [this] { VideoCap1->setPreview(Check1->isChecked() ? 1 : 0); });
}

void MainWindow::on_Command1_clicked()
{
    guarded(errors_, [this] { VideoCap1->formatDialog(); });
}

void MainWindow::on_Command2_clicked()
{
    guarded(errors_, [this] { VideoCap1->sourceDialog(); });
}

void MainWindow::on_Command3_clicked()
{
    // Pressing start while the timer is enabled does not restart its countdown. With an interval
    // of 0 the flag is set, but ticks begin only once a positive interval is entered.
    Timer1->setEnabled(true);
}

void MainWindow::on_Command4_clicked()
{
    Timer1->setEnabled(false);
}

void MainWindow::on_Command5_clicked()
{
    // existing() rather than instance(), which would create a window just to close it.
    if (auto *frameWindow = classic::FrameWindow::existing())
        frameWindow->close();
    close();
}

void MainWindow::on_Text1_textChanged(const QString &text)
{
    applyInterval(text);
}

void MainWindow::applyInterval(const QString &text)
{
    // A refused value is shown on the entry itself: this runs per keystroke,
    // and the timer keeps its last good interval meanwhile.
    const auto refuse = [this] { markRefused(*Text1, QStringLiteral("Refused: the cycle takes 0 to 2147483647 ms")); };
    try {
        // setInterval throws before storing a negative value, so the mark is cleared only once the
        // new interval is in force.
        Timer1->setInterval(toWholeInterval(readNumber(text)));
        clearRefused(*Text1);
    } catch (const OverflowError &) {
        refuse();
    } catch (const classic::IntervalRefused &) {
        refuse();
    }
}

void MainWindow::on_Text2_textChanged(const QString &text)
{
    guarded(errors_, [this, &text] {
        try {
            // If readNumber throws, setPreviewRate is not called and the previous rate stands.
            // Exceptions other than OverflowError pass on to guarded and are reported.
            VideoCap1->setPreviewRate(readNumber(text));
            clearRefused(*Text2);
        } catch (const OverflowError &e) {
            markRefused(*Text2, QString::fromUtf8(e.what()));
        }
    });
}

void MainWindow::on_Timer1_timeout()
{
    try {
        // Until the first tick the plot area shows the window itself; a tick
        // that fails leaves the plot (and Form2) as they were.
        QImage first;
        // The first tick works on the local image, so a failure leaves plot_ null and paintEvent
        // still draws nothing. Later ticks hand runTick plot_ itself.
        QImage &plot = plot_.isNull() ? first : plot_;
        if (plot.isNull())
            plot = QImage(classic::plotWidth, classic::plotHeight, QImage::Format_RGB32);
        const capture::GrabbedFrame frame = classic::runTick(*VideoCap1, plot);
        // Only the first tick fills the local image. After the move, plot refers to the emptied
        // local, so the code below must use plot_.
        if (!first.isNull())
            plot_ = std::move(first);
        update(plot_.rect());
        // Reached only when runTick has returned, so failed ticks publish nothing. An exception
        // from here is handled as a tick failure too, though the new plot is already in place.
        frameFeed_.publish(frame);
    } catch (const std::exception &e) {
        // Ticks that keep failing (no device, a clipboard that another
        // program keeps writing) are one episode, told once per cause rather
        // than on every tick; the episode ends after a while without a
        // failure.
        constexpr qint64 episodeGapMs = 2000;
        // The clock restarts at every failure, so it measures the gap between failures, not the
        // episode's length: failures 100 ms apart remain one episode however long they last, while
        // one 2001 ms after the previous starts another.
        if (!lastTickFailure_.isValid() || lastTickFailure_.elapsed() > episodeGapMs)
            episodeFailures_.clear();
        lastTickFailure_.start();
        const QString message = QString::fromUtf8(e.what());
        // A device fault was told when it happened; ticks that fail for it
        // say nothing new.
        if (!episodeFailures_.contains(message) && message != deviceFault_) {
            // Remembered by text, so a different cause within the same episode is still reported
            // once.
            episodeFailures_.insert(message);
            errors_.report(message);
        }
    }
}

void MainWindow::paintEvent(QPaintEvent *)
{
    if (plot_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, plot_);
}

void MainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // Uses the fixed plot size rather than plot_, so the menu opens there even before the first
    // tick; right clicks elsewhere on the window open nothing.
    if (QRect(0, 0, classic::plotWidth, classic::plotHeight).contains(event->pos()))
        profileMenu_->popup(event->globalPos());
}

} // namespace dunel::classic
