#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dunel::capture {

// A JPEG picture whose encoder set a restart interval (many cameras' MJPEG
// does): its entropy-coded data starts afresh at every restart marker, so a
// band of rows of MCUs that begins on one can be decoded on its own, without
// reading the data above it. Only for pictures that are sequential, in one
// scan, and complete (every restart marker found); anything else is left to
// the decoder that reads from the start.
class JpegRestarts {
public:
    // Nothing when the picture is not such a one or has no restart interval.
    // The data must outlive this object.
    static std::optional<JpegRestarts> find(const unsigned char *data, std::size_t size);

    int height() const { return height_; }
    // Pixel rows in one row of MCUs, and rows of MCUs in the picture.
    int mcuHeight() const { return mcuHeight_; }
    int mcuRows() const { return mcuRows_; }
    // Bands may start on every step-th row of MCUs: where a restart interval
    // and a row of MCUs begin together.
    int rowStep() const { return rowStep_; }

    // A complete JPEG of the rows of MCUs [first, last): the picture's own
    // headers with the height of the band, its share of the entropy-coded
    // data, the restart markers numbered from 0 again. first must be a
    // multiple of rowStep(), last too unless it is mcuRows().
    std::vector<unsigned char> band(int first, int last) const;

private:
    JpegRestarts() = default;

    const unsigned char *data_ = nullptr;
    std::size_t headerEnd_ = 0; // first byte of entropy-coded data
    std::size_t scanEnd_ = 0;   // the marker after it (EOI)
    std::size_t heightAt_ = 0;  // the frame header's height field
    std::vector<std::size_t> markers_; // where each restart marker starts
    int height_ = 0;
    int mcusPerRow_ = 0;
    int mcuHeight_ = 0;
    int mcuRows_ = 0;
    int interval_ = 0; // MCUs
    int rowStep_ = 0;
};

} // namespace dunel::capture
