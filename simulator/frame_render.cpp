/*
 * Turns a column profile into noisy 8-bit frames, doing the costly work once in the constructor:
 * signal levels and noise spreads per column, the tone table, and a pool of dark pixels in three
 * formats. Drawing then walks the rows from the top, copying dark ones from the pool and computing
 * lit ones pixel by pixel. One random state, seeded from the camera's seed and the frame number,
 * passes through the rows in order, so a row's noise depends on the rows before it. Drawing only
 * reads the members, so a frame does not depend on which frames were drawn earlier.
 */
#include "simulator/frame_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <libyuv/convert_from_argb.h>

namespace dunel::simulator {
namespace {

constexpr int levelSteps = 16;
// The index of full scale, 255 * 16 = 4080, so codes_ holds 4081 entries.
constexpr int largestIndex = 255 * levelSteps;
constexpr std::size_t darkPoolPixels = 1 << 16;
constexpr std::size_t darkPairPixels = darkPoolPixels / 2;
// Few enough to stay in the first-level cache.
constexpr std::size_t normalCount = 1 << 12;
// Keeps the top 12 bits of a 64-bit draw, an index from 0 to 4095; it must change together with
// normalCount.
constexpr int normalShift = 64 - 12;

// Steps the state and scrambles it, so that nearly equal inputs, such as neighbouring frame
// numbers, give unrelated outputs.
std::uint64_t splitMix(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The state must not be zero: shifts and XORs would keep it there for good, and each draw would be
// 0.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        // xorshift64*: fast, and plenty for noise.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
};

// The stream number keeps the draws for the dark pool (frame 0, stream 1) apart from those for a
// frame (index + 1, stream 2).
Random randomFor(std::uint32_t seed, std::uint64_t frame, std::uint64_t stream)
{
    std::uint64_t s = (std::uint64_t(seed) << 32) ^ (frame * 0xD1B54A32D192ED03ull) ^ (stream << 1);
    std::uint64_t state = splitMix(s);
    return {state ? state : 1};
}

// Standard normal deviates, drawn once by Box-Muller from a fixed stream.
const std::array<float, normalCount> &normals()
{
    // Built at the first call and shared by all renderers; the camera's seed only changes which
    // entries are picked.
    static const auto table = [] {
        std::array<float, normalCount> t{};
        std::uint64_t s = 12345;
        for (std::size_t i = 0; i < t.size(); i += 2) {
            // The + 1 keeps u1 above zero, where the logarithm would be infinite.
            const double u1 = (double(splitMix(s) >> 11) + 1) / 9007199254740993.0;
            const double u2 = double(splitMix(s) >> 11) / 9007199254740992.0;
            const double r = std::sqrt(-2 * std::log(u1));
            t[i] = static_cast<float>(r * std::cos(2 * M_PI * u2));
            t[i + 1] = static_cast<float>(r * std::sin(2 * M_PI * u2));
        }
        return t;
    }();
    return table;
}

} // namespace

FrameRenderer::FrameRenderer(const ColumnProfile &profile, const Optics &optics, const CameraModel &camera,
                             const ExposureControls &exposure, int height)
    : width_(profile.width())
    , height_(height)
    , optics_(optics)
    , noise_(static_cast<float>(camera.noise))
    , gain_(static_cast<float>(exposure.gainFactor()))
    , seed_(camera.seed)
{
    // At factor 1 a profile value of 0.5 becomes 127.5 levels. Levels above 255 are kept here,
    // because clipping comes after the noise.
    const double scale = 255 * exposure.signalFactor();
    levels_.resize(static_cast<std::size_t>(width_) * 3);
    for (int x = 0; x < width_; ++x) {
        const auto i = static_cast<std::size_t>(x);
        levels_[3 * i] = static_cast<float>(scale * profile.blue[i]);
        levels_[3 * i + 1] = static_cast<float>(scale * profile.green[i]);
        levels_[3 * i + 2] = static_cast<float>(scale * profile.red[i]);
    }
    // Has to be filled before the dark pool, whose pixels already go through code().
    codes_.resize(largestIndex + 1);
    for (int i = 0; i <= largestIndex; ++i)
        codes_[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::lround(255 * camera.tone(double(i) / largestIndex)));

    darkPool_.resize(4 * darkPoolPixels);
    Random random = randomFor(seed_, 0, 1);
    // The same spread as sigmaOf(0), so copied dark rows match the uncovered pixels of a lit row.
    const float readSigma = noise_ * static_cast<float>(readNoiseLevels) * gain_;
    const auto &z = normals();
    for (std::size_t p = 0; p < darkPoolPixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c)
            darkPool_[4 * p + c] = code(readSigma * z[random.next() >> normalShift]);
        darkPool_[4 * p + 3] = 255;
    }

    const float readNoise = static_cast<float>(readNoiseLevels) * gain_;
    // sigmaOf() reads this, so it must be set before sigmas_ is worked out.
    readVariance_ = readNoise * readNoise;
    sigmas_.resize(levels_.size());
    for (std::size_t i = 0; i < levels_.size(); ++i)
        sigmas_[i] = sigmaOf(levels_[i]);

    darkPoolYuy2_.resize(2 * darkPoolPixels);
    // With a single row the strides of 0 are never stepped by. libyuv's ARGB lies in memory as B,
    // G, R, A, the order the pool has.
    libyuv::ARGBToYUY2(darkPool_.data(), 0, darkPoolYuy2_.data(), 0, static_cast<int>(darkPoolPixels), 1);
    // The same pool as two rows for 4:2:0.
    darkPairY_.resize(2 * darkPairPixels);
    darkPairU_.resize(darkPairPixels / 2);
    darkPairV_.resize(darkPairPixels / 2);
    libyuv::ARGBToJ420(darkPool_.data(), static_cast<int>(4 * darkPairPixels), darkPairY_.data(),
                       static_cast<int>(darkPairPixels), darkPairU_.data(), static_cast<int>(darkPairPixels / 2),
                       darkPairV_.data(), static_cast<int>(darkPairPixels / 2), static_cast<int>(darkPairPixels), 2);

    // Rows any part of the slit image reaches.
    const double centreFirst = optics.row, centreLast = optics.row + optics.tilt * std::max(0, width_ - 1);
    const double top = std::min(centreFirst, centreLast) - optics.height / 2;
    const double bottom = std::max(centreFirst, centreLast) + optics.height / 2;
    // Row y spans y - 0.5 to y + 0.5. With row 240, height 100 and no tilt the image runs from 190
    // to 290, so rows 190 and 290 are each half covered and count as lit. An image wholly outside
    // the frame leaves the first row above the last, and no row is lit.
    firstLitRow_ = std::max(0, static_cast<int>(std::floor(top + 0.5)));
    lastLitRow_ = std::min(height_ - 1, static_cast<int>(std::ceil(bottom - 0.5)));
}

bool FrameRenderer::isLit(int y) const
{
    return y >= firstLitRow_ && y <= lastLitRow_;
}

// Level 10.1 gives 161.6 + 0.5, so index 162, the entry for level 10.125.
std::uint8_t FrameRenderer::code(float level) const
{
    // Truncating a non-negative value plus a half rounds it; anything below
    // zero clips to the first entry.
    const int i = static_cast<int>(level * levelSteps + 0.5f);
    return codes_[static_cast<std::size_t>(std::clamp(i, 0, largestIndex))];
}

std::size_t FrameRenderer::darkOffset(std::uint64_t &state, std::size_t poolWidth) const
{
    Random random{state};
    // Needs width_ below poolWidth. For width 640 in a pool of 65536 the offset is at most 64895,
    // which leaves a whole row to copy behind it.
    const std::size_t offset = (random.next() >> 32) % (poolWidth - static_cast<std::size_t>(width_));
    state = random.state;
    // Even, so YUY2's and 4:2:0's pixel pairs stay whole.
    return offset & ~std::size_t{1};
}

void FrameRenderer::drawLitRow(int y, std::uint64_t &random, std::uint8_t *row) const
{
    const float *normal = normals().data();
    // Locals, not members: the pixels are written as bytes, which may alias
    // anything, so members would be read again after every store.
    std::uint64_t state = random;
    const double half = optics_.height / 2;
    const bool noisy = noise_ > 0;
    const float *levels = levels_.data();
    const float *sigmas = sigmas_.data();
    const std::uint8_t *codes = codes_.data();
    const auto toCode = [codes](float level) {
        // Truncating a non-negative value plus a half rounds it; anything
        // below zero clips to the first entry.
        const int i = static_cast<int>(level * levelSteps + 0.5f);
        return codes[std::clamp(i, 0, largestIndex)];
    };
    // The overlap of pixel and slit image, in rows. It comes out negative where they do not meet,
    // which the clamp turns into 0.
    const auto shareAt = [&](int x) {
        const double centre = optics_.row + optics_.tilt * x;
        const double covered = std::min(y + 0.5, centre + half) - std::max(y - 0.5, centre - half);
        return static_cast<float>(std::clamp(covered, 0.0, 1.0));
    };
    const bool level = optics_.tilt == 0;
    const float rowShare = shareAt(0);
    for (int x = 0; x < width_; ++x) {
        const float share = level ? rowShare : shareAt(x);
        const auto i = 3 * static_cast<std::size_t>(x);
        std::uint8_t *pixel = row + 4 * x;
        for (std::size_t c = 0; c < 3; ++c) {
            float value = levels[i + c] * share;
            if (noisy) {
                // Most pixels lie wholly inside the slit image, where the
                // spread is the one worked out beforehand.
                const float sigma = share == 1.0f ? sigmas[i + c] : sigmaOf(value);
                // The same steps as Random::next(), on the local copy of the state.
                state ^= state >> 12;
                state ^= state << 25;
                state ^= state >> 27;
                value += sigma * normal[(state * 0x2545F4914F6CDD1Dull) >> normalShift];
            }
            pixel[c] = toCode(value);
        }
        pixel[3] = 255;
    }
    // Without handing the advanced state back, the next row would repeat this row's noise.
    random = state;
}

void FrameRenderer::render(std::uint64_t frameIndex, std::uint8_t *pixels, std::ptrdiff_t stride, Layout layout) const
{
    const bool yuy2 = layout == Layout::Yuy2;
    const auto rowBytes = static_cast<std::size_t>(width_) * (yuy2 ? 2 : 4);
    const std::uint8_t *darkPool = yuy2 ? darkPoolYuy2_.data() : darkPool_.data();
    // A lit row is drawn as BGRx first, then converted.
    std::vector<std::uint8_t> litRow(yuy2 ? static_cast<std::size_t>(width_) * 4 : 0);
    std::uint64_t state = randomFor(seed_, frameIndex + 1, 2).state;
    for (int y = 0; y < height_; ++y) {
        std::uint8_t *out = pixels + y * stride;
        if (!isLit(y)) {
            std::memcpy(out, darkPool + (yuy2 ? 2 : 4) * darkOffset(state, darkPoolPixels), rowBytes);
            continue;
        }
        drawLitRow(y, state, yuy2 ? litRow.data() : out);
        if (yuy2)
            libyuv::ARGBToYUY2(litRow.data(), 0, out, 0, width_, 1);
    }
}

void FrameRenderer::renderJpegPlanes(std::uint64_t frameIndex, const JpegPlanes &planes) const
{
    const auto w = static_cast<std::size_t>(width_);
    const std::size_t chroma = (w + 1) / 2;
    // A pair of rows with a lit one is drawn as BGRx, then converted.
    std::vector<std::uint8_t> pair(8 * w);
    std::uint64_t state = randomFor(seed_, frameIndex + 1, 2).state;
    for (int y = 0; y < height_; y += 2) {
        // An odd height leaves a last pair of one row, which still fills a chroma row of its own.
        const int rows = std::min(2, height_ - y);
        std::uint8_t *luma = planes.y + y * planes.yStride;
        std::uint8_t *u = planes.u + (y / 2) * planes.uvStride, *v = planes.v + (y / 2) * planes.uvStride;
        if (!isLit(y) && (rows == 1 || !isLit(y + 1))) {
            // One offset serves both rows and the chroma, since the pool's chroma was computed
            // from exactly these pairs of pixels.
            const std::size_t offset = darkOffset(state, darkPairPixels);
            std::memcpy(luma, darkPairY_.data() + offset, w);
            if (rows == 2)
                std::memcpy(luma + planes.yStride, darkPairY_.data() + darkPairPixels + offset, w);
            std::memcpy(u, darkPairU_.data() + offset / 2, chroma);
            std::memcpy(v, darkPairV_.data() + offset / 2, chroma);
            continue;
        }
        // A dark row beside a lit one is copied as BGRx, because the chroma they share has to come
        // from the pixels of both.
        for (int r = 0; r < rows; ++r) {
            std::uint8_t *row = pair.data() + 4 * w * static_cast<std::size_t>(r);
            if (isLit(y + r))
                drawLitRow(y + r, state, row);
            else
                std::memcpy(row, darkPool_.data() + 4 * darkOffset(state, darkPoolPixels), 4 * w);
        }
        libyuv::ARGBToJ420(pair.data(), static_cast<int>(4 * w), luma, static_cast<int>(planes.yStride), u,
                           static_cast<int>(planes.uvStride), v, static_cast<int>(planes.uvStride), width_, rows);
    }
}

// With noise and gain at 1, level 127.5 gives sqrt(127.5 / 40 + 0.25), about 1.85 levels.
float FrameRenderer::sigmaOf(float signal) const
{
    return noise_ * std::sqrt(signal * gain_ / static_cast<float>(electronsPerLevel) + readVariance_);
}

} // namespace dunel::simulator
