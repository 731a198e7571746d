// The profile window's known lines and Raman shift: the element markers and
// a calibration proposal's matched lines on the plot, and the axis, the
// readout, the peaks and the exports in Raman shift once a laser is set.

#include "profile_window/profile_window.h"

#include "profile_window/line_marks.h"
#include "profile_window/lines_panel.h"

#include <algorithm>

namespace dunel::profile_window {

// Turns the lines panel's settings into one axis that the plot, the marks and the exports all
// read. A refresh has to run updateAxis first, since it rebuilds axis_ from the calibration and
// the laser; axisKeys, showLineMarks and overlayKeys then work from that value. The matched lines
// of a proposal are kept in proposed_, so they can be placed again at each refresh when the axis
// has changed. The export methods read the same axis_ and laserFrom_, and so describe the axis as
// it was last updated.
void ProfileWindow::connectLinesPanel()
{
    connect(linesPanel_, &LinesPanel::changed, this, [this] {
        plot_->followData(); // another axis: the old range means nothing there
        saveSettings();
        scheduleRefresh();
    });
}

void ProfileWindow::updateAxis()
{
    const auto &calibration = model_.calibration();
    const RamanSetting setting = linesPanel_->ramanSetting();
    linesPanel_->setCalibrated(calibration.has_value());
    double column = 0;
    // The call fills in column, which is read further down only for a laser taken from the
    // profile, to say where it was found.
    const auto laser = laserWavelength(setting, model_.measured(0).result, model_.region().firstColumn, calibration,
                                       &column);
    axis_ = {calibration, laser};
    laserFrom_.clear();
    if (setting.source == LaserSource::Typed)
        laserFrom_ = QStringLiteral("typed");
    else if (laser)
        laserFrom_ = QStringLiteral("the strongest line, at column %1").arg(column, 0, 'f', 2);
    if (calibration && setting.source == LaserSource::StrongestLine)
        linesPanel_->showLaser(laser ? QStringLiteral("Laser at %1 nm: %2.").arg(*laser, 0, 'f', 3).arg(laserFrom_)
                                     : QStringLiteral("No line stands out of the noise to take as the laser."));
}

std::vector<double> ProfileWindow::axisKeys() const
{
    std::vector<double> keys = model_.keys();
    if (axis_.raman())
        std::transform(keys.begin(), keys.end(), keys.begin(),
                       [this](double nm) { return axis_.keyOfWavelength(nm); });
    return keys;
}

std::function<double(double)> ProfileWindow::overlayKeys() const
{
    if (!axis_.raman())
        return {};
    // The axis is captured by value, so the returned function keeps working unchanged after a
    // later refresh replaces axis_.
    return [axis = axis_](double nm) { return axis.keyOfWavelength(nm); };
}

void ProfileWindow::showLineMarks()
{
    const auto &region = model_.region();
    // The last frame column of the profile: a region starting at column 100 with 640 values ends
    // at 739. An empty result would end before it starts, so it gets an empty list of marks.
    const double last = region.firstColumn + static_cast<double>(model_.measured(0).result.size()) - 1;
    plot_->elementMarks().show(model_.measured(0).result.empty()
                                   ? std::vector<LineMark>{}
                                   : elementMarks(axis_, linesPanel_->elements(), region.firstColumn, last));
    plot_->proposalMarks().show(proposalMarks(axis_, proposed_));
}

void ProfileWindow::showProposal(const std::vector<wavelength::MatchedLine> &matched)
{
    proposed_ = matched;
    plot_->proposalMarks().show(proposalMarks(axis_, proposed_));
}

std::string ProfileWindow::axisMetadata() const
{
    return axis_.metadata(laserFrom_);
}

std::vector<profile::AxisColumn> ProfileWindow::axisColumns() const
{
    if (!axis_.raman())
        return {};
    const std::size_t columns = model_.measured(0).raw.size();
    profile::AxisColumn shift{"raman_shift_cm-1", {}};
    for (std::size_t i = 0; i < columns; ++i)
        shift.values.push_back(axis_.keyAt(model_.region().firstColumn + static_cast<double>(i)));
    return {shift};
}

} // namespace dunel::profile_window
