#pragma once

#include "frames/frame_feed.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dunel::classic {

class VideoCap;
class IntervalTimer;
}
namespace dunel::classic {
class ProfileMenu;
}

namespace dunel::classic {

class ErrorReport;

// Form1, the control panel: the profile plot at the top, the driver list and
// the settings in the middle, the component's live preview at the bottom.
// Controls keep the names they are known by; handlers are connected by name.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the capture component and hosts it as VideoCap1.
    MainWindow(std::unique_ptr<classic::VideoCap> videoCap, ErrorReport &errors);
    ~MainWindow() override;

    // The start-up sequence; run once before the window is first shown.
    void load();

    // The last profile drawn (null before the first tick), kept so that a
    // repaint does not lose it.
    const QImage &plot() const { return plot_; }

    // Save and record, on the plot area's and Form2's right click and as
    // Form1's shortcuts; other windows add their entries to it.
    classic::ProfileMenu &profileMenu() const { return *profileMenu_; }

    // Every tick's frame, the one Form2 now shows and the plot was read
    // from, for everything that measures or records it.
    capture::FrameFeed &frameFeed() { return frameFeed_; }

    QCheckBox *Check1;
    QLineEdit *Text2;
    QLineEdit *Text1;
    QPushButton *Command5;
    QComboBox *Combo1;
    QPushButton *Command4;
    QPushButton *Command3;
    QPushButton *Command2;
    QPushButton *Command1;
    classic::VideoCap *VideoCap1;
    classic::IntervalTimer *Timer1;
    QLabel *Label4;
    QLabel *Label3;
    QLabel *Label2;
    QLabel *Label1;

private slots:
    void on_Check1_clicked();
    void on_Command1_clicked();
    void on_Command2_clicked();
    void on_Command3_clicked();
    void on_Command4_clicked();
    void on_Command5_clicked();
    void on_Text1_textChanged(const QString &text);
    void on_Text2_textChanged(const QString &text);
    void on_Timer1_timeout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildControls(std::unique_ptr<classic::VideoCap> videoCap);
    void startUp();
    void applyInterval(const QString &text);
    void buildProfileMenu();

    ErrorReport &errors_;
    capture::FrameFeed frameFeed_;
    QImage plot_;
    classic::ProfileMenu *profileMenu_ = nullptr;
    // The causes already told in the current run of failing ticks.
    QSet<QString> episodeFailures_;
    // What the capture component last reported of its device.
    QString deviceFault_;
    QElapsedTimer lastTickFailure_;
};

} // namespace dunel::classic
