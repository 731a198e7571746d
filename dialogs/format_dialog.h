#pragma once

#include "formats/video_format.h"

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QPushButton;

namespace dunel::dialogs {

// Lets the user pick one of the formats a source offers, in three dependent
// steps: pixel format, then the frame sizes of that format, then the frame
// rates of that size. The combo boxes are named "pixelFormat", "frameSize"
// and "frameRate".
class FormatDialog : public QDialog {
    Q_OBJECT
public:
    FormatDialog(const QString &deviceName, capture::VideoFormats formats, int currentIndex, QWidget *parent = nullptr);

    // The selection the dialog was accepted with; nullopt until then, after a
    // rejection, and when the source offered nothing.
    std::optional<capture::VideoFormat> chosenFormat() const { return chosen_; }

    void done(int result) override;

    // The name users know a format by: "YUY2", "MJPEG", "H.264".
    static QString formatLabel(const capture::VideoFormat &format);
    static QString sizeLabel(int width, int height);
    // "30 fps", "29.97 fps"; 0/1 (whatever the source gives) is "any".
    static QString rateLabel(int numerator, int denominator);

private:
    // Both keep the selection closest to formats_[preferredIndex].
    void fillSizes(int preferredIndex);
    void fillRates(int preferredIndex);
    int selectedIndex() const;

    capture::VideoFormats formats_;
    QComboBox *pixelFormat_ = nullptr;
    QComboBox *frameSize_ = nullptr;
    QComboBox *frameRate_ = nullptr;
    QPushButton *ok_ = nullptr;
    std::optional<capture::VideoFormat> chosen_;
};

} // namespace dunel::dialogs
