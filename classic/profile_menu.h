#pragma once

#include "frames/grabbed_frame.h"
#include "output/profile_lines.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace dunel::capture {
class FrameFeed;
}
namespace dunel::profile {
class ProfileRecorder;
}

namespace dunel::classic {

class VideoCap;

// The right-click menu of the main window's plot area and of the frame
// window, whose entries are also the main window's keyboard shortcuts: save
// the current profile as CSV, save the frame as PNG, and record every tick's
// profile to a CSV until stopped. Other windows add their entries with
// addEntry().
//
// "Current" is the feed's last frame, the one the frame window shows and the
// plot was drawn from, sampled as the plot samples it (row 120, columns 0 to
// 320, red); a recording takes every frame the feed hands on, and while the
// profile window is open and follows trends, their values of each recorded
// profile as well.
class ProfileMenu : public QObject {
    Q_OBJECT
public:
    // Asks for the file to write; an empty answer cancels. formats: the
    // extensions that pick a format, when the name chooses one.
    using FileChooser = std::function<QString(QWidget *parent, const QString &title, const QString &suggestedName,
                                              const QString &filter, const QStringList &formats)>;

    // The shortcuts live on mainWindow, which also parents the file dialogs.
    // feed: the cycle's frames; source: the component they come from, which
    // names a recording's source before its first frame. Both must outlive
    // the menu.
    ProfileMenu(QWidget *mainWindow, const capture::FrameFeed &feed, classic::VideoCap &source);
    ~ProfileMenu() override;

    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // Appends an entry below a separator; the menu does not take the action.
    void addEntry(QAction *action);
    void popup(const QPoint &globalPosition);
    QMenu *menu() const { return menu_.get(); }

    bool isRecording() const { return recorder_ != nullptr; }

    QAction *saveProfileAction = nullptr;
    QAction *saveFrameAction = nullptr;
    QAction *recordAction = nullptr;

signals:
    // A save or a recording failed; in words for the error report.
    void failed(const QString &message);

private:
    void saveProfile();
    void saveFrame();
    void toggleRecording();
    void stopRecording();
    void showRecordingState();
    // The cycle grabbed a frame: a recording appends its profile.
    void record(const capture::GrabbedFrame &frame);

    QWidget *mainWindow_;
    const capture::FrameFeed &feed_;
    classic::VideoCap &source_;
    FileChooser chooseFile_;
    std::unique_ptr<QMenu> menu_;
    bool extended_ = false;
    std::unique_ptr<profile::ProfileRecorder> recorder_;
    QTimer *failureWatch_ = nullptr;
};

} // namespace dunel::classic
