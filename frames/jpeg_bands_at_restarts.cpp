/*
 * Cuts a JPEG that has restart markers into smaller complete JPEGs. find walks the header segments
 * up to the scan, works out the grid of MCUs and notes the offset of each restart marker, giving
 * up on a picture it cannot cut. band then needs no parsing: it copies the headers, patches the
 * height and appends the intervals its rows cover. The object points into the caller's data, while
 * a band is a copy of its own.
 */
#include "frames/jpeg_bands_at_restarts.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace dunel::capture {

namespace {

constexpr unsigned char startOfImage = 0xd8, endOfImage = 0xd9, startOfScan = 0xda, restartInterval = 0xdd;
// Huffman-coded sequential frames: baseline and extended.
constexpr unsigned char baselineFrame = 0xc0, extendedFrame = 0xc1;

bool isRestart(unsigned char marker)
{
    return marker >= 0xd0 && marker <= 0xd7;
}

// JPEG stores its 16-bit numbers high byte first.
int word(const unsigned char *at)
{
    return (at[0] << 8) | at[1];
}

} // namespace

std::optional<JpegRestarts> JpegRestarts::find(const unsigned char *data, std::size_t size)
{
    if (size < 4 || data[0] != 0xff || data[1] != startOfImage)
        return std::nullopt;
    JpegRestarts r;
    r.data_ = data;
    int width = 0, components = 0, hMax = 0, vMax = 0;
    std::size_t at = 2;
    // The segments up to the start of the scan.
    for (;;) {
        if (at + 4 > size || data[at] != 0xff)
            return std::nullopt;
        while (at + 4 <= size && data[at + 1] == 0xff) // fill bytes
            ++at;
        if (at + 4 > size)
            return std::nullopt;
        const unsigned char marker = data[at + 1];
        // The length counts its own two bytes but not the marker's, hence the 2 + length in each
        // step.
        const std::size_t length = static_cast<std::size_t>(word(data + at + 2));
        if (length < 2 || at + 2 + length > size)
            return std::nullopt;
        const unsigned char *segment = data + at + 4;
        if (marker == baselineFrame || marker == extendedFrame) {
            if (length < 8)
                return std::nullopt;
            // Past the marker, the length and the one-byte sample precision; band patches the
            // height here.
            r.heightAt_ = at + 5;
            r.height_ = word(segment + 1);
            width = word(segment + 3);
            components = segment[5];
            if (components < 1 || length < 8 + 3 * static_cast<std::size_t>(components))
                return std::nullopt;
            // Three bytes per component, the second its sampling: horizontal in the high four
            // bits, vertical in the low. The largest of each sets the MCU's size.
            for (int c = 0; c < components; ++c) {
                hMax = std::max(hMax, segment[7 + 3 * c] >> 4);
                vMax = std::max(vMax, segment[7 + 3 * c] & 15);
            }
        } else if (marker >= 0xc2 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            return std::nullopt; // progressive, lossless or arithmetic-coded
        } else if (marker == restartInterval) {
            if (length < 4)
                return std::nullopt;
            r.interval_ = word(segment);
        } else if (marker == startOfScan) {
            // One scan holding every component; a scan of fewer means
            // more scans follow.
            if (components == 0 || length < 3 || segment[0] != components)
                return std::nullopt;
            r.headerEnd_ = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    // An interval of 0 means no restart markers, so nothing to cut at.
    if (r.interval_ <= 0 || r.height_ <= 0 || width <= 0 || hMax <= 0 || vMax <= 0)
        return std::nullopt;
    // A scan of one component has one block per MCU, whatever its sampling.
    const int mcuWidth = components == 1 ? 8 : 8 * hMax;
    r.mcuHeight_ = components == 1 ? 8 : 8 * vMax;
    r.mcusPerRow_ = (width + mcuWidth - 1) / mcuWidth;
    r.mcuRows_ = (r.height_ + r.mcuHeight_ - 1) / r.mcuHeight_;
    // Rows until an interval and a row start together again: with 80 MCUs a row and an interval of
    // 120, 120 / 40 = 3 rows, or two intervals.
    r.rowStep_ = r.interval_ / std::gcd(r.interval_, r.mcusPerRow_);

    // Restart markers are the only markers inside the scan; a 0xff of data
    // is followed by a stuffed 0.
    for (std::size_t i = r.headerEnd_; i + 1 < size; ++i) {
        // memchr skips the data between markers many bytes at a time: the
        // scan runs on every frame a band is read from.
        const auto *mark = static_cast<const unsigned char *>(std::memchr(data + i, 0xff, size - 1 - i));
        if (!mark)
            break;
        i = static_cast<std::size_t>(mark - data);
        const unsigned char next = data[i + 1];
        if (next == 0 || next == 0xff)
            continue;
        if (!isRestart(next)) {
            r.scanEnd_ = i;
            break;
        }
        r.markers_.push_back(i);
        ++i;
    }
    // Interval n starts after marker n - 1, so one lost marker would shift every later band. 80 ×
    // 45 MCUs at 120 make 30 intervals, so 29 markers. A scanEnd_ still 0 means the data ran out
    // before a closing marker.
    const long long mcus = static_cast<long long>(r.mcusPerRow_) * r.mcuRows_;
    const long long intervals = (mcus + r.interval_ - 1) / r.interval_;
    if (r.scanEnd_ == 0 || static_cast<long long>(r.markers_.size()) != intervals - 1)
        return std::nullopt;
    return r;
}

std::vector<unsigned char> JpegRestarts::band(int first, int last) const
{
    const auto intervalAt = [&](int row) {
        return static_cast<std::size_t>(static_cast<long long>(row) * mcusPerRow_ / interval_);
    };
    const std::size_t a = intervalAt(first);
    // The picture's last interval may be short, and the division would round it away.
    const std::size_t b = last >= mcuRows_ ? markers_.size() + 1 : intervalAt(last);
    const std::size_t begin = a == 0 ? headerEnd_ : markers_[a - 1] + 2;
    const std::size_t end = b > markers_.size() ? scanEnd_ : markers_[b - 1];

    std::vector<unsigned char> out;
    out.reserve(headerEnd_ + (end - begin) + 2);
    out.insert(out.end(), data_, data_ + headerEnd_);
    // The last row of MCUs may reach below the picture; the band's height must not.
    const int rows = std::min(height_, last * mcuHeight_) - first * mcuHeight_;
    out[heightAt_] = static_cast<unsigned char>(rows >> 8);
    out[heightAt_ + 1] = static_cast<unsigned char>(rows & 0xff);
    out.insert(out.end(), data_ + begin, data_ + end);
    // A decoder expects the numbers to run from 0 to 7 and round again. For intervals 2 and 3 (a =
    // 2, b = 4) only marker 2 lies inside, and it becomes 0xd0.
    for (std::size_t m = a; m + 1 < b; ++m)
        out[headerEnd_ + (markers_[m] - begin) + 1] = static_cast<unsigned char>(0xd0 + ((m - a) & 7));
    out.push_back(0xff);
    out.push_back(endOfImage);
    return out;
}

} // namespace dunel::capture
