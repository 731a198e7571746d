#pragma once

#include "measure/calibration.h"
#include "measure/peaks.h"
#include "measure/profile.h"
#include "wavelength/auto_calibration.h"

#include <QDialog>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;

namespace dunel::profile_window {

// Pairs of peak position and known wavelength, fitted as the user goes, or
// proposed at once by "Calibrate automatically" from the lamp's profile:
// an accepted proposal fills the points with its matched lines (which can
// then be edited as any), a refused one leaves them as they were and says
// why. Accepted with a fit, the dialog's calibration() is it; accepted after
// "Remove calibration", calibration() is empty.
class CalibrationDialog : public QDialog {
    Q_OBJECT
public:
    CalibrationDialog(const std::vector<measure::Peak> &peaks, const std::optional<measure::Calibration> &current,
                      QWidget *parent = nullptr);

    const std::optional<measure::Calibration> &calibration() const { return fit_; }
    // The automatic proposal calibration() is, with its matched lines and
    // RMS to store beside it; nothing once its points were edited, its
    // degree changed or it was refused (they would no longer describe it).
    std::optional<wavelength::CalibrationProposal> usedProposal() const;

    // The profile the automatic calibration reads: the values of the
    // columns firstColumn on of a frame frameWidth wide. Without it the
    // automatic part is disabled.
    void setLampProfile(const measure::Profile &profile, int firstColumn, int frameWidth);

    // For tests and for the buttons.
    // True when the lamp's lines gave a proposal the gate accepts; it is
    // then in the points, to use, edit or refuse.
    bool calibrateAutomatically(const QString &lamp);
    // Back to the points before the proposal.
    void refuseProposal();
    QString proposalText() const;
    void addPoint(double column, double wavelength);
    void setDegree(int degree);
    QString fitText() const;

signals:
    // A proposal the gate accepted, in the points until used or refused:
    // its matched lines, to be shown where they were found.
    void proposed(const std::vector<wavelength::MatchedLine> &matched);
    // The proposal was refused by the user: the points are as before it.
    void proposalWithdrawn();

private:
    void addChosen();
    void removeSelected();
    void refit();
    void setPoints(const std::vector<measure::CalibrationPoint> &points, int degree);
    std::vector<measure::CalibrationPoint> points() const;

    QTableWidget *table_;
    QComboBox *peakChoice_;
    QComboBox *wavelengthChoice_;
    QSpinBox *degree_;
    QLabel *result_;
    QLabel *proposal_;
    QComboBox *lampChoice_;
    QPushButton *automatic_;
    QPushButton *refuse_;
    QPushButton *save_;
    measure::Profile lampProfile_;
    int firstColumn_ = 0;
    int frameWidth_ = 0;
    // The points and degree before the shown proposal, for "Refuse".
    std::optional<std::pair<std::vector<measure::CalibrationPoint>, int>> beforeProposal_;
    std::optional<wavelength::CalibrationProposal> shownProposal_;
    std::optional<measure::Calibration> fit_;
    bool filling_ = false;
};

} // namespace dunel::profile_window
