// `dunel profile --linear / --hdr / --corrected` as the command reads them:
// on the simulated spectrometer's stream, with an instrument store of its
// own (a calibration and a response stored as the window and the commands
// store them).
#include "capture/capture_session.h"
#include "headless/radiometric_reading.h"
#include "instrument/instrument_store.h"
#include "radiometry/instrument_response.h"
#include "radiometry/lamp_spectrum.h"
#include "radiometry/stored_json.h"
#include "spectrum/colord_data.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cmath>

using namespace dunel;
using dunel::capture::CaptureSession;
using dunel::capture::SourceChoice;
using dunel::profile::RadiometricReading;

namespace {

// The store in a directory of the test's own.
class RadiometricReadingTest : public ::testing::Test {
protected:
    // The environment has to be set before the store's default file name is asked for, so that the
    // store lies in the temporary directory and not in the user's own.
    void SetUp() override
    {
        ASSERT_TRUE(data_.isValid());
        qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", data_.path().toLocal8Bit());
        // Twenty rows from row 110 and all 640 columns: the last column is inclusive, so index i
        // of the values is column i of the frame.
        options_.region.row = 110;
        options_.region.band = 20;
        options_.region.firstColumn = 0;
        options_.region.lastColumn = 639;
    }

    // For options that must be accepted. A refusal is recorded with its message but does not stop
    // the test, since a fatal assertion cannot stand in a function that returns a value; callers
    // check for null.
    static std::unique_ptr<RadiometricReading> prepared(CaptureSession &session, const profile::ProfileOptions &o)
    {
        auto p = RadiometricReading::prepare(session, o);
        if (auto *f = std::get_if<profile::SetupFailure>(&p)) {
            ADD_FAILURE() << f->message.toStdString();
            return nullptr;
        }
        return std::move(std::get<std::unique_ptr<RadiometricReading>>(p));
    }

    // For options that must be refused, with exit code 1. If they are accepted the test is marked
    // as failed and the text is empty, so the callers' checks on the message fail too.
    static QString failure(CaptureSession &session, const profile::ProfileOptions &o)
    {
        auto p = RadiometricReading::prepare(session, o);
        auto *f = std::get_if<profile::SetupFailure>(&p);
        EXPECT_TRUE(f && f->exitCode == 1);
        return f ? f->message : QString();
    }

    static std::vector<double> valuesOf(RadiometricReading &reading, CaptureSession &session)
    {
        // The frame at hand may date from before the latest settings, so the reading waits for one
        // captured from now on.
        session.waitForFrameCapturedFromNow();
        auto read = reading.read(session.grabFrame().image);
        EXPECT_TRUE(std::holds_alternative<RadiometricReading::Values>(read));
        std::vector<double> out;
        // A column without a value becomes noValue and is not left out, so positions still match
        // the columns and wavelengthsNm(). A failed read gives an empty list.
        if (auto *v = std::get_if<RadiometricReading::Values>(&read))
            for (const auto &x : *v)
                out.push_back(x ? *x : measure::noValue);
        return out;
    }

    // The simulator's own dispersion, stored as a two-point calibration.
    void storeCalibration(const instrument::InstrumentKey &key)
    {
        instrument::StoredCalibration c;
        // A straight line of 0.625 nm per column from 380 nm: column 320 is at 580 nm and column
        // 639 at 779.375 nm. Two points settle degree 1 exactly.
        c.points = {{0, 380}, {639, 380 + 0.625 * 639}};
        c.degree = 1;
        c.provenance.madeFrom = QStringLiteral("test");
        // The result holds an error text only on failure. The assertion on it leaves just this
        // helper, not the test that called it.
        const auto failed = instrument::InstrumentStore::update(instrument::InstrumentStore::defaultFileName(),
                                                                [&](instrument::InstrumentStore &s) { s.setCalibration(key, c); });
        ASSERT_FALSE(failed) << failed->toStdString();
    }

    // New for each test and deleted with its contents, so the HDR test finds no calibration left
    // by the other one.
    QTemporaryDir data_;
    profile::ProfileOptions options_;
};

TEST_F(RadiometricReadingTest, CorrectedIsTheLampsSpectrumThroughTheStoredResponse)
{
    // The gamma here and the power:2.2 tone curve below must agree, since the one undoes the
    // other. Without noise, a single frame is enough for the comparison.
    const QString keys = QStringLiteral(",gamma=2.2,noise=0");
    profile::ProfileOptions linear = options_;
    linear.region.channel = profile::Channel::Green;
    linear.radiometric.linear = true;
    linear.radiometric.toneCurve = radiometry::parseToneCurve("power:2.2");
    // Copied from the linear options so that the green channel and the tone curve carry over; only
    // the kind of reading changes.
    profile::ProfileOptions corrected = linear;
    corrected.radiometric.linear = false;
    corrected.radiometric.corrected = true;

    CaptureSession lamp(SourceChoice::simulated(QStringLiteral("blackbody:2856") + keys));
    ASSERT_FALSE(lamp.grabFrame().image.isNull());
    // Calibration and response are filed under device name and frame size. The D65 session below
    // finds what is stored for the lamp only because it agrees in both.
    const instrument::InstrumentKey key{lamp.deviceName(), QSize(640, 480)};
    // The two prerequisites are reported in turn: with nothing stored the calibration is named,
    // and once that is there, the response.
    EXPECT_TRUE(failure(lamp, corrected).contains(QLatin1String("needs a wavelength calibration")));
    storeCalibration(key);
    EXPECT_TRUE(failure(lamp, corrected).contains(QLatin1String("instrument response")));

    // The response as `dunel response` makes it: linear, on the calibration.
    auto reading = prepared(lamp, linear);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->wavelengthsNm().size(), 640u);
    EXPECT_DOUBLE_EQ(reading->wavelengthsNm()[320], 580);
    // The response comes from reading a source whose spectrum is known, so the name given here
    // must be the one the lamp session simulates.
    const auto response = radiometry::measureResponse(reading->wavelengthsNm(), valuesOf(*reading, lamp),
                                                      radiometry::lampSpectrum("blackbody:2856"), "blackbody:2856", 1);
    instrument::StoredObject stored{radiometry::responseToJson(response), {}};
    // The region is stored along with the response and carries its channel, which the refusal on
    // red below depends on.
    stored.provenance.settings.region = linear.region;
    ASSERT_FALSE(instrument::InstrumentStore::update(instrument::InstrumentStore::defaultFileName(),
                                                     [&](instrument::InstrumentStore &s) { s.setResponse(key, stored); }));

    // Made on green: refused on red, used on green.
    profile::ProfileOptions onRed = corrected;
    onRed.region.channel = profile::Channel::Red;
    EXPECT_FALSE(failure(lamp, onRed).isEmpty());

    // A source other than the lamp: correcting the lamp's own reading would give back the lamp's
    // spectrum and show little about the response.
    CaptureSession d65(SourceChoice::simulated(QStringLiteral("d65") + keys));
    auto measuring = prepared(d65, corrected);
    ASSERT_TRUE(measuring);
    EXPECT_EQ(measuring->metadata().front().second, QStringLiteral("relative irradiance"));
    const auto values = valuesOf(*measuring, d65);
    const auto truth = spectrum::colordIlluminant("D65");
    double most = 0;
    for (const double v : values)
        if (std::isfinite(v))
            most = std::max(most, v);
    // The largest value is scaled to 1, so the absolute level is lost and only the shape can be
    // compared with D65.
    EXPECT_DOUBLE_EQ(most, 1);
    // Green sees 480 to 590 nm well: there the values are D65 up to one
    // factor (the normalisation's maximum may lie outside), within 3 %.
    int n = 0;
    double ratioSum = 0, ratioSquares = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (const double nm = measuring->wavelengthsNm()[i]; nm >= 480 && nm <= 590) {
            ASSERT_TRUE(std::isfinite(values[i])) << nm;
            const double r = values[i] / truth.valueAt(nm);
            ++n;
            ratioSum += r;
            ratioSquares += r * r;
        }
    // The spread is the standard deviation of the ratios over their mean, so a common factor
    // cancels. Ratios of 0.9 and 1.1 have mean 1 and mean square 1.01, a spread of 0.1, which
    // would fail.
    const double mean = ratioSum / n;
    EXPECT_LT(std::sqrt(ratioSquares / n - mean * mean) / mean, 0.03);
}

TEST_F(RadiometricReadingTest, HdrBracketsFromTheCamerasExposureAndGivesItBack)
{
    // The second line is a thousandth as strong as the first, so the reading has to bring out both
    // across that range.
    CaptureSession session(SourceChoice::simulated(QStringLiteral("laser:500+laser:600*0.001")));
    ASSERT_FALSE(session.grabFrame().image.isNull());
    profile::ProfileOptions hdr = options_;
    hdr.radiometric.hdr = radiometry::Bracket{4, 4};
    auto reading = prepared(session, hdr);
    ASSERT_TRUE(reading);
    const auto &meta = reading->metadata();
    const auto exposures = std::find_if(meta.begin(), meta.end(), [](const auto &m) { return m.first == "exposures"; });
    ASSERT_NE(exposures, meta.end());
    // Four exposures, each four times the one before, starting from the camera's own 100: the
    // longest is 64 times the first.
    EXPECT_EQ(exposures->second, QStringLiteral("100,400,1600,6400"));
    EXPECT_TRUE(reading->wavelengthsNm().empty()); // no calibration stored: no axis, no refusal
    const auto values = valuesOf(*reading, session);
    // The red of the strong line at 500 nm (column 192) stays within full
    // scale at the first exposure, the weak one is there at all.
    EXPECT_GT(values[192], 0.01);
    EXPECT_LT(values[192], 1);
    // Column 352 is the weak line: 380 + 0.625 * 352 = 600 nm.
    EXPECT_GT(values[352], 1e-4);
    // Asked while the reading still exists, so the exposure has to be back after the read and not
    // only once the reading is destroyed.
    EXPECT_EQ(session.openControls()->value(V4L2_CID_EXPOSURE_ABSOLUTE), 100);
}

} // namespace
