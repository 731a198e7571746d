#pragma once

#include "profile_window/spectral_axis.h"

#include <QGroupBox>
#include <QStringList>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace dunel::profile_window {

// Known lines of chosen elements marked on a calibrated plot, and the
// laser that turns the axis to Raman shift. Both need a wavelength
// calibration; without one the panel says so and offers nothing.
class LinesPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit LinesPanel(QWidget *parent = nullptr);

    QStringList elements() const;
    RamanSetting ramanSetting() const;
    // Without telling changed(); unknown elements are left out.
    void setElements(const QStringList &elements);
    void setRamanSetting(const RamanSetting &setting);

    void setCalibrated(bool calibrated);
    // What the laser is now, in a line (found, or why not).
    void showLaser(const QString &text);

signals:
    void changed();

private:
    void showEnabled();

    std::vector<QCheckBox *> elementBoxes_;
    QComboBox *laserSource_ = nullptr;
    QDoubleSpinBox *laserNm_ = nullptr;
    QLabel *state_ = nullptr;
    bool calibrated_ = false;
};

} // namespace dunel::profile_window
