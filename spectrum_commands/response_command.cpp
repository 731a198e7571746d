/*
 * Measures the lamp named in the options with a calibrated camera, turns the reading into an
 * instrument response and stores it under the camera's key. The reading's columns are first laid
 * on a rising wavelength axis, then handed with the lamp to the radiometry code, and the result is
 * saved together with a record of how it was made. The store is updated last, so a run that fails
 * earlier leaves it as it was. Notes about the dark and the reading's warnings are reported on the
 * way without stopping the command.
 */
#include "instrument/instrument_store.h"
#include "measure/profile.h"
#include "radiometry/instrument_response.h"
#include "radiometry/radiometry_error.h"
#include "radiometry/stored_json.h"
#include "spectrum_commands/calibrated_reading.h"
#include "spectrum_commands/measurement.h"
#include "spectrum_commands/stored_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dunel::spectrum_commands {

int measureResponse(const MeasureOptions &options, const Said &said)
{
    // A response is per wavelength: without the instrument's calibration its
    // columns would be divided by the lamp at wavelengths it does not see.
    auto read = readCalibrated(options, said,
                               QStringLiteral("a response needs one (dunel calibrate --save, or the profile window)"),
                               Divide::Not);
    if (const auto *failed = std::get_if<SaidFailure>(&read))
        return failed->exitCode;
    // These names refer into read, which therefore has to live as long as they are used.
    auto &[camera, stored, calibration, reading] = std::get<CalibratedReading>(read);
    const auto &key = camera.now.key;
    // The status passed is 0 and the returned value is dropped, so these are notices and the
    // command goes on.
    if (reading.dark.startsWith(QStringLiteral("not applied")))
        said.fail(0, QStringLiteral("dark ") + reading.dark);
    else if (reading.dark == QLatin1String("none stored"))
        said.fail(0, QStringLiteral("warning: no dark stored (dunel dark with the lamp off): the camera's black level "
                                    "stays in the response"));
    for (const QString &w : reading.warnings)
        said.fail(0, QStringLiteral("warning: ") + w);

    // On the calibrated axis, rising, every column kept (none where it
    // gave no value), as measureResponse takes it.
    std::vector<double> nm;
    measure::Profile values;
    const int first = camera.stream.region.firstColumn;
    for (std::size_t i = 0; i < reading.values.size(); ++i) {
        // Entry 0 is the region's first column, not the picture's: with firstColumn 200, entry 5
        // is looked up as column 205.
        nm.push_back(calibration.wavelengthAt(static_cast<double>(first) + static_cast<double>(i)));
        values.push_back(reading.values[i] ? *reading.values[i] : measure::noValue);
    }
    // Columns may run from long to short wavelengths, say 700 nm down to 400 nm. Both arrays are
    // turned round together, so that each value stays beside its wavelength.
    if (nm.size() > 1 && nm.front() > nm.back()) {
        std::reverse(nm.begin(), nm.end());
        std::reverse(values.begin(), values.end());
    }
    radiometry::InstrumentResponse response;
    try {
        response = radiometry::measureResponse(nm, values, *options.lamp, options.lampName.toStdString(), reading.frames);
    } catch (const radiometry::RadiometryError &e) {
        return said.fail(exitFailure, QString::fromUtf8(e.what()));
    }
    const auto valued = std::count_if(response.values.begin(), response.values.end(),
                                      [](double v) { return std::isfinite(v); });
    // Here 0 means not found yet. With finite values at 410, 420 and 650 nm, from stays 410 and to
    // ends at 650; gaps between them do not show in the range, only in the count of columns.
    double from = 0, to = 0;
    for (std::size_t i = 0; i < response.values.size(); ++i)
        if (std::isfinite(response.values[i])) {
            to = response.wavelengthsNm[i];
            if (from == 0)
                from = to;
        }

    // The last two texts go in by one arg call, so a percent sign followed by a digit in the tone
    // curve's text is not taken for a place to fill.
    instrument::StoredObject entry{radiometry::responseToJson(response),
                                   {QDateTime::currentDateTimeUtc(),
                                    QStringLiteral("dunel response --lamp=%1 --frames=%2; tone curve %3; dark %4")
                                        .arg(options.lampName)
                                        .arg(reading.frames)
                                        .arg(reading.toneCurve, reading.dark),
                                    {camera.now.exposure, camera.now.gain, camera.stream.region}}};
    if (const auto problem = instrument::InstrumentStore::update(
            instrument::InstrumentStore::defaultFileName(),
            [&](instrument::InstrumentStore &s) { s.setResponse(key, entry); }))
        return said.fail(exitFailure, *problem);
    std::printf("response of %s stored: %s, %.1f-%.1f nm above its threshold (%lld of %zu columns), %s channel, "
                "%d frames, in %s\n",
                keyText(key).toLocal8Bit().constData(), options.lampName.toLocal8Bit().constData(), from, to,
                static_cast<long long>(valued), response.values.size(),
                profile::channelName(camera.stream.region.channel).toLocal8Bit().constData(), reading.frames,
                instrument::InstrumentStore::defaultFileName().toLocal8Bit().constData());
    return 0;
}

} // namespace dunel::spectrum_commands
