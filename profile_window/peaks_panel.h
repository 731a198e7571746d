#pragma once

#include "measure/peaks.h"

#include <QGroupBox>

#include <functional>
#include <vector>

class QDoubleSpinBox;
class QSpinBox;
class QTableWidget;

namespace dunel::profile_window {

// What counts as a peak, and the table of the peaks found.
class PeaksPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit PeaksPanel(QWidget *parent = nullptr);

    measure::PeakSettings settings() const;
    // Fills the boxes (each keeps to its range) without telling edited().
    void setSettings(const measure::PeakSettings &settings);
    // heading: of the positions' column; position: each peak's place on the
    // axis, as its label shows it; line: the known line it is (calibrated
    // only), or empty.
    void showPeaks(const std::vector<measure::Peak> &peaks, const QString &heading, bool calibrated,
                   const std::function<QString(const measure::Peak &)> &position,
                   const std::function<QString(const measure::Peak &)> &line);

signals:
    void edited();
    void copyRequested();

private:
    QDoubleSpinBox *prominence_ = nullptr;
    QSpinBox *distance_ = nullptr;
    QTableWidget *table_ = nullptr;
};

} // namespace dunel::profile_window
