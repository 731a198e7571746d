/*
 * Maps a linear signal to its code value by one of three curves, after clamping it to 0 to 1 so
 * that pow() gets no negative base.
 */
#include "simulator/tone_curve.h"

#include <algorithm>
#include <cmath>

namespace dunel::simulator {

double ToneCurve::operator()(double signal) const
{
    const double s = std::clamp(signal, 0.0, 1.0);
    switch (kind) {
    case Kind::Linear:
        return s;
    case Kind::Srgb:
        // IEC 61966-2-1's encoding.
        return s <= 0.0031308 ? 12.92 * s : 1.055 * std::pow(s, 1 / 2.4) - 0.055;
    case Kind::Power:
        return std::pow(s, 1 / exponent);
    }
    return s;
}

} // namespace dunel::simulator
