#pragma once

#include "measure/calibration.h"
#include "measure/peaks.h"

#include <QDialog>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;

namespace dunel::profile_window {

// Pairs of peak position and known wavelength, fitted as the user goes.
// Accepted with a fit, the dialog's calibration() is it; accepted after
// "Remove calibration", calibration() is empty.
class CalibrationDialog : public QDialog {
    Q_OBJECT
public:
    CalibrationDialog(const std::vector<measure::Peak> &peaks, const std::optional<measure::Calibration> &current,
                      QWidget *parent = nullptr);

    const std::optional<measure::Calibration> &calibration() const { return fit_; }

    // For tests and for the buttons.
    void addPoint(double column, double wavelength);
    void setDegree(int degree);
    QString fitText() const;

private:
    void addChosen();
    void removeSelected();
    void refit();
    std::vector<measure::CalibrationPoint> points() const;

    QTableWidget *table_;
    QComboBox *peakChoice_;
    QComboBox *wavelengthChoice_;
    QSpinBox *degree_;
    QLabel *result_;
    QPushButton *save_;
    std::optional<measure::Calibration> fit_;
    bool filling_ = false;
};

} // namespace dunel::profile_window
