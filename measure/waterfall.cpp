/*
 * Turns incoming profiles into a scrolling picture. add() colours a profile through a table built
 * once by ColourMap and puts row and values at the front of two deques, which must stay in step
 * index by index. The values are kept so that setLevels() can colour the rows again; image() only
 * copies finished rows.
 */
#include "measure/waterfall.h"

#include <algorithm>
#include <cstring>

namespace dunel::measure {
namespace {

struct Stop {
    double at;
    int r, g, b;
};

constexpr Stop stops[] = {
    {0.00, 0, 0, 4}, {0.25, 60, 15, 110}, {0.50, 180, 40, 90}, {0.75, 250, 130, 20}, {1.00, 252, 255, 170},
};

int mix(int a, int b, double t)
{
    return static_cast<int>(a + (b - a) * t + 0.5);
}

} // namespace

ColourMap::ColourMap()
{
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const double t = static_cast<double>(i) / 255.0;
        std::size_t s = 0;
        // Ends at the last pair of stops at the latest, so s + 1 stays inside the array. Entry 128
        // has t = 0.502, passes 0.25 and 0.50, and mixes from s = 2 with f = 0.008.
        while (s + 2 < std::size(stops) && t > stops[s + 1].at)
            ++s;
        const Stop &a = stops[s];
        const Stop &b = stops[s + 1];
        const double f = (t - a.at) / (b.at - a.at);
        table_[i] = qRgb(mix(a.r, b.r, f), mix(a.g, b.g, f), mix(a.b, b.b, f));
    }
}

QRgb ColourMap::colour(double value, double low, double high) const
{
    if (!hasValue(value))
        return qRgb(96, 96, 96);
    // Equal levels would divide by zero and reversed ones flip the scale; a span of 1 avoids both.
    const double span = high > low ? high - low : 1.0;
    const double t = std::clamp((value - low) / span, 0.0, 1.0);
    // The clamp keeps the index within 0 to 255; a value halfway between the levels takes entry
    // 128.
    return table_[static_cast<std::size_t>(t * 255.0 + 0.5)];
}

Waterfall::Waterfall(int depth)
    : depth_(std::max(1, depth))
{
}

void Waterfall::setDepth(int depth)
{
    depth_ = std::max(1, depth);
    while (rows_.size() > static_cast<std::size_t>(depth_)) {
        rows_.pop_back();
        values_.pop_back();
    }
}

void Waterfall::setLevels(double low, double high)
{
    if (low == low_ && high == high_)
        return;
    low_ = low;
    high_ = high;
    for (std::size_t i = 0; i < values_.size(); ++i)
        rows_[i] = colourRow(values_[i]);
}

void Waterfall::clear()
{
    rows_.clear();
    values_.clear();
    columns_ = 0;
}

std::vector<QRgb> Waterfall::colourRow(const Profile &profile) const
{
    std::vector<QRgb> row(profile.size());
    for (std::size_t i = 0; i < profile.size(); ++i)
        row[i] = map_.colour(profile[i], low_, high_);
    return row;
}

void Waterfall::add(const Profile &profile)
{
    if (static_cast<int>(profile.size()) != columns_) {
        clear();
        columns_ = static_cast<int>(profile.size());
    }
    // An empty profile adds no row, but has cleared whatever was held.
    if (columns_ == 0)
        return;
    // setDepth() trims at once, so the size cannot be above the depth here.
    if (rows_.size() == static_cast<std::size_t>(depth_)) {
        // The oldest row's storage is reused for the newest.
        rows_.push_front(std::move(rows_.back()));
        rows_.pop_back();
        values_.push_front(std::move(values_.back()));
        values_.pop_back();
        values_.front() = profile;
        for (std::size_t i = 0; i < profile.size(); ++i)
            rows_.front()[i] = map_.colour(profile[i], low_, high_);
        return;
    }
    values_.push_front(profile);
    rows_.push_front(colourRow(profile));
}

QImage Waterfall::image() const
{
    if (rows_.empty())
        return {};
    QImage picture(columns_, static_cast<int>(rows_.size()), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(picture.scanLine(y), rows_[static_cast<std::size_t>(y)].data(),
                    static_cast<std::size_t>(columns_) * sizeof(QRgb));
    return picture;
}

} // namespace dunel::measure
