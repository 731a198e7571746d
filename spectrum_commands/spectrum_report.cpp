/*
 * Turns a measured spectrum and its report into the contents of an output file. CSV, JCAMP-DX and
 * FITS share one path: the spectrum is resampled where needed, joined with the report's metadata
 * pairs and passed to the format's writer. JSON is built here directly from the report and the
 * spectrum as measured. A laser wavelength in the report switches the output to a Raman spectrum,
 * adding shifts or making the grid even in shift.
 */
#include "spectrum_commands/spectrum_report.h"

#include "instrument/applicability.h"
#include "spectrum/csv_spectrum.h"
#include "spectrum/fits_spectrum.h"
#include "spectrum/jcamp_spectrum.h"
#include "spectrum/raman_shift.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace dunel::spectrum_commands {
namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

// Ten significant digits without trailing zeros: 2.5 stays 2.5 and a third becomes 0.3333333333.
QString number(double value)
{
    return QString::number(value, 'g', 10);
}

// The age is counted up to now, for which reportMetadata gives the time of measurement, so the
// text does not depend on when the file is written.
QString madeText(const instrument::Provenance &made, const QDateTime &now)
{
    const QString when = made.made.isValid() ? made.made.toUTC().toString(Qt::ISODate) : QStringLiteral("unknown");
    return QStringLiteral("made %1 (%2) by %3").arg(when, instrument::ageText(made.made, now), made.madeFrom);
}

// Gives the formats that want evenly spaced points a grid to match. Points even in nm are not even
// in wavenumber, so with a laser the grid is laid out in shift instead. The spectrum needs at
// least two points, since the step is the span divided by the number of intervals.
spectrum::Spectrum uniform(const spectrum::Spectrum &s, const std::optional<double> &laserNm)
{
    if (laserNm)
        return spectrum::onUniformShiftGrid(s, *laserNm);
    // Five points from 400 to 410 nm have four intervals, so the step is 2.5 nm and the number of
    // points is kept.
    const double step = (s.lastNm() - s.firstNm()) / static_cast<double>(s.size() - 1);
    return spectrum::resample(s, spectrum::uniformGrid(s.firstNm(), s.lastNm(), step)).spectrum;
}

spectrum::SpectrumFile withMetadata(spectrum::Spectrum s, const SpectrumReport &report)
{
    return {std::move(s), text(report.units), reportMetadata(report), report.laserNm};
}

// One text for both the metadata pairs and the JSON, so the two describe the axis alike.
QString xAxisText()
{
    return QStringLiteral("Raman shift in cm-1, Stokes positive: the vacuum wavenumber of the laser less that of the light");
}

// JSON keeps the key with null for a value the camera did not give, where reportMetadata leaves
// the pair out.
QJsonValue optionalJson(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The spectrum is written on its own wavelengths, without resampling. wavelength_nm and value are
// parallel arrays, matched by index. The result is compact JSON on a single line, closed by a
// newline.
std::string jsonText(const spectrum::Spectrum &s, const SpectrumReport &r)
{
    const auto &region = r.stream.region;
    QJsonArray coefficients;
    for (const double c : r.calibration.coefficients)
        coefficients.append(c);
    QJsonArray wavelengths;
    for (const double nm : s.wavelengths())
        wavelengths.append(nm);
    QJsonArray values;
    for (const double v : s.values())
        values.append(v);
    const QJsonObject calibration{
        {QStringLiteral("coefficients"), coefficients},
        {QStringLiteral("degree"), r.calibration.degree},
        {QStringLiteral("made"), r.calibrationMade.made.isValid()
                                     ? QJsonValue(r.calibrationMade.made.toUTC().toString(Qt::ISODate))
                                     : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("age"), instrument::ageText(r.calibrationMade.made, r.measured)},
        {QStringLiteral("made_from"), r.calibrationMade.madeFrom}};
    const QJsonObject o{
        {QStringLiteral("program"), QStringLiteral("dunel")},
        {QStringLiteral("version"), profile::programVersion()},
        {QStringLiteral("device"), r.stream.deviceName},
        {QStringLiteral("node"), r.stream.devicePath},
        {QStringLiteral("format"), r.stream.format},
        {QStringLiteral("row"), region.row},
        {QStringLiteral("band"), region.band},
        {QStringLiteral("first_column"), region.firstColumn},
        {QStringLiteral("last_column"), region.lastColumn},
        {QStringLiteral("tilt"), region.tilt},
        {QStringLiteral("channel"), profile::channelName(region.channel)},
        {QStringLiteral("measured"), r.measured.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("frames"), r.frames},
        {QStringLiteral("exposure"), optionalJson(r.exposure)},
        {QStringLiteral("gain"), optionalJson(r.gain)},
        {QStringLiteral("units"), r.units},
        {QStringLiteral("units_note"), r.unitsNote},
        {QStringLiteral("calibration"), calibration},
        {QStringLiteral("tone_curve"), r.toneCurve},
        {QStringLiteral("exposures"), r.exposures.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.exposures)},
        {QStringLiteral("dark"), r.dark},
        {QStringLiteral("response"), r.response},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(r.warnings)},
        {QStringLiteral("wavelength_nm"), wavelengths},
        {QStringLiteral("value"), values},
    };
    // Without a laser the Raman keys are absent rather than null, so a reader can tell the two
    // kinds of spectrum by whether laser_nm is there.
    if (!r.laserNm)
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
    QJsonObject raman = o;
    QJsonArray shifts;
    // One shift for each wavelength, parallel to the other arrays. For a laser at 532 nm, light at
    // 560 nm lies at about 18797 - 17857 = 940 cm-1.
    for (const double shift : spectrum::ramanShifts(*r.laserNm, s.wavelengths()))
        shifts.append(shift);
    raman.insert(QStringLiteral("laser_nm"), *r.laserNm);
    raman.insert(QStringLiteral("laser"), r.laserFrom);
    raman.insert(QStringLiteral("x_axis"), xAxisText());
    raman.insert(QStringLiteral("raman_shift_cm-1"), shifts);
    return QJsonDocument(raman).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace

// A list of pairs and not a map, because the order is kept and the key "warning" is repeated once
// for each warning.
std::vector<std::pair<std::string, std::string>> reportMetadata(const SpectrumReport &r)
{
    const auto &region = r.stream.region;
    std::vector<std::pair<std::string, std::string>> m{
        {"program", text(QStringLiteral("dunel ") + profile::programVersion())},
        {"device", text(r.stream.deviceName)},
        {"node", text(r.stream.devicePath)},
        {"format", text(r.stream.format)},
        {"row", std::to_string(region.row)},
        {"band", std::to_string(region.band)},
        {"columns", std::to_string(region.firstColumn) + "-" + std::to_string(region.lastColumn)},
        {"tilt", text(number(region.tilt))},
        {"channel", text(profile::channelName(region.channel))},
        {"measured", text(r.measured.toUTC().toString(Qt::ISODateWithMs))},
        {"frames", std::to_string(r.frames)},
    };
    if (r.exposure)
        m.emplace_back("exposure", text(number(*r.exposure)));
    if (r.gain)
        m.emplace_back("gain", text(number(*r.gain)));
    m.emplace_back("units_note", text(r.unitsNote));
    m.emplace_back("calibration", text(r.calibration.formula() + QStringLiteral(", ")
                                       + madeText(r.calibrationMade, r.measured)));
    m.emplace_back("tone_curve", text(r.toneCurve));
    // Empty means that no bracket of exposures was taken; the pair is then left out, where the
    // JSON has null.
    if (!r.exposures.isEmpty())
        m.emplace_back("exposures", text(r.exposures));
    m.emplace_back("dark", text(r.dark));
    m.emplace_back("response", text(r.response));
    for (const QString &warning : r.warnings)
        m.emplace_back("warning", text(warning));
    // The laser's wavelength itself is each format's own (laser_nm,
    // ##$LASER WAVELENGTH, LASERNM).
    if (r.laserNm) {
        m.emplace_back("x_axis", text(xAxisText()));
        m.emplace_back("laser", text(r.laserFrom));
    }
    return m;
}

// Only CSV looks at resampleNm. Despite its name it is a step in cm-1 when the report has a laser:
// 2 then means a point every 2 cm-1, and without a laser every 2 nm.
std::string spectrumText(SpectrumFormat format, const spectrum::Spectrum &s, const SpectrumReport &report,
                         std::optional<double> resampleNm)
{
    switch (format) {
    case SpectrumFormat::Csv:
        if (resampleNm && report.laserNm)
            return spectrum::csvSpectrumText(withMetadata(spectrum::resampledToShiftStep(s, *report.laserNm, *resampleNm), report));
        // Without a step the points go out as measured, at whatever spacing the calibration gave
        // them.
        return spectrum::csvSpectrumText(withMetadata(resampleNm ? spectrum::resampledToStep(s, *resampleNm) : s, report));
    case SpectrumFormat::Json:
        return jsonText(s, report);
    case SpectrumFormat::Jcamp:
        return spectrum::jcampSpectrumText(withMetadata(uniform(s, report.laserNm), report),
                                           {text(report.stream.deviceName) + " spectrum", "dunel", ""});
    // FITS is written by writeFits straight to its file, so there is no text for it and the result
    // is empty.
    case SpectrumFormat::Fits:
        break;
    }
    return {};
}

void writeFits(const QByteArray &fileName, const spectrum::Spectrum &s, const SpectrumReport &report)
{
    // exposure_time_absolute counts in 100 µs.
    std::optional<double> seconds;
    // A control value of 156 gives 0.0156 s. If the camera reported no exposure, seconds stays
    // unset instead of becoming zero.
    if (report.exposure)
        seconds = *report.exposure * 1e-4;
    // Qt ends a UTC time with the letter Z, and chopped(1) takes it off: 10:20:30Z becomes
    // 10:20:30, the form FITS uses for its dates.
    spectrum::writeFitsSpectrum(std::filesystem::path(fileName.toStdString()), withMetadata(uniform(s, report.laserNm), report),
                                {text(report.stream.deviceName),
                                 text(report.measured.toUTC().toString(Qt::ISODate).chopped(1)), seconds});
}

} // namespace dunel::spectrum_commands
