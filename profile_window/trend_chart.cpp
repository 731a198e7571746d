/*
 * Plots each trend's history as a graph on its own value axis over a shared time axis. setTrends()
 * rebuilds graphs and axes in the order of the list, and showHistory() refills the graphs by the
 * same index, so it needs a history made for the same trends. The time range is moved both by
 * showHistory() and by the user, and placing_ tells the two apart: only the user's changes end
 * following.
 */
#include "profile_window/trend_chart.h"

#include <algorithm>

namespace dunel::profile_window {

TrendChart::TrendChart(QWidget *parent)
    : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("trendChart"));
    setMinimumHeight(140);
    hide(); // until there is a trend
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    ticker->setDateTimeSpec(Qt::UTC);
    xAxis->setTicker(ticker);
    xAxis->setLabel(QStringLiteral("time (UTC)"));
    yAxis->setVisible(false);
    legend->setVisible(true);
    legend->setFont(QFont(font().family(), 8));
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    connect(xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this](const QCPRange &range) {
        if (placing_)
            return;
        // The user's zoom sets the span; a drag back in time stops following.
        span_ = std::clamp(range.size(), 10.0, 24 * 3600.0);
        // Drag and zoom both end up here. The span is kept for the next double click, and a zoom
        // to 3 s is kept as 10 s.
        following_ = false;
    });
}

QColor TrendChart::traceColour(std::size_t trend)
{
    static const QColor colours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                     QColor(0x94, 0x67, 0xbd), QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b),
                                     QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};
    // The ninth trend (index 8) takes the first colour again.
    return colours[trend % std::size(colours)];
}

void TrendChart::setTrends(const std::vector<trends::Trend> &trends)
{
    clearGraphs();
    // Index 0 is the plot's own yAxis, which is reused and must stay; only the added axes are
    // removed.
    for (std::size_t i = 1; i < valueAxes_.size(); ++i)
        axisRect()->removeAxis(valueAxes_[i]);
    valueAxes_.clear();
    for (std::size_t t = 0; t < trends.size(); ++t) {
        QCPAxis *axis = t == 0 ? yAxis : axisRect()->addAxis(t % 2 == 0 ? QCPAxis::atLeft : QCPAxis::atRight);
        axis->setVisible(true);
        const QColor colour = traceColour(t);
        axis->setBasePen(QPen(colour));
        axis->setTickPen(QPen(colour));
        axis->setSubTickPen(QPen(colour));
        axis->setTickLabelColor(colour);
        valueAxes_.push_back(axis);
        QCPGraph *graph = addGraph(xAxis, axis);
        graph->setName(trends[t].text);
        graph->setPen(QPen(colour, 1.5));
    }
    yAxis->setVisible(!trends.empty());
    // Room under the plot only while there is something to follow.
    setVisible(!trends.empty());
    replot(QCustomPlot::rpQueuedReplot);
}

void TrendChart::showHistory(const trends::TrendHistory &history)
{
    double newest = 0;
    for (int t = 0; t < graphCount() && static_cast<std::size_t>(t) < history.trendCount(); ++t) {
        QVector<QCPGraphData> series;
        const auto &points = history.points(static_cast<std::size_t>(t));
        series.reserve(static_cast<qsizetype>(points.size()));
        for (const auto &p : points)
            series.push_back({p.seconds, p.value});
        if (!points.empty())
            newest = std::max(newest, points.back().seconds);
        // The true says the points are already in time order, so QCustomPlot does not sort them;
        // the history must give them so.
        graph(t)->data()->set(series, true);
    }
    span_ = std::min(span_, history.keepSeconds());
    // setRange() emits rangeChanged at once, and without this flag the chart's own move to the
    // newest point would end following.
    placing_ = true;
    if (following_ && newest > 0)
        xAxis->setRange(newest - span_, newest);
    // Each value axis is fitted to the points within the visible time. A trend constant at 5 gets
    // 4 to 6, as a range of no height cannot be drawn, and one with no visible point keeps its
    // range.
    for (int t = 0; t < graphCount(); ++t) {
        bool found = false;
        const QCPRange values = graph(t)->getValueRange(found, QCP::sdBoth, xAxis->range());
        if (found)
            graph(t)->valueAxis()->setRange(values.size() > 0 ? values : QCPRange(values.lower - 1, values.upper + 1));
    }
    placing_ = false;
    replot(QCustomPlot::rpQueuedReplot);
}

void TrendChart::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The view itself moves at the next showHistory().
    following_ = true;
    QCustomPlot::mouseDoubleClickEvent(event);
}

} // namespace dunel::profile_window
