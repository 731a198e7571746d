// The simulated spectrometer's model, without GStreamer: where lines fall,
// how exposure, clipping, the tone curve and the noise behave, and which
// settings are refused.
#include "simulator/column_profile.h"
#include "simulator/frame_render.h"
#include "simulator/simulator_settings.h"

#include <gtest/gtest.h>
#include <libyuv/convert_from_argb.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace dunel::simulator;

namespace {

// Pixels are packed four bytes each with no padding between rows, so two frames can be compared by
// their whole buffers. at() does not check its arguments; callers must stay inside the frame.
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgrx;
    // channel 0 blue, 1 green, 2 red
    int at(int x, int y, int channel) const { return bgrx[static_cast<std::size_t>((y * width + x) * 4 + channel)]; }
};

// Runs the whole model once: text to settings, settings to a profile with one colour per column,
// profile to pixels. Everything is built anew on each call, so nothing carries over between
// frames, and index alone tells apart two frames of the same settings. A SettingsError from the
// parser passes through to the test.
Frame draw(const QString &source, ExposureControls exposure = {}, int width = 640, int height = 480,
           std::uint64_t index = 0)
{
    const SimulatorSettings s = parseSimulatorSettings(source);
    const FrameRenderer renderer(renderProfile(s.lamp, s.optics, width), s.optics, s.camera, exposure, height);
    Frame frame{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4))};
    renderer.render(index, frame.bgrx.data(), width * 4);
    return frame;
}

// Where the wavelength falls, found by bisection on the dispersion itself
// rather than by the renderer's own inverse.
double expectedColumn(double start, double step, double quad, double nm)
{
    double lo = 0, hi = widestFrame;
    // The sign makes f rise with x whichever way the dispersion runs, so a negative value always
    // means the line lies further right.
    const auto f = [&](double x) { return (start + step * x + quad * x * x - nm) * (step > 0 ? 1 : -1); };
    // The root stays between lo and hi while the interval halves; 200 halvings go past what a
    // double can resolve. With start 380 and step 0.625, 404.6563 nm ends at 24.6563 / 0.625 =
    // 39.45.
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (f(mid) < 0 ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The sub-column centre of the peak nearest guess: a Gaussian through the
// maximum and its neighbours (a parabola through their logarithms).
double peakNear(const Frame &frame, int row, int channel, double guess)
{
    // guess must round to a column with a neighbour on each side, since best starts there and is
    // read at best - 1 and best + 1.
    const int g = static_cast<int>(std::lround(guess));
    int best = g;
    // The search stays within three columns of the guess so that another line is not taken for
    // this one, and off the outermost columns so that both neighbours exist.
    for (int x = std::max(1, g - 3); x <= std::min(frame.width - 2, g + 3); ++x)
        if (frame.at(x, row, channel) > frame.at(best, row, channel))
            best = x;
    // A level of 0 has no finite logarithm, so it counts as 1.
    const double a = std::log(std::max(1, frame.at(best - 1, row, channel)));
    const double b = std::log(std::max(1, frame.at(best, row, channel)));
    const double c = std::log(std::max(1, frame.at(best + 1, row, channel)));
    // Equal neighbours give no shift; otherwise the centre moves towards the higher one. Levels
    // 50, 100 and 70 give 0.5 * (-0.336) / (-1.050), or 0.16 of a column to the right. The three
    // levels must not all be equal, as the divisor would then be 0.
    return best + 0.5 * (a - c) / (a - 2 * b + c);
}

} // namespace

TEST(SimulatedSpectrometer, LinesLieWhereTheDispersionPutsThem)
{
    struct Case {
        double start, step, quad;
    };
    // Each dispersion is monotonic over the frame, so a wavelength falls on one column only, which
    // the bisection relies on. Where the quadratic term is used it has the sign of the step and
    // steepens the slope.
    const Case cases[] = {
        {380, 0.625, 0},       // the default, blue on the left
        {780, -0.625, 0},      // the other way round
        {360, 0.5, 0.0001},    // with a quadratic term
        {700, -0.5, -0.0001},  // reversed and curved
    };
    for (const auto &c : cases) {
        // A linear tone curve keeps the peak's shape for the logarithmic fit, and a width of 3
        // spreads the line over enough columns to place it between them.
        const QString source = QStringLiteral("hg,start=%1,step=%2,quad=%3,fwhm=3,noise=0,gamma=linear")
                                   .arg(c.start)
                                   .arg(c.step)
                                   .arg(c.quad);
        const Frame frame = draw(source);
        for (const double nm : {404.6563, 435.8328, 546.0735}) {
            const double expected = expectedColumn(c.start, c.step, c.quad, nm);
            // Lines close to the edge would lose part of their peak, so the cases must keep them
            // at least five columns inside.
            ASSERT_GT(expected, 5);
            ASSERT_LT(expected, frame.width - 5);
            // Hg 404.66 shows best in blue, 546.07 in green.
            const int channel = nm < 500 ? 0 : 1;
            EXPECT_NEAR(peakNear(frame, 120, channel, expected), expected, 0.1)
                << source.toStdString() << " at " << nm << " nm";
        }
    }
}

TEST(SimulatedSpectrometer, LinearSignalFollowsExposureAndClipsAt255)
{
    const QString source = QStringLiteral("d65,noise=0,gamma=linear,stray=0");
    // The controls count in hundredths of the default, so these stand for factors of 1, 2 and 20.
    ExposureControls single, twice, far;
    twice.exposure = 200;
    far.exposure = 2000;
    const Frame a = draw(source, single), b = draw(source, twice), c = draw(source, far);
    int compared = 0, clipped = 0;
    for (int x = 0; x < a.width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
            const int one = a.at(x, 120, ch), two = b.at(x, 120, ch);
            // Clipped values no longer follow the exposure and are left out; very low ones say
            // little beside their rounding.
            if (one >= 5 && two < 255) {
                // Each is rounded once: twice the first within the two roundings.
                EXPECT_NEAR(two, 2 * one, 1.5) << "column " << x << " channel " << ch;
                ++compared;
            }
            // A level of 14 stands for a signal of at least 13.5, and 20 times that is 270, above
            // full scale. At 13 it could be 12.5 * 20 = 250, which need not clip.
            if (one >= 14) {
                EXPECT_EQ(c.at(x, 120, ch), 255) << "column " << x << " channel " << ch;
                ++clipped;
            }
        }
    }
    // Without these counts the test would pass even if the conditions above skipped nearly every
    // sample; there are 640 * 3 = 1920 in all.
    EXPECT_GT(compared, 500);
    EXPECT_GT(clipped, 500);
    // At exposure factor 1 the brightest value is half of full scale.
    int brightest = 0;
    for (int x = 0; x < a.width; ++x)
        for (int ch = 0; ch < 3; ++ch)
            brightest = std::max(brightest, a.at(x, 120, ch));
    EXPECT_NEAR(brightest, 255 * profilePeak, 1);
    // Gain multiplies like exposure.
    ExposureControls gained;
    // Gain 200 at the default exposure must give the same bytes as exposure 200 at the default
    // gain.
    gained.gain = 200;
    EXPECT_EQ(draw(source, gained).bgrx, b.bgrx);
}

TEST(SimulatedSpectrometer, ToneCurveIsAppliedAsConfigured)
{
    // The frame with the linear curve is the reference: each toned frame is predicted from its
    // levels, not from the renderer's own curve.
    const Frame linear = draw(QStringLiteral("a,noise=0,gamma=linear"));
    struct Case {
        const char *gamma;
        double (*curve)(double);
    };
    const Case cases[] = {
        {"srgb", [](double s) { return s <= 0.0031308 ? 12.92 * s : 1.055 * std::pow(s, 1 / 2.4) - 0.055; }},
        {"2.2", [](double s) { return std::pow(s, 1 / 2.2); }},
        {"1", [](double s) { return s; }},
    };
    for (const auto &c : cases) {
        const Frame toned = draw(QStringLiteral("a,noise=0,gamma=%1").arg(QLatin1String(c.gamma)));
        for (int x = 0; x < linear.width; x += 7) {
            for (int ch = 0; ch < 3; ++ch) {
                const int lin = linear.at(x, 120, ch);
                // The limit also keeps lin - 0.5 positive; at level 0 the power of a negative
                // number would be NaN, and both comparisons would fail.
                if (lin < 20)
                    continue; // where the curve is steep, the linear code's rounding says too little
                // The linear code is the signal within half a level.
                const double low = 255 * c.curve((lin - 0.5) / 255), high = 255 * c.curve((lin + 0.5) / 255);
                // With exponent 1 / 2.2, level 128 stands for a signal of 127.5 to 128.5, which
                // the curve takes to 186.08 and 186.75, so 186 and 187 are accepted.
                EXPECT_GE(toned.at(x, 120, ch), std::floor(low)) << c.gamma << " column " << x;
                EXPECT_LE(toned.at(x, 120, ch), std::ceil(high)) << c.gamma << " column " << x;
            }
        }
    }
}

// The noise must depend on the seed and the frame index alone: repeating both gives equal bytes,
// while changing either one gives a different frame.
TEST(SimulatedSpectrometer, SameSeedGivesTheSameFrames)
{
    const QString source = QStringLiteral("cfl,seed=7");
    EXPECT_EQ(draw(source, {}, 640, 480, 3).bgrx, draw(source, {}, 640, 480, 3).bgrx);
    EXPECT_NE(draw(source, {}, 640, 480, 3).bgrx, draw(source, {}, 640, 480, 4).bgrx);
    EXPECT_NE(draw(source, {}, 640, 480, 3).bgrx, draw(QStringLiteral("cfl,seed=8"), {}, 640, 480, 3).bgrx);
}

TEST(SimulatedSpectrometer, NoiseHasTheDocumentedSpread)
{
    // A flat continuum at about 100 levels: shot variance 100 / 40 plus read
    // variance 0.25, so a standard deviation of about 1.66 levels.
    const QString noiseless = QStringLiteral("blackbody:6500,noise=0,gamma=linear,height=200,row=240");
    const QString noisy = QStringLiteral("blackbody:6500,noise=1,gamma=linear,height=200,row=240");
    // The profile gives the signal before noise and rounding, which is a better truth than the
    // level of a rendered pixel.
    const SimulatorSettings s = parseSimulatorSettings(noiseless);
    const ColumnProfile profile = renderProfile(s.lamp, s.optics, 640);
    // Takes the first column whose green signal lies between 97 and 103 levels; column stays -1 if
    // there is none, and the test stops before using it as an index.
    int column = -1;
    for (int x = 0; x < profile.width() && column < 0; ++x)
        if (std::abs(255 * profile.green[static_cast<std::size_t>(x)] - 100) <= 3)
            column = x;
    ASSERT_GE(column, 0);
    const double truth = 255 * profile.green[static_cast<std::size_t>(column)];
    double sum = 0, squares = 0;
    int n = 0;
    for (std::uint64_t frame = 0; frame < 20; ++frame) {
        const Frame f = draw(noisy, {}, 640, 480, frame);
        // A slit image 200 rows high around row 240 spans rows 140 to 340, so these 160 rows keep
        // 20 rows clear of its edges. Over 20 frames that makes 3200 samples.
        for (int y = 160; y < 320; ++y) {
            const double v = f.at(column, y, 1) - truth;
            sum += v;
            squares += v * v;
            ++n;
        }
    }
    // The deviations are taken from the truth, so their mean shows any bias. With a spread of 1.7
    // levels over 3200 samples the mean itself wanders by about 0.03, well within the 0.15
    // allowed.
    const double mean = sum / n, sd = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, 0, 0.15);
    // Quantisation adds 1/12 of a level squared.
    EXPECT_NEAR(sd, std::sqrt(truth / electronsPerLevel + readNoiseLevels * readNoiseLevels + 1.0 / 12), 0.12);
    // Outside the slit image only read noise: mostly 0, now and then 1.
    const Frame f = draw(noisy);
    // Row 10 lies far above the slit image, whose top is at row 140. A level of 3 would take five
    // standard deviations of the read noise, which is half a level.
    int dark = 0, above = 0;
    for (int x = 0; x < f.width; ++x) {
        dark += f.at(x, 10, 1) == 0;
        above += f.at(x, 10, 1) > 2;
    }
    EXPECT_GT(dark, f.width / 2);
    EXPECT_EQ(above, 0);
}

TEST(SimulatedSpectrometer, SlitImageSitsOnItsRowsAndFollowsTheTilt)
{
    // A height of 10 around row 200 spans rows 195 to 205. The rows checked lie one to either side
    // of each edge, so the share of light on the edge rows themselves is left open.
    const Frame level = draw(QStringLiteral("d65,noise=0,row=200,height=10"));
    const int x = 320;
    EXPECT_EQ(level.at(x, 194, 1), 0);
    EXPECT_GT(level.at(x, 196, 1), 50);
    EXPECT_GT(level.at(x, 204, 1), 50);
    EXPECT_EQ(level.at(x, 206, 1), 0);
    const Frame tilted = draw(QStringLiteral("d65,noise=0,row=100,height=10,tilt=0.25"));
    // Centre at column 320: 100 + 80 rows.
    EXPECT_EQ(tilted.at(x, 180, 1), level.at(x, 200, 1));
    // The tilted image spans rows 175 to 185 in this column, so these are the first rows outside
    // it.
    EXPECT_EQ(tilted.at(x, 174, 1), 0);
    EXPECT_EQ(tilted.at(x, 186, 1), 0);
}

TEST(SimulatedSpectrometer, SettingsThatCannotBeUsedAreRefusedInOneLine)
{
    // said is only a fragment of the message, so the wording around it can change without breaking
    // the case.
    struct Case {
        const char *text;
        const char *said;
    };
    // The range cases lie just or well past a limit, such as a seed of 2 to the power 32. The quad
    // cases are refused because the slope step + 2 * quad * x reaches 0: with the default step of
    // 0.625 at column 312.5, and with step -1 and quad 0.0003 at column 1667. The second lies
    // outside a 640 column frame, so the check covers wider frames than the one drawn here.
    const Case cases[] = {
        {"", "needs a lamp"},
        {"sodium", "unknown lamp 'sodium'"},
        {"f13", "unknown lamp 'f13'"},
        {"hg+xenon", "unknown lamp 'xenon'"},
        {"blackbody:500", "blackbody takes 1000 to 25000 K"},
        {"blackbody:hot", "blackbody takes"},
        {"laser:2000", "laser takes 300 to 1100 nm"},
        {"hg*0", "a factor after * takes 1e-6 to 1e6"},
        {"laser:500*much", "a factor after *"},
        {"a*1e7", "a factor after *"},
        {"hg,colour=red", "unknown key 'colour'"},
        {"hg,step=0", "step=0"},
        {"hg,step=20", "step=20 is outside -10 to 10"},
        {"hg,step=abc", "is not a number"},
        {"hg,step=inf", "is not a number"},
        {"hg,step=1e400", "is not a number"},
        {"hg,quad=-0.001", "turns the dispersion back"},
        {"hg,step=-1,quad=0.0003", "turns the dispersion back"},
        {"hg,row=-1", "row=-1 is outside 0 to 1079"},
        {"hg,height=0", "height=0 is outside 1 to 1080"},
        {"hg,fwhm=51", "fwhm=51 is outside"},
        {"hg,stray=2", "stray=2 is outside"},
        {"hg,gamma=dark", "gamma='dark' is not linear, srgb or a number"},
        {"hg,gamma=9", "gamma='9'"},
        {"hg,noise=-1", "noise=-1 is outside"},
        {"hg,seed=1.5", "seed=1.5 is not a whole number"},
        {"hg,seed=4294967296", "outside 0 to 4294967295"},
        {"hg,row", "'row' is not KEY=VALUE"},
        {"hg,row=1,row=2", "row is given twice"},
    };
    for (const auto &c : cases) {
        // Only SettingsError counts as a refusal; an exception of another type is not caught here
        // and fails the test.
        try {
            parseSimulatorSettings(QString::fromLatin1(c.text));
            ADD_FAILURE() << c.text << " was taken";
        } catch (const SettingsError &error) {
            const std::string said = error.what();
            EXPECT_NE(said.find(c.said), std::string::npos) << c.text << ": " << said;
            EXPECT_EQ(said.find('\n'), std::string::npos) << said;
        }
    }
    // And what is taken, as given.
    const SimulatorSettings s = parseSimulatorSettings(
        QStringLiteral("A+Hg,start=400,step=-0.5,quad=0.00001,row=300,height=12,tilt=-0.01,fwhm=0,stray=0,"
                       "gamma=2.4,noise=0.5,seed=9"));
    // Lamp names are taken in either case and stored in lower case.
    EXPECT_EQ(s.lampName, QStringLiteral("a+hg"));
    // The two parts of the sum land in one spectrum: a brings the single continuum, hg the lines.
    EXPECT_EQ(s.lamp.continua.size(), 1u);
    EXPECT_FALSE(s.lamp.lines.empty());
    EXPECT_DOUBLE_EQ(s.optics.start, 400);
    EXPECT_DOUBLE_EQ(s.optics.step, -0.5);
    EXPECT_DOUBLE_EQ(s.optics.quad, 0.00001);
    EXPECT_DOUBLE_EQ(s.optics.row, 300);
    EXPECT_DOUBLE_EQ(s.optics.height, 12);
    EXPECT_DOUBLE_EQ(s.optics.tilt, -0.01);
    // Zero is a valid setting for fwhm and stray, and must be kept rather than replaced by a
    // default.
    EXPECT_DOUBLE_EQ(s.optics.fwhm, 0);
    EXPECT_DOUBLE_EQ(s.optics.stray, 0);
    // A number for gamma selects the power curve and becomes its exponent, read back as written
    // and not as its reciprocal.
    EXPECT_EQ(s.camera.tone.kind, ToneCurve::Kind::Power);
    EXPECT_DOUBLE_EQ(s.camera.tone.exponent, 2.4);
    EXPECT_DOUBLE_EQ(s.camera.noise, 0.5);
    EXPECT_EQ(s.camera.seed, 9u);
}

// A factor scales its part of a sum, lines and continua alike, so a weak
// line can sit beside a strong one at a known ratio.
TEST(SimulatedSpectrometer, AFactorScalesItsPartOfTheSum)
{
    // The factor binds to the part it follows, so the first line keeps its power of 1, and the
    // lines stay in the order of the sum.
    const LampSpectrum pair = lampFromName(QStringLiteral("laser:500+laser:600*0.001"));
    ASSERT_EQ(pair.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(pair.lines[0].power, 1);
    EXPECT_DOUBLE_EQ(pair.lines[1].power, 0.001);
    // The factor may also be written without a leading zero.
    const LampSpectrum a = lampFromName(QStringLiteral("a")), half = lampFromName(QStringLiteral("a*.5"));
    EXPECT_DOUBLE_EQ(half.continuum(560), a.continuum(560) / 2);
}

TEST(SimulatedSpectrometer, EveryLampRendersSomethingWithinTheDefaultView)
{
    for (const char *lamp : {"a", "d50", "d65", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11",
                             "f12", "blackbody:2700", "hg", "ne", "ar", "hgar", "cfl", "laser:532", "a+hg"}) {
        const SimulatorSettings s = parseSimulatorSettings(QString::fromLatin1(lamp));
        const ColumnProfile p = renderProfile(s.lamp, s.optics, 640);
        // Starting from 0 makes a lamp that renders nothing fail the comparison below.
        float most = 0;
        for (int x = 0; x < p.width(); ++x)
            most = std::max({most, p.red[x], p.green[x], p.blue[x]});
        // The brightest value over all columns and channels is the same for each of these lamps,
        // so renderProfile must scale to it whatever the lamp's own power; the exposure test
        // counts on that level.
        EXPECT_FLOAT_EQ(most, static_cast<float>(profilePeak)) << lamp;
    }
    // With the lamp off the sensor sees nothing, stray light included: a
    // dark frame holds the noise alone.
    const ColumnProfile dark = renderProfile(lampFromName(QStringLiteral("off")), Optics{}, 640);
    for (int x = 0; x < dark.width(); ++x)
        ASSERT_EQ(dark.red[x] + dark.green[x] + dark.blue[x], 0.0f) << x;
}

TEST(SimulatedSpectrometer, YuvLayoutsAreTheBgrxFrameConverted)
{
    // Noiseless, so the layouts' different draws of the noise do not matter;
    // an odd height and a tilt put lit and dark rows in one 4:2:0 pair.
    const SimulatorSettings s = parseSimulatorSettings(QStringLiteral("cfl,noise=0,tilt=0.05,row=17,height=9"));
    // Over 320 columns the tilt moves the slit image down by 16 rows, from row 17 to row 33, so it
    // stays well inside the 101 rows.
    const int w = 320, h = 101;
    const FrameRenderer renderer(renderProfile(s.lamp, s.optics, w), s.optics, s.camera, {}, h);
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(w * h * 4));
    renderer.render(5, bgrx.data(), w * 4);

    // YUY2 takes two bytes per pixel, as two neighbouring pixels share their colour values.
    std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(w * h * 2)), expected(yuy2.size());
    renderer.render(5, yuy2.data(), w * 2, FrameRenderer::Layout::Yuy2);
    // What libyuv calls ARGB lies in memory as blue, green, red, alpha, which is the order of the
    // rendered frame, so no bytes need swapping first.
    libyuv::ARGBToYUY2(bgrx.data(), w * 4, expected.data(), w * 2, w, h);
    EXPECT_EQ(yuy2, expected);

    // Halves are rounded up: 101 rows give 51 chroma rows, the last of which covers a single row
    // of the picture.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // One buffer holds all three planes end to end, 32320 bytes of luma and twice 8160 of chroma,
    // so a single comparison covers them.
    std::vector<std::uint8_t> planes(static_cast<std::size_t>(w * h + 2 * cw * ch)), converted(planes.size());
    renderer.renderJpegPlanes(5, {planes.data(), planes.data() + w * h, planes.data() + w * h + cw * ch, w, cw});
    // J420 is the full-range form that JPEG uses; the limited-range I420 conversion would give
    // other levels. The planes must match byte for byte, rounding included.
    libyuv::ARGBToJ420(bgrx.data(), w * 4, converted.data(), w, converted.data() + w * h, cw,
                       converted.data() + w * h + cw * ch, cw, w, h);
    EXPECT_EQ(planes, converted);
}
