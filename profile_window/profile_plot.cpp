/*
 * Draws traces, clipping marks, peak labels and saved spectra on one QCustomPlot and writes the
 * picture to a device. showProfile() replaces the live data, while showOverlays() changes only its
 * own graphs. Whether showProfile() also sets the axis ranges hangs on following_: a left press or
 * the wheel clears it, a double click or followData() sets it. The plot owns its graphs and
 * labels; the vectors here only point to them and have to be kept in step.
 */
#include "profile_window/profile_plot.h"

#include <QSvgGenerator>

#include <algorithm>

namespace dunel::profile_window {
namespace {

// More labels than this cover the trace; the table lists them all.
constexpr std::size_t maxPeakLabels = 24;

} // namespace

ProfilePlot::ProfilePlot(QWidget *parent)
    : QCustomPlot(parent)
    , elementMarks_(this, QColor(90, 90, 90), 0.02)
    , proposalMarks_(this, QColor(0, 130, 60), 0.35)
{
    setObjectName(QStringLiteral("profilePlot"));
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Lines of 1920 points at 10 profiles a second: thin and unsmoothed
    // costs a fraction of antialiased wide pens.
    setNotAntialiasedElements(QCP::aePlottables);
    setPlottingHint(QCP::phFastPolylines, true);
    setNoAntialiasingOnDrag(true);
    clippedMarks_ = addGraph();
    clippedMarks_->setName(QStringLiteral("clipped"));
    clippedMarks_->setLineStyle(QCPGraph::lsNone);
    clippedMarks_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssTriangleInverted, QColor(230, 0, 170),
                                                   QColor(230, 0, 170), 7));
    // Ticks outside the axes: drawn above the data, inside ones would hide it.
    for (QCPAxis *axis : {xAxis, yAxis}) {
        axis->setTickLength(0, 5);
        axis->setSubTickLength(0, 3);
    }
    setAxisLabels(QStringLiteral("column"), QStringLiteral("value"));
    yAxis->setRange(valueLow_, valueHigh_);
}

void ProfilePlot::setAxisLabels(const QString &x, const QString &y)
{
    xAxis->setLabel(x);
    yAxis->setLabel(y);
}

// Only stores the range: the next showProfile() applies it, and only while the plot follows the
// data.
void ProfilePlot::setValueRange(double low, double high)
{
    valueLow_ = low;
    valueHigh_ = high;
}

void ProfilePlot::followData()
{
    following_ = true;
}

// Graphs already there are reused and only the surplus at the end goes. removeGraph() deletes the
// graph, so its pointer has to leave the vector too.
void ProfilePlot::ensureGraphs(std::size_t count)
{
    while (traces_.size() < count) {
        QCPGraph *graph = addGraph();
        graph->setAdaptiveSampling(true);
        traces_.push_back(graph);
    }
    while (traces_.size() > count) {
        removeGraph(traces_.back());
        traces_.pop_back();
    }
}

void ProfilePlot::showProfile(const std::vector<double> &keys, const std::vector<Trace> &traces,
                              const std::vector<int> &clipped, const std::vector<measure::Peak> &peaks,
                              const std::function<QString(const measure::Peak &)> &peakLabel)
{
    ensureGraphs(traces.size());
    const QVector<double> keyVector(keys.begin(), keys.end());
    // A calibration may make the keys fall as the columns rise. QCustomPlot keeps its data in
    // ascending order and sorts them itself when told they are not.
    const bool sorted = std::is_sorted(keys.begin(), keys.end());
    // The limits start crossed, so that low is still above high at the end if no trace held a
    // value.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t t = 0; t < traces.size(); ++t) {
        const Trace &trace = traces[t];
        QCPGraph *graph = traces_[t];
        graph->setName(trace.name);
        graph->setPen(QPen(trace.colour, 0));
        // QCustomPlot leaves a gap at NaN, which is what a missing column is.
        graph->setData(keyVector, QVector<double>(trace.values.begin(), trace.values.end()), sorted);
        for (double v : trace.values)
            if (measure::hasValue(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
    }

    QVector<double> markKeys;
    QVector<double> markValues;
    const double markAt = yAxis->range().upper;
    for (int i : clipped)
        if (i >= 0 && static_cast<std::size_t>(i) < keys.size()) {
            markKeys.push_back(keys[static_cast<std::size_t>(i)]);
            markValues.push_back(markAt);
        }
    clippedMarks_->setData(markKeys, markValues, sorted);

    for (QCPItemText *label : peakLabels_)
        removeItem(label);
    peakLabels_.clear();
    std::vector<measure::Peak> labelled = peaks;
    // Only the 24 most prominent are brought to the front and the rest is cut off: of 40 peaks, 16
    // go without a label.
    if (labelled.size() > maxPeakLabels) {
        std::partial_sort(labelled.begin(), labelled.begin() + maxPeakLabels, labelled.end(),
                          [](const auto &a, const auto &b) { return a.prominence > b.prominence; });
        labelled.resize(maxPeakLabels);
    }
    for (const measure::Peak &peak : labelled) {
        // The column is an index into keys here, so it has to count from the first key. A negative
        // one becomes a huge unsigned number and is skipped too.
        if (static_cast<std::size_t>(peak.column) >= keys.size())
            continue;
        // The plot owns the item, and removeItem() above deletes it on the next call.
        auto *label = new QCPItemText(this);
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        label->position->setCoords(keys[static_cast<std::size_t>(peak.column)], peak.value);
        label->setText(peakLabel(peak));
        label->setFont(QFont(font().family(), 8));
        label->setClipToAxisRect(true);
        peakLabels_.push_back(label);
    }

    if (following_ && !keys.empty()) {
        xAxis->setRange(std::min(keys.front(), keys.back()), std::max(keys.front(), keys.back()));
        // A fixed range wins when its low end is below its high end; otherwise the data are
        // fitted. The 1 added to the span gives a flat profile some height: values from 0 to 1
        // show -0.1 to 1.2, and values all at 5 show 4.95 to 5.1. Without a value the range stays
        // as it is.
        if (valueLow_ < valueHigh_)
            yAxis->setRange(valueLow_, valueHigh_);
        else if (low <= high)
            yAxis->setRange(low - 0.05 * (high - low + 1), high + 0.1 * (high - low + 1));
    }
    // Queued, so several requests before the event loop runs again cost one redraw.
    replot(QCustomPlot::rpQueuedReplot);
}

// Leaves the ranges alone, so a spectrum that reaches beyond the profile does not move the view.
void ProfilePlot::showOverlays(const std::vector<Overlay> &overlays, const std::function<double(double)> &keyOf)
{
    while (overlays_.size() > overlays.size()) {
        removeGraph(overlays_.back());
        overlays_.pop_back();
    }
    while (overlays_.size() < overlays.size())
        overlays_.push_back(addGraph());
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const Overlay &overlay = overlays[i];
        QCPGraph *graph = overlays_[i];
        graph->setName(overlay.name);
        graph->setPen(QPen(overlay.colour, 0, Qt::DashLine));
        const auto &nm = overlay.spectrum.wavelengths();
        const auto &values = overlay.spectrum.values();
        QVector<double> keys(nm.begin(), nm.end());
        // Calling an empty std::function throws, hence the test.
        if (keyOf)
            std::transform(keys.begin(), keys.end(), keys.begin(), keyOf);
        // Every axis the keys are on rises with the wavelength.
        graph->setData(keys, QVector<double>(values.begin(), values.end()), true);
    }
    replot(QCustomPlot::rpQueuedReplot);
}

bool ProfilePlot::writeSvg(QIODevice &device, int width, int height)
{
    QSvgGenerator generator;
    generator.setOutputDevice(&device);
    generator.setSize(QSize(width, height));
    generator.setViewBox(QRect(0, 0, width, height));
    generator.setTitle(QStringLiteral("dunel profile"));
    QCPPainter painter;
    if (!painter.begin(&generator))
        return false;
    toPainter(&painter, width, height);
    // Ending the painter completes the SVG, so its result counts too, and the generator must still
    // be alive.
    return painter.end();
}

bool ProfilePlot::writePng(QIODevice &device, int width, int height)
{
    return toPixmap(width, height).save(&device, "PNG");
}

void ProfilePlot::mouseMoveEvent(QMouseEvent *event)
{
    // The base class goes first: during a drag it shifts the ranges, and the coordinates sent
    // below have to be those of the shifted axes.
    QCustomPlot::mouseMoveEvent(event);
    const QPointF at = event->position();
    if (axisRect()->rect().contains(at.toPoint()))
        emit pointed(xAxis->pixelToCoord(at.x()), yAxis->pixelToCoord(at.y()));
    else
        emit left();
}

void ProfilePlot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        following_ = false; // the user pans from here on
    QCustomPlot::mousePressEvent(event);
}

void ProfilePlot::wheelEvent(QWheelEvent *event)
{
    // Otherwise the next showProfile() would undo the zoom.
    following_ = false;
    QCustomPlot::wheelEvent(event);
}

// The first click of the pair has already cleared following_ in mousePressEvent(). The ranges come
// back with the next showProfile(); the replot here draws them as they stand.
void ProfilePlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    following_ = true;
    QCustomPlot::mouseDoubleClickEvent(event);
    replot(QCustomPlot::rpQueuedReplot);
}

// Once the pointer is outside, no move event reports it, so left() is sent from here.
void ProfilePlot::leaveEvent(QEvent *event)
{
    emit left();
    QCustomPlot::leaveEvent(event);
}

} // namespace dunel::profile_window
