#pragma once

#include "measure/dark_reference.h"

#include <QGroupBox>

class QLabel;
class QSpinBox;

namespace dunel::profile_window {

// Dark and reference: how many frames a capture averages, the buttons that
// start and drop one, and what is held.
class CapturePanel : public QGroupBox {
    Q_OBJECT
public:
    explicit CapturePanel(QWidget *parent = nullptr);

    int frames() const;
    void setFrames(int frames);
    void showState(const measure::AveragedCapture &dark, const measure::AveragedCapture &reference);

signals:
    void captureDark();
    void clearDark();
    void captureReference();
    void clearReference();

private:
    QSpinBox *frames_ = nullptr;
    QLabel *darkLabel_ = nullptr;
    QLabel *referenceLabel_ = nullptr;
};

} // namespace dunel::profile_window
