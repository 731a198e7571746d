/*
 * Samples a region's profile in the chosen unit and, as a separate later step, divides a linear
 * result by an instrument response. Relative irradiance is sampled exactly like linear, so its
 * caller still has to pass the result, less the dark, through irradianceOf. Nothing is kept
 * between calls.
 */
#include "profile_window/radiometric_units.h"

#include "radiometry/linear_profile.h"

#include <algorithm>

namespace dunel::profile_window {

measure::Profile sampleInUnits(const QImage &frame, const profile::ProfileRegion &region, const UnitsChoice &units)
{
    return sampleInUnits(frame, 0, frame.height(), region, units);
}

measure::Profile sampleInUnits(const QImage &rows, int firstRow, int frameHeight, const profile::ProfileRegion &region,
                               const UnitsChoice &units)
{
    if (units.units == radiometry::Units::Counts)
        return measure::toProfile(profile::sampleProfile(rows, firstRow, frameHeight, region));
    return radiometry::sampleLinear(rows, firstRow, frameHeight, region, units.curve,
                                    radiometry::LinearChannel::OfRegion)
        .values;
}

measure::Profile irradianceOf(const radiometry::InstrumentResponse &response, const std::vector<double> &keys,
                              const measure::Profile &result)
{
    // The response is kept on a rising axis; a spectrum that runs the other
    // way across the sensor is turned for it and back.
    const bool falling = keys.size() > 1 && keys.front() > keys.back();
    // Only the two end keys decide the direction, so the keys must run one way throughout.
    if (!falling)
        return radiometry::applyResponse(response, keys, result);
    // Keys 700, 550, 400 become 400, 550, 700, and the values are turned with them so that each
    // stays at its wavelength.
    std::vector<double> rising(keys.rbegin(), keys.rend());
    measure::Profile values(result.rbegin(), result.rend());
    measure::Profile out = radiometry::applyResponse(response, rising, values);
    // Turned back, out[i] belongs to keys[i] again.
    std::reverse(out.begin(), out.end());
    return out;
}

QString unitsAxisLabel(radiometry::Units units)
{
    switch (units) {
    case radiometry::Units::Counts:
        return QStringLiteral("Signal (counts)");
    case radiometry::Units::Linear:
        return QStringLiteral("Signal (linear, fraction of full scale)");
    case radiometry::Units::RelativeIrradiance:
        break;
    }
    return QStringLiteral("Relative irradiance (a.u.)");
}

} // namespace dunel::profile_window
