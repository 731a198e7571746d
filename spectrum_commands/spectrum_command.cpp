/*
 * Takes one calibrated reading, asked for with division by the stored response, and writes it out
 * as a spectrum. The reading and the camera's state fill a report that travels with the spectrum
 * into the file's metadata. The values are then put on the wavelength axis and, if a laser was
 * asked for, it is found and added to the report, which has to happen before writing because the
 * formats choose their axis by it.
 */
#include "instrument/applicability.h"
#include "spectrum_commands/calibrated_reading.h"
#include "spectrum_commands/calibrated_spectrum.h"
#include "spectrum_commands/measurement.h"
#include "spectrum_commands/raman_laser.h"
#include "spectrum_commands/spectrum_report.h"
#include "spectrum_commands/stored_commands.h"

#include <exception>

namespace dunel::spectrum_commands {

int measureSpectrum(const MeasureOptions &options, const Said &said)
{
    // No light is read before there is an axis to put it on.
    auto read = readCalibrated(options, said,
                               QStringLiteral("make one with dunel calibrate --save or in the profile window first"),
                               Divide::ByResponse);
    if (const auto *failed = std::get_if<SaidFailure>(&read))
        return failed->exitCode;
    auto &[camera, stored, calibration, reading] = std::get<CalibratedReading>(read);
    const auto &key = camera.now.key;

    SpectrumReport report;
    report.stream = camera.stream;
    report.measured = QDateTime::currentDateTimeUtc();
    report.frames = reading.frames;
    report.exposure = camera.now.exposure;
    report.gain = camera.now.gain;
    report.units = reading.units;
    report.unitsNote = reading.unitsNote;
    report.calibration = calibration;
    report.calibrationMade = stored.provenance;
    report.toneCurve = reading.toneCurve;
    report.exposures = reading.exposures;
    report.dark = reading.dark;
    report.response = reading.response;
    // Only the warnings of this check are used here. They get a prefix, because they share one
    // list with the reading's own warnings.
    const auto applies = instrument::checkEntry(instrument::EntryKind::Calibration, key,
                                                stored.provenance, camera.now);
    for (const QString &w : applies.warnings)
        report.warnings << QStringLiteral("calibration: ") + w;
    report.warnings += reading.warnings;

    // When no spectrum could be made, why holds the reason; the test has to come before the
    // spectrum is dereferenced for writing.
    const CalibratedSpectrum calibrated = onCalibratedAxis(camera.stream.region.firstColumn, reading.values, calibration);
    if (!calibrated.spectrum)
        return said.fail(exitFailure, QStringLiteral("no spectrum: ") + calibrated.why);
    if (options.laser) {
        // The search is given the values by column and the calibration, not the spectrum made
        // above.
        const auto laser = findLaser(*options.laser, camera.stream.region.firstColumn, reading.values, calibration);
        if (!laser)
            return said.fail(exitFailure, QStringLiteral("--laser=strongest: no line of the region stands out of the "
                                                         "noise to take as the laser"));
        report.laserNm = laser->nm;
        report.laserFrom = laser->from;
    }
    // Notices wait until the axis and the laser are settled, so a run that gives up there reports
    // its failure alone.
    if (report.dark.startsWith(QStringLiteral("not applied")))
        said.fail(0, QStringLiteral("dark ") + report.dark);
    if (report.response.startsWith(QStringLiteral("not applied")))
        said.fail(0, QStringLiteral("response ") + report.response);
    for (const QString &w : report.warnings)
        said.fail(0, QStringLiteral("warning: ") + w);
    // The two ways of writing report trouble differently: writeFits throws, while writeOutput
    // returns a text that is empty on success. Both end as an exit status here.
    try {
        if (options.format == SpectrumFormat::Fits) {
            writeFits(options.output, *calibrated.spectrum, report);
            return 0;
        }
        const QString problem =
            writeOutput(options.output, spectrumText(options.format, *calibrated.spectrum, report, options.resampleNm));
        return problem.isEmpty() ? 0 : said.fail(exitFailure, problem);
    } catch (const std::exception &e) {
        return said.fail(exitFailure, QString::fromUtf8(e.what()));
    }
}

} // namespace dunel::spectrum_commands
