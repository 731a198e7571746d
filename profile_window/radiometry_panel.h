#pragma once

#include "radiometry/hdr_merge.h"
#include "radiometry/radiometric_chain.h"
#include "profile_window/radiometric_units.h"
#include "radiometry/tone_curve.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace dunel::profile_window {

// The light's numbers: the unit the window measures in, the camera's tone
// curve, exposure bracketing, and the buttons that measure the instrument's
// response and its tone curve. What cannot be chosen now is disabled, with
// the reason in its tooltip.
class RadiometryPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit RadiometryPanel(QWidget *parent = nullptr);

    radiometry::Units units() const;
    void setUnits(radiometry::Units units);
    // why empty: available. A unit that becomes unavailable while chosen
    // falls back to linear (irradiance) or counts.
    void setUnitsAvailable(radiometry::Units units, const QString &why);

    // The curve chosen: sRGB, linear or a power; nothing for the measured
    // one (the window holds it).
    enum class CurveChoice { Srgb, Linear, Power, Measured };
    CurveChoice curveChoice() const;
    // The chosen curve of the first three kinds.
    radiometry::ToneCurve chosenCurve() const;
    void setMeasuredCurveAvailable(const QString &why);

    bool hdr() const;
    radiometry::Bracket bracket() const;
    void setHdrAvailable(const QString &why);

    QString lamp() const;
    int responseFrames() const;

    // As kept between runs; set, each box keeps the value to its range.
    RadiometryChoices choices() const;
    void setChoices(const RadiometryChoices &choices);

    // One line under the box: what was measured or stored, or why not.
    void showState(const QString &text);

signals:
    // Units, curve or HDR settings changed.
    void edited();
    // The lamp or the response's frames changed: only to be kept.
    void lampEdited();
    void measureResponse();
    void measureToneCurve();

private:
    void setItemAvailable(QComboBox *box, int index, const QString &why);

    // The unit the user chose, shown whenever it is available.
    radiometry::Units wantedUnits_ = radiometry::Units::Counts;
    QComboBox *units_ = nullptr;
    QComboBox *curve_ = nullptr;
    QDoubleSpinBox *gamma_ = nullptr;
    QCheckBox *hdr_ = nullptr;
    QSpinBox *hdrCount_ = nullptr;
    QDoubleSpinBox *hdrRatio_ = nullptr;
    QComboBox *lamp_ = nullptr;
    QSpinBox *responseFrames_ = nullptr;
    QPushButton *measureResponse_ = nullptr;
    QPushButton *measureToneCurve_ = nullptr;
    QLabel *state_ = nullptr;
};

} // namespace dunel::profile_window
