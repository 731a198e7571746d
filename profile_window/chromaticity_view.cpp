/*
 * Draws a chromaticity diagram whose background is built once in the constructor: the loci, the
 * isotemperature lines and a few labels. After that only the measured point and its track change.
 * showPoint() updates the bounded track, refills both plottables from it and queues a replot;
 * clearTrack() goes through the same path.
 */
#include "profile_window/chromaticity_view.h"

#include "colour/correlated_colour_temperature.h"
#include "colour/dominant_wavelength.h"

#include <cmath>

namespace dunel::profile_window {

namespace {

// Converts CIE 1960 u, v to CIE 1931 x, y. For u = 0.2, v = 0.3 the divisor is 0.4 - 2.4 + 4 = 2,
// which gives x = 0.3, y = 0.3.
QPointF xyOf(const colour::Uv &uv)
{
    const double d = 2 * uv.u - 8 * uv.v + 4;
    return {3 * uv.u / d, 2 * uv.v / d};
}

// A QCPCurve joins its points in the order they were added, where a graph would sort them by x; a
// closed locus needs that. The plot owns the curve.
QCPCurve *curve(QCustomPlot *plot, const QPen &pen)
{
    auto *c = new QCPCurve(plot->xAxis, plot->yAxis);
    c->setPen(pen);
    c->setSelectable(QCP::stNone);
    return c;
}

} // namespace

ChromaticityView::ChromaticityView(QWidget *parent) : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("chromaticityView"));
    xAxis->setLabel(QStringLiteral("x"));
    yAxis->setLabel(QStringLiteral("y"));
    xAxis->setRange(0, 0.8);
    yAxis->setRange(0, 0.9);
    setMinimumSize(220, 220);

    auto *locus = curve(this, QPen(Qt::black, 1.2));
    locus->setName(QStringLiteral("spectral locus"));
    for (const auto &point : colour::spectralLocus())
        locus->addData(point.xy.x, point.xy.y);
    // The purple line closes it.
    locus->addData(colour::spectralLocus().front().xy.x, colour::spectralLocus().front().xy.y);

    auto *planckian = curve(this, QPen(QColor(0xb0, 0x40, 0x00), 1.2));
    planckian->setName(QStringLiteral("Planckian locus"));
    // Steps grow by 3 % each, since the locus moves much further per kelvin at low temperatures
    // than at high ones.
    for (double kelvin = colour::lowestCctK; kelvin <= colour::highestCctK * 1.0001; kelvin *= 1.03)
        planckian->addData(xyOf(colour::planckianUv(kelvin)).x(), xyOf(colour::planckianUv(kelvin)).y());

    // Isotemperature lines: Duv ±0.02 along the locus's normal in uv.
    for (const double kelvin : {2000.0, 2500.0, 3000.0, 3500.0, 4000.0, 5000.0, 6500.0, 10000.0}) {
        const colour::Uv at = colour::planckianUv(kelvin);
        // The tangent is taken from points 0.1 % either side of the temperature. Turned by 90° and
        // divided by its length it is the unit normal, so duv is a true distance in uv.
        const colour::Uv a = colour::planckianUv(kelvin * 0.999), b = colour::planckianUv(kelvin * 1.001);
        const double length = std::hypot(b.u - a.u, b.v - a.v);
        const double nu = -(b.v - a.v) / length, nv = (b.u - a.u) / length;
        auto *line = curve(this, QPen(QColor(0xb0, 0x40, 0x00), 0.8));
        for (const double duv : {-0.02, 0.02}) {
            const QPointF p = xyOf({at.u + duv * nu, at.v + duv * nv});
            line->addData(p.x(), p.y());
        }
        if (kelvin != 2000.0 && kelvin != 4000.0 && kelvin != 10000.0)
            continue; // the others too close to their neighbours for a label
        // The label sits at -0.03 on the normal, 0.01 beyond the line's end at -0.02.
        auto *label = new QCPItemText(this);
        label->position->setCoords(xyOf({at.u - 0.03 * nu, at.v - 0.03 * nv}));
        label->setText(QStringLiteral("%1 K").arg(kelvin, 0, 'f', 0));
        label->setFont(QFont(font().family(), 7));
        label->setColor(QColor(0xb0, 0x40, 0x00));
    }

    trackCurve_ = curve(this, QPen(QColor(0x30, 0x60, 0xc0, 140), 1));
    point_ = addGraph();
    point_->setLineStyle(QCPGraph::lsNone);
    point_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::blue, Qt::white, 7));
}

// Without a point the old marker goes but the track is still drawn. The queued replot lets several
// calls in one pass of the event loop share one drawing.
void ChromaticityView::showPoint(std::optional<QPointF> xy)
{
    point_->data()->clear();
    if (xy) {
        point_->addData(xy->x(), xy->y());
        track_.push_back(*xy);
        while (track_.size() > trackLength)
            track_.pop_front();
    }
    trackCurve_->data()->clear();
    for (const QPointF &p : track_)
        trackCurve_->addData(p.x(), p.y());
    replot(QCustomPlot::rpQueuedReplot);
}

void ChromaticityView::clearTrack()
{
    // The track must be emptied first, because showPoint() redraws the curve from it.
    track_.clear();
    showPoint(std::nullopt);
}

} // namespace dunel::profile_window
