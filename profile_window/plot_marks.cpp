#include "profile_window/plot_marks.h"

#include <qcustomplot.h>

namespace dunel::profile_window {

PlotMarks::PlotMarks(QCustomPlot *plot, QColor colour, double labelHeight)
    : plot_(plot)
    , colour_(colour)
    , labelHeight_(labelHeight)
{
}

void PlotMarks::show(const std::vector<LineMark> &marks)
{
    // The window shows its marks at every refresh; most change nothing.
    if (marks == shown())
        return;
    for (const Item &item : items_) {
        plot_->removeItem(item.line);
        plot_->removeItem(item.label);
    }
    items_.clear();
    for (const LineMark &mark : marks) {
        auto *line = new QCPItemStraightLine(plot_);
        line->setPen(QPen(colour_, 0, Qt::DotLine));
        // Two points of the same key, at any values: a vertical line over
        // whatever range the value axis shows.
        line->point1->setCoords(mark.key, 0);
        line->point2->setCoords(mark.key, 1);
        auto *label = new QCPItemText(plot_);
        label->position->setTypeX(QCPItemPosition::ptPlotCoords);
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->position->setCoords(mark.key, labelHeight_);
        label->setRotation(-90);
        label->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
        label->setText(mark.label);
        label->setColor(colour_);
        label->setFont(QFont(plot_->font().family(), 7));
        label->setClipToAxisRect(true);
        items_.push_back({line, label});
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

std::vector<LineMark> PlotMarks::shown() const
{
    std::vector<LineMark> marks;
    for (const Item &item : items_)
        marks.push_back({item.line->point1->key(), item.label->text()});
    return marks;
}

} // namespace dunel::profile_window
