#pragma once

#include "profile_window/line_marks.h"

#include <QColor>
#include <QMetaObject>

#include <vector>

class QCPItemStraightLine;
class QCPItemText;
class QCustomPlot;

namespace dunel::profile_window {

// One set of vertical marks with labels on a plot (the element markers, a
// calibration proposal's matched lines): each a thin line across the whole
// height at its key, its label turned along it near the top. Where labels
// would overlap (dense lines, a wide range on a narrow plot) only the
// stronger line's is drawn, judged again at each replot as the range and
// the size change; every line stays.
class PlotMarks {
public:
    PlotMarks(QCustomPlot *plot, QColor colour, double labelHeight);
    ~PlotMarks();
    PlotMarks(const PlotMarks &) = delete;
    PlotMarks &operator=(const PlotMarks &) = delete;

    // Replaces the marks shown; the plot is redrawn at its next turn.
    void show(const std::vector<LineMark> &marks);
    // As drawn: read back from the plot's items.
    std::vector<LineMark> shown() const;
    // The marks whose labels are drawn, as of the last replot.
    std::vector<LineMark> labelled() const;

private:
    struct Item {
        QCPItemStraightLine *line;
        QCPItemText *label;
        double strength;
    };
    void thinLabels();

    QCustomPlot *plot_;
    QColor colour_;
    double labelHeight_; // of the axis rect, from its top
    std::vector<Item> items_;
    QMetaObject::Connection replotting_;
};

} // namespace dunel::profile_window
