#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace dunel::profile {

// Which number of a pixel the profile reads. Luma weighs the channels as
// ITU-R BT.601 does (the weights of the YCbCr that webcams and JPEG use).
enum class Channel { Red, Green, Blue, Luma, Max };

// "red", "green", "blue", "luma", "max"; and back (nothing for other words).
QString channelName(Channel channel);
std::optional<Channel> channelFromName(const QString &name);

// Where in the frame a profile is read. The defaults are the main window's
// plot: row 120, one row, columns 0 to 320, red.
struct ProfileRegion {
    int row = 120;
    // Rows averaged, from row downwards (1 = the row alone).
    int band = 1;
    // Inclusive column range: lastColumn - firstColumn + 1 values.
    int firstColumn = 0;
    int lastColumn = 320;
    // Rows per column the line descends (negative: climbs), for a grating or
    // slit not square to the sensor; the row is followed from firstColumn, and
    // a fractional row is read between its two neighbours.
    double tilt = 0;
    Channel channel = Channel::Red;

    int columnCount() const { return lastColumn >= firstColumn ? lastColumn - firstColumn + 1 : 0; }
    bool operator==(const ProfileRegion &) const = default;
};

// One value per column of region, in column order. A column is empty where
// it lies outside the frame, or where no row of its band does; rows of a
// band that fall outside the frame are left out of that column's mean. With
// band 1 and no tilt each value is the pixel's own channel value, exactly.
// An empty range (lastColumn < firstColumn) or a band below 1 gives no values.
std::vector<std::optional<double>> sampleProfile(const QImage &frame, const ProfileRegion &region);

// Rows [first, end) of a frame.
struct RowSpan {
    int first = 0;
    int end = 0;

    bool isEmpty() const { return end <= first; }
    bool operator==(const RowSpan &) const = default;
};

// The rows of a frame `frameHeight` tall that sampleProfile reads for region
// (with a tilt, those of both ends of the line and every row between); empty
// when the region reads none.
RowSpan rowsRead(const ProfileRegion &region, int frameHeight);

// The same profile read from a band of the frame: `rows` holds the frame's
// rows from firstRow on, at least rowsRead(region, frameHeight), at the
// frame's width. The values equal those read from the whole frame.
std::vector<std::optional<double>> sampleProfile(const QImage &rows, int firstRow, int frameHeight,
                                                 const ProfileRegion &region);

} // namespace dunel::profile
