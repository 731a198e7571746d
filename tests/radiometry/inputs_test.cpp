// What the chain is given: tone curves by name, lamps by name or file, and
// the response's refusal to divide where it is too weak.
#include "radiometry/instrument_response.h"
#include "radiometry/lamp_spectrum.h"
#include "radiometry/radiometry_error.h"
#include "radiometry/stored_json.h"
#include "radiometry/tone_curve.h"
#include "spectrum/planck.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <string>

using namespace dunel::radiometry;

namespace {

// Encoding as the published formulas give it, independent of the library.
double srgbEncode(double s)
{
    // Below the threshold the curve is a straight line, above it a power law: signal 0.001 gives
    // 0.01292, or code 3.29 once scaled by 255.
    return s <= 0.0031308 ? 12.92 * s : 1.055 * std::pow(s, 1 / 2.4) - 0.055;
}

TEST(ToneCurve, LinearisesWhatTheNamedEncodingMade)
{
    // The encoder is a plain function pointer, so a lambda in the table must capture nothing to
    // convert to it.
    struct Case {
        const char *name;
        double (*encode)(double);
    };
    // The number in a power name is the decoding exponent, so encoding raises to its inverse:
    // power:0.5 encodes by squaring. Each name must also come back unchanged from toneCurveName.
    const Case cases[] = {
        {"linear", [](double s) { return s; }},
        {"srgb", srgbEncode},
        {"power:2.2", [](double s) { return std::pow(s, 1 / 2.2); }},
        {"power:0.5", [](double s) { return std::pow(s, 2.0); }},
    };
    for (const Case &c : cases) {
        const ToneCurve curve = parseToneCurve(c.name);
        EXPECT_EQ(toneCurveName(curve), c.name);
        // 0.001 lies on the straight part of sRGB and the larger signals on its power part; 0 and
        // 1 pin both ends. 0.2158 encodes to about code 128 in sRGB.
        for (const double signal : {0.0, 0.001, 0.01, 0.2158, 0.5, 0.9, 1.0}) {
            // The code stays fractional. Rounding it to a whole step, as a camera does, would put
            // the inverse far outside the 1e-9 tolerance.
            const double code = 255 * c.encode(signal);
            EXPECT_NEAR(curve.linearise(code), signal, 1e-9) << c.name << " at " << signal;
            EXPECT_NEAR(curve.encode(signal), code, 1e-9) << c.name << " at " << signal;
        }
    }
}

TEST(ToneCurve, RefusesNamesAndKnotsItCannotUse)
{
    // The refused names cover an unknown name, a missing or unreadable number, text left after the
    // number, exponents out of range at both ends, a kind that needs knots a name cannot carry,
    // and wrong case with a trailing space.
    for (const char *bad : {"", "gamma", "power:", "power:x", "power:2.2x", "power:0.1", "power:9", "measured", "SRGB "})
        EXPECT_THROW(parseToneCurve(bad), RadiometryError) << bad;

    // This curve must pass on its own, otherwise the refusals below would not show that the single
    // change made to it was the cause.
    ToneCurve measured{ToneCurve::Kind::Measured, 2.2, {0, 128, 255}, {0, 0.2, 1}};
    EXPECT_NO_THROW(checkToneCurve(measured));
    // Works on a copy, so each fault starts from the valid curve and the faults do not add up.
    auto broken = [&](auto change) {
        ToneCurve c = measured;
        change(c);
        return c;
    };
    // In order: lists of different length, a single knot, a repeated code, a linear value above 1,
    // a falling curve, a code above 255, a NaN, and a flat curve, which has no inverse. NaN needs
    // its own case because ordering comparisons with it are false.
    const ToneCurve faults[] = {
        broken([](ToneCurve &c) { c.linear.pop_back(); }),
        broken([](ToneCurve &c) { c.codes = {0}; c.linear = {0}; }),
        broken([](ToneCurve &c) { c.codes[1] = 0; }),
        broken([](ToneCurve &c) { c.linear[1] = 1.5; }),
        broken([](ToneCurve &c) { c.linear = {0, 0.5, 0.4}; }),
        broken([](ToneCurve &c) { c.codes[2] = 300; }),
        broken([](ToneCurve &c) { c.linear[1] = NAN; }),
        broken([](ToneCurve &c) { c.linear = {0.3, 0.3, 0.3}; }),
    };
    for (const ToneCurve &c : faults)
        EXPECT_THROW(checkToneCurve(c), RadiometryError);
}

TEST(ToneCurve, MeasuredKnotsInterpolateAndInvert)
{
    // The knots leave codes below 10 and above 200 uncovered, so the ends of the scale are tested
    // as well as the inside.
    const ToneCurve curve{ToneCurve::Kind::Measured, 2.2, {10, 100, 200}, {0.0, 0.25, 0.75}};
    // Code 55 is halfway from 10 to 100, so the result is halfway from 0 to 0.25.
    EXPECT_DOUBLE_EQ(curve.linearise(55), 0.125);
    EXPECT_DOUBLE_EQ(curve.linearise(150), 0.5);
    // The last segment rises 0.5 over 100 codes, so 50 codes past the last knot add 0.25 to 0.75.
    EXPECT_DOUBLE_EQ(curve.linearise(250), 1.0); // the last slope, up to full scale
    // Carrying the first slope on down to code 0 would give about -0.028.
    EXPECT_DOUBLE_EQ(curve.linearise(0), 0.0);   // never below zero
    EXPECT_DOUBLE_EQ(curve.encode(0.5), 150);
}

// Holds a lamp file on disk for as long as the object lives. The name comes from the process id
// and a hash of the text, so two live objects with the same text would share one file, and the
// first destroyed would remove it for both.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::string &text)
        : path(std::filesystem::temp_directory_path() / ("dunel-lamp-" + std::to_string(::getpid()) + "-"
                                                         + std::to_string(std::hash<std::string>{}(text)) + ".csv"))
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on file
        // before a test reads it.
        std::ofstream(path) << text;
    }
    ~TempFile() { std::filesystem::remove(path); }
};

TEST(Lamp, RefusesBadInputWithAReason)
{
    struct Case {
        std::string lamp;      // a name, or the text of a file when file is set
        bool file;
        const char *reason;    // part of the message
    };
    const Case cases[] = {
        {"wavelength_nm,value\n400,1\n410,n/a\n", true, "not a number"},
        {"wavelength_nm,value\n400,1\n420,2\n410,3\n", true, "does not follow"},
        {"wavelength_nm,value\n400,1\n400,2\n410,3\n", true, "does not follow"},
        {"wavelength_nm,value\n400,1\n410,-2\n", true, "negative"},
        {"blackbody:-2856", false, "temperature"},
        {"blackbody:0", false, "temperature"},
        {"blackbody:warm", false, "temperature"},
        {"blackbody:", false, "temperature"},
        {"halogen", false, "unknown lamp"},
        {"", false, "no lamp"},
    };
    for (const Case &c : cases) {
        // Declared outside the if so that the file outlives the lampSpectrum call; emplace builds
        // it in place, with no temporary whose destructor would delete the file.
        std::optional<TempFile> file;
        if (c.file)
            file.emplace(c.lamp);
        const std::string name = file ? file->path.string() : c.lamp;
        // Caught by hand instead of with EXPECT_THROW because the message is checked too: a
        // refusal for the wrong reason must fail.
        try {
            lampSpectrum(name);
            ADD_FAILURE() << "accepted " << c.lamp;
        } catch (const RadiometryError &e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.lamp << ": " << e.what();
        }
    }
}

TEST(Lamp, NamesGiveTheirSpectra)
{
    const auto bb = lampSpectrum("blackbody:2856");
    // Comparing ratios leaves out whatever overall scale the lamp's spectrum carries.
    EXPECT_DOUBLE_EQ(bb.valueAt(560) / bb.valueAt(450), dunel::spectrum::planckRadiance(560, 2856)
                                                          / dunel::spectrum::planckRadiance(450, 2856));
    // CIE 15's table of A: 33.09 at 450 nm, 100 at 560 nm.
    const auto a = lampSpectrum("a");
    EXPECT_NEAR(a.valueAt(450) / a.valueAt(560), 0.3309, 1e-4);
    const TempFile file("wavelength_nm,value\n400,1\n500,3\n");
    // 450 nm is midway between the two rows, so linear interpolation of 1 and 3 gives 2.
    EXPECT_DOUBLE_EQ(lampSpectrum(file.path.string()).valueAt(450), 2);
}

// A response measured on a lamp whose spectrum falls to nothing at the ends:
// where the response is below the threshold, or the signal missing, there is
// no value, and no column is an infinity.
TEST(Response, WeakColumnsHaveNoValueNeverABlowUp)
{
    std::vector<double> nm, measured;
    for (int i = 0; i < 400; ++i) {
        nm.push_back(400 + i);
        // A sensor seeing 450 to 650 nm, exactly zero beyond, one dead column.
        const double x = (nm.back() - 550) / 60;
        // At the edges of the range the bell is still about 0.25 of its peak, so the columns
        // inside stay well above a 2 % threshold and those outside drop straight to zero.
        measured.push_back(std::abs(nm.back() - 550) < 100 ? std::exp(-x * x / 2) : 0.0);
    }
    // Index 150 is 550 nm, the top of the bell, so the missing value sits where the signal would
    // be strongest.
    measured[150] = dunel::measure::noValue;
    const dunel::spectrum::Spectrum flat({300, 1100}, {1, 1});
    const InstrumentResponse response = measureResponse(nm, measured, flat, "flat", 10);
    // The measurement is divided by the response made from it. Under a flat lamp the two have the
    // same shape, so the quotient is level across the columns that keep a value.
    const auto irradiance = applyResponse(response, nm, measured);
    double most = 0;
    for (std::size_t i = 0; i < nm.size(); ++i) {
        EXPECT_FALSE(std::isinf(irradiance[i]));
        if (std::abs(nm[i] - 550) > 100) {
            EXPECT_TRUE(std::isnan(irradiance[i])) << nm[i];
        }
        if (std::abs(nm[i] - 550) < 80) { // well within the sensor's range
            EXPECT_TRUE(std::isfinite(irradiance[i]) || i == 150) << nm[i];
        }
        if (std::isfinite(irradiance[i]))
            most = std::max(most, irradiance[i]);
    }
    EXPECT_TRUE(std::isnan(irradiance[150]));
    EXPECT_DOUBLE_EQ(most, 1.0);
    // The response's own threshold: the weakest value kept is at least 2 % of the strongest.
    for (const double v : response.values)
        EXPECT_TRUE(std::isnan(v) || v >= response.settings.threshold);
}

TEST(Response, RefusesAnAxisItDoesNotCover)
{
    const dunel::spectrum::Spectrum flat({300, 1100}, {1, 1});
    const InstrumentResponse response = measureResponse({500, 501, 502}, {1, 1, 1}, flat, "flat", 1);
    // An empty string means no mismatch. These wavelengths fall between the response's columns, so
    // what counts is the range covered, not equal columns.
    EXPECT_EQ(responseMismatch(response, {500.5, 501.5}), "");
    EXPECT_NE(responseMismatch(response, {600, 601}).find("covers 500.0 to 502.0 nm"), std::string::npos);
    EXPECT_THROW(applyResponse(response, {600, 601}, {1, 1}), RadiometryError);
    // The axis is covered here; the refusal is for three values on two wavelengths.
    EXPECT_THROW(applyResponse(response, {500, 501}, {1, 1, 1}), RadiometryError);
    EXPECT_THROW(measureResponse({500, 499}, {1, 1}, flat, "flat", 1), RadiometryError);
    // With no positive value there is no strongest column to measure the others against.
    EXPECT_THROW(measureResponse({500, 501}, {0, -1}, flat, "flat", 1), RadiometryError);
}

// What the instrument store keeps comes back as it was, through the file's
// text; an object that is no curve or response is refused.
TEST(StoredJson, CurvesAndResponsesComeBackAndBrokenOnesAreRefused)
{
    // Goes through serialised text, not just the object in memory, so a number that lost digits in
    // writing would show up in the comparisons.
    const auto throughText = [](const QJsonObject &o) { return QJsonDocument::fromJson(QJsonDocument(o).toJson()).object(); };
    for (const ToneCurve &curve : {parseToneCurve("linear"), parseToneCurve("srgb"), parseToneCurve("power:1.8"),
                                   ToneCurve{ToneCurve::Kind::Measured, 2.2, {3, 100.5, 255}, {0, 0.21, 1}}})
        EXPECT_EQ(toneCurveFromJson(throughText(toneCurveToJson(curve))), curve) << toneCurveName(curve);

    const dunel::spectrum::Spectrum flat({300, 1100}, {1, 1});
    const InstrumentResponse response =
        measureResponse({500, 501, 502, 503}, {1, 0, 2, 1.5}, flat, "blackbody:2856", 7, {0.4, 1, 0});
    // The zero measured at 501 nm must leave a gap, or the round trip below would not exercise a
    // missing value.
    ASSERT_TRUE(std::isnan(response.values[1]));
    const InstrumentResponse back = responseFromJson(throughText(responseToJson(response)));
    EXPECT_EQ(back.wavelengthsNm, response.wavelengthsNm);
    // JSON has no NaN, so the gap needs another form in the file. NaN also never equals itself,
    // which is why the values are compared singly and not as whole vectors.
    EXPECT_TRUE(std::isnan(back.values[1]));
    EXPECT_EQ(back.values[2], response.values[2]);
    EXPECT_EQ(back.lamp, "blackbody:2856");
    EXPECT_EQ(back.frames, 7);
    EXPECT_EQ(back.settings, response.settings);

    // Replaces one key of a valid object, so each refusal comes from that key alone.
    const auto edited = [&](const char *key, const QJsonValue &value) {
        QJsonObject o = responseToJson(response);
        o.insert(QLatin1String(key), value);
        return o;
    };
    for (const QJsonObject &bad : {edited("wavelength_nm", QJsonArray{500, 499, 502, 503}), edited("value", QJsonArray{1, 1}),
                                   edited("value", QJsonArray{1, 2, 1, 1}), edited("value", QJsonArray{1, "x", 1, 1}),
                                   edited("wavelength_nm", QJsonValue(5))})
        EXPECT_THROW(responseFromJson(bad), RadiometryError);
    // An unknown kind, a power curve without its exponent, and measured knots that fall from 1 to
    // 0.
    for (const QJsonObject &bad : {QJsonObject{{"kind", "gamma"}}, QJsonObject{{"kind", "power"}},
                                   QJsonObject{{"kind", "measured"}, {"codes", QJsonArray{0, 255}}, {"linear", QJsonArray{1, 0}}}})
        EXPECT_THROW(toneCurveFromJson(bad), RadiometryError);
}

} // namespace
