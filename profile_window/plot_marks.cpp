#include "profile_window/plot_marks.h"

#include "profile_window/label_thinning.h"

#include <qcustomplot.h>

#include <QFontMetricsF>

namespace dunel::profile_window {

PlotMarks::PlotMarks(QCustomPlot *plot, QColor colour, double labelHeight)
    : plot_(plot)
    , colour_(colour)
    , labelHeight_(labelHeight)
{
    replotting_ = QObject::connect(plot_, &QCustomPlot::beforeReplot, plot_, [this] { thinLabels(); });
}

PlotMarks::~PlotMarks()
{
    QObject::disconnect(replotting_);
}

void PlotMarks::thinLabels()
{
    if (items_.empty())
        return;
    // A label turned along its line is as wide across the axis as the
    // font's line is high; a pixel either side keeps neighbours apart.
    const double width = QFontMetricsF(items_.front().label->font()).height() + 2;
    std::vector<LabelPlace> places;
    for (const Item &item : items_)
        places.push_back({plot_->xAxis->coordToPixel(item.line->point1->key()), item.strength});
    const std::vector<bool> drawn = labelsToDraw(places, width);
    for (std::size_t i = 0; i < items_.size(); ++i)
        items_[i].label->setVisible(drawn[i]);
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
        items_.push_back({line, label, mark.strength});
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

std::vector<LineMark> PlotMarks::shown() const
{
    std::vector<LineMark> marks;
    for (const Item &item : items_)
        marks.push_back({item.line->point1->key(), item.label->text(), item.strength});
    return marks;
}

std::vector<LineMark> PlotMarks::labelled() const
{
    std::vector<LineMark> marks;
    for (const Item &item : items_) {
        if (item.label->visible())
            marks.push_back({item.line->point1->key(), item.label->text(), item.strength});
    }
    return marks;
}

} // namespace dunel::profile_window
