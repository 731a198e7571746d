#pragma once

#include "measure/measurement.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace dunel::profile_window {

// What is made of the sampled profiles: time filters, peak hold, freeze,
// dark subtraction, the unit shown, and the waterfall's depth.
class ProcessingPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit ProcessingPanel(int waterfallDepth, QWidget *parent = nullptr);

    measure::ProcessingOptions options() const;
    int waterfallDepth() const;
    // Fill the boxes (each keeps to its range) without telling edited()
    // or waterfallDepthEdited().
    void setOptions(const measure::ProcessingOptions &options);
    void setWaterfallDepth(int depth);
    // As a click on the box would, edited() included.
    void toggleFreeze();

signals:
    void edited();
    void waterfallDepthEdited(int depth);

private:
    QSpinBox *meanCount_ = nullptr;
    QDoubleSpinBox *smoothing_ = nullptr;
    QCheckBox *peakHold_ = nullptr;
    QCheckBox *freeze_ = nullptr;
    QCheckBox *subtractDark_ = nullptr;
    QComboBox *result_ = nullptr;
    QSpinBox *waterfallDepth_ = nullptr;
};

} // namespace dunel::profile_window
