// The radiometric chain against the simulated spectrometer, whose light and
// camera are known exactly: a spectrum measured through calibration, tone
// curve, dark and response must be the lamp's own; a bracket must recover a
// line ratio no single exposure holds; a sweep must recover the tone curve.
#include "simulated_spectrometer.h"

#include "measure/calibration.h"
#include "measure/peaks.h"
#include "radiometry/hdr_merge.h"
#include "radiometry/lamp_spectrum.h"
#include "radiometry/measured_tone_curve.h"
#include "radiometry/radiometric_chain.h"
#include "simulator/tone_curve.h"
#include "spectrum/colord_data.h"
#include "spectrum/planck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace dunel;
using namespace dunel::radiometry;
using radiometry::simulated::SimulatedSpectrometer;
using radiometry::simulated::frameWidth;

namespace {

constexpr int frames = 16;

// A wavelength calibration as a user makes it: the Hg lamp's peaks, each
// matched to its line by where the dispersion roughly puts it, fitted.
std::vector<double> calibratedAxis(const std::string &keys, const ToneCurve &curve)
{
    const SimulatedSpectrometer hg(QString::fromStdString("hg," + keys));
    const measure::Profile profile = hg.averagedLinear(100, 4, curve);
    measure::PeakSettings settings;
    settings.minProminence = 0.01;
    settings.minDistance = 2;
    const auto peaks = measure::findPeaks(profile, settings);
    std::vector<measure::CalibrationPoint> points;
    for (const double line : {404.6563, 435.8328, 546.0735, 579.0663}) {
        const double guess = *simulator::columnOf(hg.settings().optics, line);
        const measure::Peak *nearest = nullptr;
        for (const auto &p : peaks)
            if (std::abs(p.position - guess) < 2 && (!nearest || std::abs(p.position - guess) < std::abs(nearest->position - guess)))
                nearest = &p;
        EXPECT_NE(nearest, nullptr) << line;
        if (nearest)
            points.push_back({nearest->position, line});
    }
    const auto fit = measure::fitCalibration(points, 1);
    EXPECT_TRUE(fit.calibration) << fit.error.toStdString();
    std::vector<double> axis;
    for (int x = 0; x < frameWidth; ++x)
        axis.push_back(fit.calibration ? fit.calibration->wavelengthAt(x) : 380 + x);
    return axis;
}

// The dark (lamp off) and the lamp's frames through the chain: linear,
// averaged, dark taken off, response divided out when there is one.
ChainResult measured(const std::string &lamp, const std::string &keys, const ToneCurve &curve,
                     const InstrumentResponse *response, const std::vector<double> &axis)
{
    const SimulatedSpectrometer light(QString::fromStdString(lamp + "," + keys));
    const SimulatedSpectrometer dark(QString::fromStdString("off," + keys));
    ChainInput in;
    in.curve = curve;
    for (int n = 0; n < frames; ++n) {
        in.frames.push_back({100, sampleLinear(light.frame(100, std::uint64_t(n)), simulated::slitRegion(), curve,
                                               LinearChannel::Sum).values, {}, {}});
        in.darks.push_back({100, sampleLinear(dark.frame(100, std::uint64_t(n)), simulated::slitRegion(), curve,
                                              LinearChannel::Sum).values, {}, {}});
    }
    in.response = response;
    in.wavelengthsNm = axis;
    return runChain(in);
}

// RMS of the difference of the two, each normalised to its maximum over
// 420 to 680 nm, over the columns there.
double rmsOverVisible(const std::vector<double> &axis, const measure::Profile &values, const spectrum::Spectrum &truth)
{
    double mostMeasured = 0, mostTrue = 0;
    for (std::size_t i = 0; i < axis.size(); ++i)
        if (axis[i] >= 420 && axis[i] <= 680) {
            EXPECT_TRUE(std::isfinite(values[i])) << axis[i] << " nm has no value";
            mostMeasured = std::max(mostMeasured, values[i]);
            mostTrue = std::max(mostTrue, truth.valueAt(axis[i]));
        }
    double squares = 0;
    int n = 0;
    for (std::size_t i = 0; i < axis.size(); ++i)
        if (axis[i] >= 420 && axis[i] <= 680) {
            const double d = values[i] / mostMeasured - truth.valueAt(axis[i]) / mostTrue;
            squares += d * d;
            ++n;
        }
    return std::sqrt(squares / n);
}

TEST(SimulatedChain, MeasuredSpectraAreTheLampsOwnForEveryToneCurve)
{
    struct Case {
        const char *gamma; // the simulator's setting
        const char *curve; // the same curve as the chain names it
    };
    for (const Case c : {Case{"srgb", "srgb"}, Case{"2.2", "power:2.2"}, Case{"linear", "linear"}}) {
        SCOPED_TRACE(c.gamma);
        const std::string keys = std::string("gamma=") + c.gamma;
        const ToneCurve curve = parseToneCurve(c.curve);
        const std::vector<double> axis = calibratedAxis(keys, curve);

        const ChainResult lamp = measured("blackbody:2856", keys, curve, nullptr, axis);
        ASSERT_EQ(lamp.units, Units::Linear);
        const InstrumentResponse response = measureResponse(axis, lamp.values, lampSpectrum("blackbody:2856"),
                                                            "blackbody:2856", frames);

        const ChainResult d65 = measured("d65", keys, curve, &response, axis);
        ASSERT_EQ(d65.units, Units::RelativeIrradiance) << d65.note;
        EXPECT_LT(rmsOverVisible(axis, d65.values, spectrum::colordIlluminant("D65")), 0.03);

        const ChainResult warm = measured("blackbody:5000", keys, curve, &response, axis);
        ASSERT_EQ(warm.units, Units::RelativeIrradiance) << warm.note;
        EXPECT_LT(rmsOverVisible(axis, warm.values, spectrum::blackbody(5000, spectrum::uniformGrid(300, 1100, 1))),
                  0.03);

        // The camera's own shape is what the response takes out: without it
        // the same measurement is far from the lamp.
        const ChainResult raw = measured("d65", keys, curve, nullptr, axis);
        EXPECT_GT(rmsOverVisible(axis, raw.values, spectrum::colordIlluminant("D65")), 0.1);
    }
}

// Sum of the values within 4 columns of a column, less the median level of
// the columns 10 to 20 away (stray light and what the dark left).
double lineSum(const measure::Profile &p, int centre)
{
    std::vector<double> base;
    for (int d = 10; d <= 20; ++d) {
        base.push_back(p[std::size_t(centre - d)]);
        base.push_back(p[std::size_t(centre + d)]);
    }
    std::nth_element(base.begin(), base.begin() + long(base.size() / 2), base.end());
    const double level = base[base.size() / 2];
    double sum = 0;
    for (int x = centre - 4; x <= centre + 4; ++x)
        sum += p[std::size_t(x)] - level;
    return sum;
}

TEST(SimulatedChain, BracketRecoversALineRatioNoSingleExposureHolds)
{
    const std::string keys = "gamma=srgb";
    const SimulatedSpectrometer pair(QString::fromStdString("laser:500+laser:600*0.001," + keys));
    const SimulatedSpectrometer dark(QString::fromStdString("off," + keys));
    const ToneCurve curve = parseToneCurve("srgb");
    const int strong = int(std::lround(*simulator::columnOf(pair.settings().optics, 500)));
    const int weak = int(std::lround(*simulator::columnOf(pair.settings().optics, 600)));
    const double truth = lineSum([&] {
        measure::Profile p;
        for (int x = 0; x < frameWidth; ++x)
            p.push_back(pair.trueLinearSum(x));
        return p;
    }(), strong) / lineSum([&] {
        measure::Profile p;
        for (int x = 0; x < frameWidth; ++x)
            p.push_back(pair.trueLinearSum(x));
        return p;
    }(), weak);
    ASSERT_GT(truth, 500); // the sensor sees the two lines differently, but near 1000:1

    const auto exposures = bracketExposures(parseBracket("4,4"), 100, 1, 10000);
    ASSERT_EQ(exposures, (std::vector<std::int64_t>{100, 400, 1600, 6400}));
    ChainInput in;
    in.curve = curve;
    bool strongClipped = false;
    for (const std::int64_t e : exposures)
        for (int n = 0; n < 4; ++n) {
            const LinearProfile p = sampleLinear(pair.frame(e, std::uint64_t(n)), simulated::slitRegion(), curve, LinearChannel::Sum);
            strongClipped = strongClipped || p.clipped[std::size_t(strong)];
            in.frames.push_back({double(e), p.values, p.codes, p.clipped});
            const LinearProfile d = sampleLinear(dark.frame(e, std::uint64_t(n)), simulated::slitRegion(), curve, LinearChannel::Sum);
            in.darks.push_back({double(e), d.values, d.codes, d.clipped});
        }
    ASSERT_TRUE(strongClipped) << "the longer exposures must clip the strong line";
    const ChainResult merged = runChain(in);
    const double ratio = lineSum(merged.values, strong) / lineSum(merged.values, weak);
    EXPECT_NEAR(ratio / truth, 1, 0.05) << ratio << " against " << truth;

    // The first exposure alone loses the weak line in the 8-bit steps.
    ChainInput single = in;
    single.frames.resize(4);
    const measure::Profile alone = runChain(single).values;
    EXPECT_FALSE(std::abs(lineSum(alone, strong) / lineSum(alone, weak) / truth - 1) < 0.05);
}

TEST(SimulatedChain, SweepRecoversTheToneCurve)
{
    for (const char *gamma : {"srgb", "2.2", "linear", "0.7"}) {
        SCOPED_TRACE(gamma);
        const SimulatedSpectrometer lamp(QString::fromStdString(std::string("a,gamma=") + gamma));
        simulator::ToneCurve truth = lamp.settings().camera.tone;
        const profile::ProfileRegion band = simulated::slitRegion();
        std::vector<SweepPoint> sweep;
        const SweepPlace place = chooseSweepPlace(lamp.frame(100, 0), band);
        for (int step = 0; step <= 40; ++step) {
            const auto exposure = std::int64_t(std::lround(std::pow(10000.0, step / 40.0)));
            std::vector<QImage> stepFrames;
            for (int n = 0; n < 16; ++n)
                stepFrames.push_back(lamp.frame(exposure, std::uint64_t(n)));
            sweep.push_back(sweepPoint(stepFrames, double(exposure), band, place));
        }
        // The brightest place: red (CIE A is brightest there) near 600 nm.
        EXPECT_EQ(place.channel, profile::Channel::Red);
        const ToneCurve measured = fitMeasuredToneCurve(sweep);
        // Over the sweep's range, from 1 % of full scale (the floor of a
        // bracket's merge; below it the read noise of 0.2 % dominates the
        // few hundred pixels read) and code 16 (below it one 8-bit step is
        // more than 2 % of a compressing curve's signal) to the top.
        int compared = 0;
        for (double code = 16; code <= 250; code += 1) {
            // The true signal behind the code: the simulator's curve inverted by bisection.
            double lo = 0, hi = 1;
            for (int i = 0; i < 60; ++i)
                (255 * truth((lo + hi) / 2) < code ? lo : hi) = (lo + hi) / 2;
            if (lo < 0.01)
                continue;
            EXPECT_NEAR(measured.linearise(code) / lo, 1, 0.02) << "code " << code;
            ++compared;
        }
        EXPECT_GT(compared, 180);

        // The curve is the camera's, not the place's: another place, about
        // half as bright, swept in other frames, becomes proportional to the
        // exposure through it (over the same range of codes and signal).
        SweepPlace dimmer = place;
        {
            profile::ProfileRegion row = band;
            row.channel = place.channel;
            const auto codes = profile::sampleProfile(lamp.frame(100, 0), row);
            const double half = *codes[std::size_t(place.column)] / 2;
            double nearest = 1e9;
            for (std::size_t x = 0; x < codes.size(); ++x)
                if (codes[x] && std::abs(*codes[x] - half) < nearest) {
                    nearest = std::abs(*codes[x] - half);
                    dimmer.column = int(x);
                }
        }
        std::vector<double> perExposure;
        for (int step = 0; step <= 40; ++step) {
            const auto exposure = std::int64_t(std::lround(std::pow(10000.0, step / 40.0)));
            std::vector<QImage> stepFrames;
            for (int n = 0; n < 16; ++n)
                stepFrames.push_back(lamp.frame(exposure, std::uint64_t(1000 + n)));
            const SweepPoint p = sweepPoint(stepFrames, double(exposure), band, dimmer);
            const double signal = measured.linearise(p.code);
            if (!p.clipped && p.code >= 16 && p.code <= 250 && signal >= 0.01)
                perExposure.push_back(signal / double(exposure));
        }
        ASSERT_GE(perExposure.size(), 5u);
        std::vector<double> sorted = perExposure;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        const double typical = sorted[sorted.size() / 2];
        for (const double v : perExposure)
            EXPECT_NEAR(v / typical, 1, 0.02) << "column " << dimmer.column;
        // Taken as linear, a gamma-encoded sweep is far from straight.
        if (std::string(gamma) != "linear") {
            EXPECT_GT(linearityOf(sweep, parseToneCurve("linear")).worstDeviation, 0.1);
        }
    }
}

} // namespace
