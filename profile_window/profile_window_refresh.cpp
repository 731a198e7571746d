// The profile window's drawing: what the model measured, onto the plot, the
// status line and the panels, at most every refresh interval however fast
// the frames come.

#include "profile_window/profile_window.h"

#include "profile_window/colour_panel.h"
#include "profile_window/measured_spectrum.h"
#include "profile_window/overlays_panel.h"
#include "profile_window/peaks_panel.h"
#include "profile_window/trends_panel.h"
#include "profile_window/waterfall_view.h"
#include "profile_window/window_labels.h"
#include "profile_window/window_text.h"

#include <QLabel>

namespace dunel::profile_window {
namespace {

using measure::ResultKind;

// The plot follows the ticks, but is drawn at most this often: a 10 ms cycle
// would otherwise spend most of its time on repaints nobody can see.
constexpr int refreshMs = 100;

} // namespace

void ProfileWindow::scheduleRefresh()
{
    dirty_ = true;
    if (refreshTimer_.isActive())
        return;
    const qint64 waited = sinceRefresh_.elapsed();
    refreshTimer_.start(waited >= refreshMs ? 0 : static_cast<int>(refreshMs - waited));
}

void ProfileWindow::refreshNow()
{
    refreshTimer_.stop();
    refresh();
    plot_->replot(QCustomPlot::rpImmediateRefresh);
}

QString ProfileWindow::peakPosition(const measure::Peak &peak) const
{
    return axis_.keyText(axis_.keyAt(peak.position));
}

void ProfileWindow::refresh()
{
    sinceRefresh_.restart();
    if (!dirty_)
        return;
    dirty_ = false;
    std::vector<Trace> traces;
    for (int t = 0; t < model_.traceCount(); ++t) {
        const profile::Channel channel = model_.traceChannel(t);
        traces.push_back({channelLabel(channel), traceColour(channel), model_.measured(t).result});
    }
    // The plot places a label by its index into the keys, and names it by
    // its frame column.
    std::vector<measure::Peak> plotted = model_.peaks();
    for (measure::Peak &peak : plotted)
        peak.column -= model_.region().firstColumn;

    const ResultKind kind = model_.resultKind();
    const bool counts = model_.units().units == radiometry::Units::Counts;
    switch (kind) {
    case ResultKind::Signal:
        // A little below 0, so a black column is not hidden under the axis
        // line, and further once a dark is taken away.
        if (counts)
            plot_->setValueRange(model_.measured(0).dark.empty() ? -5.0 : -20.0, 262);
        else // a fraction of full scale, an irradiance of maximum 1; HDR goes beyond
            plot_->setValueRange(0, 0);
        break;
    case ResultKind::Transmittance:
        plot_->setValueRange(-3, 120);
        break;
    case ResultKind::Absorbance:
        plot_->setValueRange(0, 0); // fit the data
        break;
    }
    updateAxis();
    const bool calibrated = axis_.calibrated();
    plot_->setAxisLabels(axis_.label(),
                         kind == ResultKind::Signal && !counts ? unitsAxisLabel(model_.units().units) : resultLabel(kind));
    const auto position = [this](const measure::Peak &peak) { return peakPosition(peak); };
    const auto line = [this](const measure::Peak &peak) {
        return model_.calibration() ? peakLine(*model_.calibration(), peak) : QString();
    };
    // On the plot each peak's wavelength carries the line it is, if any.
    const auto label = [&](const measure::Peak &peak) {
        const QString known = line(peak);
        return known.isEmpty() ? position(peak) : position(peak) + QLatin1Char('\n') + known;
    };
    plot_->showProfile(axisKeys(), traces, model_.clipped(), plotted, label);
    showLineMarks();

    const std::size_t clipped = model_.clipped().size();
    clippedLabel_->setText(clipped == 0 ? QStringLiteral("no column clipped") : QStringLiteral("%1 clipped").arg(clipped));
    clippedLabel_->setStyleSheet(clipped == 0 ? QString() : QStringLiteral("color: #c0008a; font-weight: bold"));
    calibrationLabel_->setText(calibrated ? model_.calibration()->formula() : QStringLiteral("uncalibrated"));
    peaksPanel_->showPeaks(model_.peaks(), axis_.heading(), calibrated, position, line);
    trendsPanel_->refresh();
    if (colourPanel_->isChecked())
        colourPanel_->showModel(model_);
    // Saved spectra are on a wavelength axis: over an uncalibrated plot
    // they would mean nothing.
    const auto live = calibrated ? measuredSpectrum(model_.keys(), model_.measured(0).result).spectrum : std::nullopt;
    plot_->showOverlays(overlaysPanel_->shown(live), overlayKeys());

    // Columns of the waterfall under the same columns of the plot.
    waterfallView_->setSpan(plot_->axisRect()->left(), plot_->axisRect()->right());
    waterfallView_->update();
}

void ProfileWindow::showReadout(double key, double value)
{
    // Nothing measured yet: the readout keeps what it says.
    if (const QString text = pointerReadout(model_, key, value, axis_.laserNm); !text.isEmpty())
        readout_->setText(text);
}

QString ProfileWindow::peakTableText() const
{
    return peakTable(model_, axis_.laserNm);
}

} // namespace dunel::profile_window
