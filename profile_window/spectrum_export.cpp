/*
 * Writes the first trace's measured spectrum, with the window's metadata, to a file in the format
 * its name's extension picks. exportSpectrum checks the name and the calibration first, then takes
 * the spectrum, resamples it and joins it with the metadata before anything is written. CSV and
 * JCAMP-DX are built as text and go through one writer, while FITS has a writer of its own that
 * takes the file name. Failures come back as a text, and an empty string means success.
 */
#include "profile_window/spectrum_export.h"

#include "profile_window/export_metadata.h"
#include "profile_window/measured_spectrum.h"
#include "spectrum/csv_spectrum.h"
#include "spectrum/fits_spectrum.h"
#include "spectrum/jcamp_spectrum.h"
#include "spectrum/raman_shift.h"
#include "spectrum/read_error.h"
#include "spectrum/text_input.h"

#include <QFileInfo>
#include <QSaveFile>

namespace dunel::profile_window {

namespace {

enum class Format { Jcamp, Fits, Csv };

std::optional<Format> formatOf(const QString &fileName)
{
    // suffix() gives only what follows the last dot, so "run.2.FITS" counts as FITS once lowered.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("jdx") || suffix == QLatin1String("dx") || suffix == QLatin1String("jcamp"))
        return Format::Jcamp;
    if (suffix == QLatin1String("fits") || suffix == QLatin1String("fit") || suffix == QLatin1String("fts"))
        return Format::Fits;
    if (suffix == QLatin1String("csv"))
        return Format::Csv;
    return std::nullopt;
}

// "# key: value" lines as pairs; the unit becomes the spectrum's units.
spectrum::SpectrumFile withMetadata(spectrum::Spectrum s, const std::string &lines)
{
    spectrum::SpectrumFile file{std::move(s), {}, {}};
    for (const std::string_view line : spectrum::splitLines(lines)) {
        // The first colon ends the key, so a value may hold colons itself: "# x_axis: Stokes
        // positive: laser less light" gives the key x_axis and all the rest as its value.
        const auto colon = line.find(':');
        if (line.rfind("# ", 0) != 0 || colon == std::string_view::npos)
            continue;
        // The prefix test puts the colon at index 2 or later, so colon - 2 cannot wrap below zero.
        const std::string key(spectrum::trimmed(line.substr(2, colon - 2)));
        const std::string value(spectrum::trimmed(line.substr(colon + 1)));
        if (key == "result")
            file.units = value;
        else
            file.metadata.emplace_back(key, value);
    }
    return file;
}

QString written(const std::string &text, const QString &fileName)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write or commit leaves an existing file as it was.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)
        || out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !out.commit())
        return out.errorString();
    return {};
}

} // namespace

QString spectrumExportFilter()
{
    return QStringLiteral("JCAMP-DX (*.jdx *.dx *.jcamp);;FITS (*.fits *.fit *.fts);;CSV at 1 nm (*.csv)");
}

QString exportSpectrum(const QString &fileName, const profile::StreamDescription &stream, const ProfileModel &model,
                       const QDateTime &saved, const QString &calibrationMade, const std::string &radiometryLines,
                       const std::string &axisLines, std::optional<double> laserNm)
{
    const auto format = formatOf(fileName);
    if (!format)
        return QStringLiteral("the name does not end in .jdx, .fits or .csv");
    if (!model.calibration())
        return QStringLiteral("a spectrum needs a wavelength calibration");
    const MeasuredSpectrum measured = measuredSpectrum(model.keys(), model.measured(0).result);
    if (!measured.spectrum)
        return QString::fromStdString(measured.why);
    const spectrum::Spectrum &s = *measured.spectrum;
    try {
        const auto metadata = exportMetadata(stream, model, saved, calibrationMade, radiometryLines) + axisLines;
        if (*format == Format::Csv) {
            auto file = withMetadata(spectrum::resampledToStep(s, 1), metadata);
            file.laserNm = laserNm;
            return written(spectrum::csvSpectrumText(file), fileName);
        }
        // n points span n - 1 steps: 1001 points from 500 to 600 nm give 0.1 nm, so the uniform
        // grid keeps the number of points.
        const double step = (s.lastNm() - s.firstNm()) / static_cast<double>(s.size() - 1);
        auto file = withMetadata(laserNm ? spectrum::onUniformShiftGrid(s, *laserNm)
                                         : spectrum::resample(s, spectrum::uniformGrid(s.firstNm(), s.lastNm(), step)).spectrum,
                                 metadata);
        file.laserNm = laserNm;
        if (*format == Format::Jcamp)
            return written(spectrum::jcampSpectrumText(file, {stream.deviceName.toStdString() + " spectrum", "dunel", ""}),
                           fileName);
        // The ISO text of a UTC time ends in Z, which chopped(1) takes off: 12:00:00Z becomes
        // 12:00:00.
        spectrum::writeFitsSpectrum(fileName.toStdString(), file,
                                    {stream.deviceName.toStdString(), saved.toUTC().toString(Qt::ISODate).chopped(1).toStdString(),
                                     std::nullopt});
        return {};
    } catch (const std::exception &error) {
        return QString::fromStdString(error.what());
    }
}

} // namespace dunel::profile_window
