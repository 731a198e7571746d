#pragma once

#include "measure/profile.h"

#include <QImage>

#include <array>
#include <deque>

namespace dunel::measure {

// Colour for a value between two levels: dark blue through red to pale
// yellow, so faint lines stay visible beside bright ones. No value is grey.
class ColourMap {
public:
    ColourMap();
    QRgb colour(double value, double low, double high) const;

private:
    std::array<QRgb, 256> table_{};
};

// The last `depth` profiles as a picture, one row each, newest at the top.
// Each profile is coloured once when it arrives; the picture is put together
// only when asked for.
class Waterfall {
public:
    explicit Waterfall(int depth = 120);

    void setDepth(int depth);
    int depth() const { return depth_; }
    // Recolours what is held when the levels change.
    void setLevels(double low, double high);

    // A profile of another length than those held starts a new picture.
    void add(const Profile &profile);
    void clear();
    int rows() const { return static_cast<int>(rows_.size()); }

    // columns × rows, newest first; null when empty.
    QImage image() const;

private:
    std::vector<QRgb> colourRow(const Profile &profile) const;

    int depth_;
    int columns_ = 0;
    double low_ = 0;
    double high_ = 255;
    ColourMap map_;
    std::deque<Profile> values_;
    std::deque<std::vector<QRgb>> rows_;
};

} // namespace dunel::measure
