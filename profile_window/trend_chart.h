#pragma once

#include "trends/trend.h"
#include "trends/trend_history.h"

#include <qcustomplot.h>

#include <vector>

namespace dunel::profile_window {

// The strip chart under the plot: one trace per trend against UTC time, each
// on a value axis of its own in the trace's colour (a peak's nm and a band's
// integral share no scale). The time axis ends at the newest point and spans
// the last ten minutes until the wheel zooms it (up to the hours kept) or a
// drag moves it back; a double click returns to following.
class TrendChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit TrendChart(QWidget *parent = nullptr);

    void setTrends(const std::vector<trends::Trend> &trends);
    void showHistory(const trends::TrendHistory &history);

    static QColor traceColour(std::size_t trend);
    bool following() const { return following_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    std::vector<QCPAxis *> valueAxes_;
    double span_ = 600;
    bool following_ = true;
    bool placing_ = false; // the range set by showHistory, not by the user
};

} // namespace dunel::profile_window
