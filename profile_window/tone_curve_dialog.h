#pragma once

#include "acquisition/tone_curve_sweep.h"

#include <QDialog>

class QCustomPlot;
class QLabel;

namespace dunel::profile_window {

// A measured tone curve, shown before it is stored: the sweep's codes
// against their exposure and the fitted curve through them, and how linear
// the sweep becomes through it. Accepted, the window stores it.
class ToneCurveDialog : public QDialog {
    Q_OBJECT
public:
    explicit ToneCurveDialog(const acquisition::MeasuredToneCurve &measured, QWidget *parent = nullptr);

    QCustomPlot *plot() const { return plot_; }
    // "how linear" in words: RMS and worst deviation from proportional.
    static QString linearityText(const radiometry::Linearity &linearity);

private:
    QCustomPlot *plot_ = nullptr;
};

} // namespace dunel::profile_window
