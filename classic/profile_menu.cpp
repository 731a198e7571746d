#include "classic/profile_menu.h"

#include "classic/video_cap.h"
#include "frames/frame_feed.h"
#include "output/profile_files.h"
#include "output/profile_recorder.h"
#include "sampling/profile_sampling.h"
#include "profile_window/profile_window.h"
#include "profile_window/save_file_dialog.h"
#include "profile_window/trends_panel.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

namespace dunel::classic {
namespace {

QString askForFile(QWidget *parent, const QString &title, const QString &suggestedName, const QString &filter,
                   const QStringList &formats)
{
    return profile_window::askSaveFileName(parent, title, suggestedName, filter, formats);
}

// dunel-profile-20261221-010203.csv: a new name each second, sorted by time.
QString suggestedName(const char *kind, const char *extension)
{
    return QStringLiteral("dunel-%1-%2.%3")
        .arg(QLatin1String(kind), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
             QLatin1String(extension));
}

QString csvFilter()
{
    return QStringLiteral("CSV files (*.csv);;All files (*)");
}

QAction *entry(QWidget *mainWindow, QMenu &menu, const QString &text, const QKeySequence &keys, const char *name)
{
    auto *action = new QAction(text, mainWindow);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    // Keys work anywhere in the main window; the frame window shows the
    // entries without them.
    action->setShortcutContext(Qt::WindowShortcut);
    mainWindow->addAction(action);
    menu.addAction(action);
    return action;
}

std::optional<std::uint64_t> sequenceOf(const capture::GrabbedFrame &frame)
{
    return frame.sequence != 0 ? std::optional(frame.sequence) : std::nullopt;
}

// frame: the last one there is, null before the first.
profile::StreamDescription description(const capture::FrameOrigin &origin, const QImage &frame)
{
    // A stand-in component (tests) leaves the device unnamed.
    profile::StreamDescription d;
    d.deviceName = origin.deviceName;
    d.devicePath = origin.devicePath;
    d.format = origin.format;
    if (d.format.isEmpty() && !frame.isNull())
        d.format = QStringLiteral("%1×%2").arg(frame.width()).arg(frame.height());
    d.region = profile::ProfileRegion{};
    return d;
}

// The trends the profile window follows, when it is open and follows some:
// a recording then carries them too, read from each recorded profile on the
// window's calibration. Absorbance is left out: it needs the window's
// reference, which the recording does not have.
std::optional<profile::ProfileRecorder::Trends> windowTrends(QWidget *mainWindow)
{
    const auto *window = mainWindow->findChild<profile_window::ProfileWindow *>(QString(), Qt::FindDirectChildrenOnly);
    if (!window || !window->isVisible())
        return std::nullopt;
    std::vector<trends::Trend> followed;
    for (const trends::Trend &trend : window->trendsPanel()->trends())
        if (trend.kind != trends::Trend::Kind::Absorbance)
            followed.push_back(trend);
    if (followed.empty())
        return std::nullopt;
    const profile::ProfileRegion recorded;
    const auto columns = static_cast<std::size_t>(recorded.lastColumn - recorded.firstColumn + 1);
    const auto &calibration = window->calibration();
    return profile::ProfileRecorder::Trends{
        std::move(followed), calibration ? trends::TrendAxis::wavelengths(*calibration, recorded.firstColumn, columns)
                                         : trends::TrendAxis::columns(recorded.firstColumn, columns)};
}

} // namespace

ProfileMenu::ProfileMenu(QWidget *mainWindow, const capture::FrameFeed &feed, classic::VideoCap &source)
    : QObject(mainWindow)
    , mainWindow_(mainWindow)
    , feed_(feed)
    , source_(source)
    , chooseFile_(askForFile)
    , menu_(std::make_unique<QMenu>())
{
    menu_->setObjectName(QStringLiteral("ProfileMenu"));
    saveProfileAction = entry(mainWindow, *menu_, QStringLiteral("Save profile as CSV…"),
                              QKeySequence(Qt::CTRL | Qt::Key_S), "SaveProfileAction");
    saveFrameAction = entry(mainWindow, *menu_, QStringLiteral("Save frame as PNG…"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "SaveFrameAction");
    recordAction = entry(mainWindow, *menu_, QString(), QKeySequence(Qt::CTRL | Qt::Key_R), "RecordAction");
    showRecordingState();
    connect(saveProfileAction, &QAction::triggered, this, &ProfileMenu::saveProfile);
    connect(saveFrameAction, &QAction::triggered, this, &ProfileMenu::saveFrame);
    connect(recordAction, &QAction::triggered, this, &ProfileMenu::toggleRecording);
    connect(&feed_, &capture::FrameFeed::grabbed, this, &ProfileMenu::record);
    // A recording can fail between ticks (the reader went away, the file was
    // removed) or with the cycle stopped: it is told within a second.
    failureWatch_ = new QTimer(this);
    failureWatch_->setInterval(250);
    connect(failureWatch_, &QTimer::timeout, this, [this] {
        if (recorder_ && recorder_->failure())
            stopRecording();
    });
    // The count is brought up to date when someone looks, not on every tick.
    connect(menu_.get(), &QMenu::aboutToShow, this, &ProfileMenu::showRecordingState);
}

ProfileMenu::~ProfileMenu() = default;

void ProfileMenu::addEntry(QAction *action)
{
    if (!extended_)
        menu_->addSeparator();
    extended_ = true;
    menu_->addAction(action);
}

void ProfileMenu::popup(const QPoint &globalPosition)
{
    menu_->popup(globalPosition);
}

void ProfileMenu::saveProfile()
{
    // The profile of the moment the user asked, not of whenever the dialog closes.
    const capture::GrabbedFrame &frame = feed_.last();
    if (frame.image.isNull()) {
        emit failed(QStringLiteral("There is no profile to save yet: start the cycle first"));
        return;
    }
    const profile::ProfileSample sample{frame.time, {}, sequenceOf(frame),
                                        profile::sampleProfile(frame.image, profile::ProfileRegion{})};
    const profile::StreamDescription about = description(frame.origin, frame.image);
    const QString path =
        chooseFile_(mainWindow_, QStringLiteral("Save profile"), suggestedName("profile", "csv"), csvFilter(), {});
    if (path.isEmpty())
        return;
    if (const auto problem = profile::saveProfileCsv(path, about, sample))
        emit failed(*problem);
}

void ProfileMenu::saveFrame()
{
    const QImage frame = feed_.last().image;
    if (frame.isNull()) {
        emit failed(QStringLiteral("There is no frame to save yet: start the cycle first"));
        return;
    }
    const QString path = chooseFile_(mainWindow_, QStringLiteral("Save frame"), suggestedName("frame", "png"),
                                     QStringLiteral("PNG images (*.png);;All files (*)"),
                                     profile::frameImageFormats());
    if (path.isEmpty())
        return;
    if (const auto problem = profile::saveFrameImage(path, frame))
        emit failed(*problem);
}

void ProfileMenu::toggleRecording()
{
    if (recorder_) {
        stopRecording();
        return;
    }
    const QString path =
        chooseFile_(mainWindow_, QStringLiteral("Record profiles"), suggestedName("recording", "csv"), csvFilter(), {});
    if (path.isEmpty())
        return;
    try {
        recorder_ = std::make_unique<profile::ProfileRecorder>(path, description(source_.origin(), feed_.last().image),
                                                               windowTrends(mainWindow_));
        failureWatch_->start();
    } catch (const std::exception &e) {
        emit failed(QString::fromUtf8(e.what()));
    }
    showRecordingState();
}

void ProfileMenu::stopRecording()
{
    // Returns at once: a regular file takes what is queued, a pipe what it
    // has room for, and the rest is told as lost.
    const auto problem = recorder_->stop();
    recorder_.reset();
    failureWatch_->stop();
    showRecordingState();
    if (problem)
        emit failed(*problem);
}

void ProfileMenu::record(const capture::GrabbedFrame &frame)
{
    if (!recorder_)
        return;
    // A failure the writer met since is reported once, by stopRecording().
    if (recorder_->append(profile::sampleProfile(frame.image, profile::ProfileRegion{}), sequenceOf(frame))) {
        stopRecording();
        return;
    }
    // The line is written once the tick has returned to the event loop.
    QTimer::singleShot(0, this, [this] {
        if (recorder_)
            recorder_->wake();
    });
}

void ProfileMenu::showRecordingState()
{
    if (!recorder_) {
        recordAction->setText(QStringLiteral("Record profiles to CSV…"));
        return;
    }
    const auto n = recorder_->written();
    recordAction->setText(QStringLiteral("Stop recording (%1 profile%2 written)").arg(n).arg(n == 1 ? "" : "s"));
}

} // namespace dunel::classic
