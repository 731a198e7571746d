#pragma once

#include "measure/peaks.h"
#include "measure/profile.h"
#include "profile_window/overlay.h"
#include "profile_window/plot_marks.h"

#include <QColor>
#include <QString>

#include <qcustomplot.h>

#include <functional>
#include <vector>

class QIODevice;

namespace dunel::profile_window {

struct Trace {
    QString name;
    QColor colour;
    measure::Profile values;
};

// The profile window's plot: one or three traces over column or wavelength,
// clipped columns marked on the axis, peaks labelled. Zoom with the wheel,
// pan by dragging; a double click goes back to following the data.
class ProfilePlot : public QCustomPlot {
    Q_OBJECT
public:
    explicit ProfilePlot(QWidget *parent = nullptr);

    // keys: one per column, the column itself or its wavelength.
    // clipped: indices into the traces; peaks: of the first trace.
    void showProfile(const std::vector<double> &keys, const std::vector<Trace> &traces,
                     const std::vector<int> &clipped, const std::vector<measure::Peak> &peaks,
                     const std::function<QString(const measure::Peak &)> &peakLabel);
    // Saved spectra over the traces, dashed, each wavelength where keyOf
    // puts it on the axis (the wavelength itself when not given).
    void showOverlays(const std::vector<Overlay> &overlays, const std::function<double(double)> &keyOf = {});
    std::size_t overlayCount() const { return overlays_.size(); }
    QCPGraph *overlayGraph(std::size_t i) const { return i < overlays_.size() ? overlays_[i] : nullptr; }
    void setAxisLabels(const QString &x, const QString &y);
    // The value range shown until the user zooms (low == high: fit the data).
    void setValueRange(double low, double high);
    void followData();

    // The plot as drawn, into device; false when it could not be drawn.
    bool writeSvg(QIODevice &device, int width, int height);
    bool writePng(QIODevice &device, int width, int height);

    // What is drawn: the graph of trace i, and the clipped marks.
    QCPGraph *traceGraph(std::size_t i) const { return i < traces_.size() ? traces_[i] : nullptr; }
    std::size_t traceCount() const { return traces_.size(); }
    QCPGraph *clippedMarks() const { return clippedMarks_; }
    // The chosen elements' known lines, and the matched lines of a
    // calibration proposal not yet accepted or refused.
    PlotMarks &elementMarks() { return elementMarks_; }
    PlotMarks &proposalMarks() { return proposalMarks_; }

signals:
    // Where the pointer is, in the plot's own coordinates.
    void pointed(double key, double value);
    void left();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void ensureGraphs(std::size_t count);
    std::vector<QCPGraph *> overlays_;

    QCPGraph *clippedMarks_ = nullptr;
    std::vector<QCPGraph *> traces_;
    std::vector<QCPItemText *> peakLabels_;
    PlotMarks elementMarks_;
    PlotMarks proposalMarks_;
    double valueLow_ = 0;
    double valueHigh_ = 255;
    bool following_ = true;
};

} // namespace dunel::profile_window
