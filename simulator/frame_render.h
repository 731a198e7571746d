#pragma once

#include "simulator/column_profile.h"
#include "simulator/exposure_controls.h"
#include "simulator/simulator_settings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dunel::simulator {

// The sensor's noise, in 8-bit levels of linear signal L (after the gain):
//   shot  variance L * gain / 40  (40 electrons per level at gain x1, so a
//                                  full scale of 10200 electrons)
//   read  standard deviation 0.5 * gain
// both Gaussian and scaled by CameraModel::noise.
inline constexpr double electronsPerLevel = 40;
inline constexpr double readNoiseLevels = 0.5;

// Draws BGRx frames (B, G, R, 255 per pixel) from a rendered profile, built
// once per change of profile, exposure or camera model. A pixel's linear
// signal is 255 * signalFactor * profile(column) times the share of the
// pixel the slit image covers; noise is added, the signal clipped to 0 to 255
// levels, put through the tone curve and rounded to 8 bits. Rows the slit
// image does not reach get read noise alone, taken at a random offset per
// row and frame from a pool drawn once. Frame n is the same for the same
// settings and seed.
class FrameRenderer {
public:
    FrameRenderer(const ColumnProfile &profile, const Optics &optics, const CameraModel &camera,
                  const ExposureControls &exposure, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    enum class Layout {
        Bgrx, // 4 bytes a pixel
        Yuy2, // 2 bytes a pixel, BT.601 limited range as libyuv's ARGBToYUY2
    };
    // Draws frame number frameIndex into rows of stride bytes (at least
    // 4 * width each for BGRx, 2 * width for YUY2).
    void render(std::uint64_t frameIndex, std::uint8_t *pixels, std::ptrdiff_t stride,
                Layout layout = Layout::Bgrx) const;
    // The same frame's pixels as JPEG's full-range YCbCr 4:2:0 planes
    // (libyuv's ARGBToJ420), for an encoder that then converts nothing.
    struct JpegPlanes {
        std::uint8_t *y, *u, *v;
        std::ptrdiff_t yStride, uvStride;
    };
    void renderJpegPlanes(std::uint64_t frameIndex, const JpegPlanes &planes) const;

private:
    std::uint8_t code(float level) const;
    bool isLit(int y) const;
    // An even pixel offset into a dark pool poolWidth wide, from state.
    std::size_t darkOffset(std::uint64_t &state, std::size_t poolWidth) const;
    // Row y of the slit image as BGRx, its noise drawn from random.
    void drawLitRow(int y, std::uint64_t &random, std::uint8_t *row) const;
    // The noise's standard deviation at a linear signal, in levels.
    float sigmaOf(float signal) const;

    int width_, height_;
    Optics optics_;
    float noise_;
    float gain_;
    std::uint32_t seed_;
    // Per column and channel (B, G, R): the full-coverage signal in levels.
    std::vector<float> levels_;
    // The same at full coverage: the noise's standard deviation.
    std::vector<float> sigmas_;
    float readVariance_ = 0;
    // Linear level in sixteenths to the 8-bit code.
    std::vector<std::uint8_t> codes_;
    // Pixels of read noise alone, BGRx and the same as YUY2.
    std::vector<std::uint8_t> darkPool_;
    std::vector<std::uint8_t> darkPoolYuy2_;
    // The pool as two rows in 4:2:0: luma of both, one row of each chroma.
    std::vector<std::uint8_t> darkPairY_, darkPairU_, darkPairV_;
    int firstLitRow_ = 0, lastLitRow_ = -1;
};

} // namespace dunel::simulator
