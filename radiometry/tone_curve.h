#pragma once

// The camera's tone curve: how its 8-bit code follows the linear signal on
// the sensor. Profiles are made linear through it before anything adds or
// divides them, since a gamma-encoded code is not proportional to light.
//
//   const ToneCurve srgb = parseToneCurve("srgb");    // or "linear", "power:2.2"
//   srgb.linearise(128)                               // 0.2158 of full scale
//
// Codes are in 8-bit levels (0 to 255, fractions from averaged bands);
// the linear signal is a fraction of the sensor's full scale (0 to 1).

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dunel::radiometry {

inline constexpr double fullScaleCode = 255;

struct ToneCurve {
    enum class Kind {
        Linear,   // code proportional to signal
        Srgb,     // IEC 61966-2-1's encoding
        Power,    // code = signal^(1 / gamma), a camera's "gamma 2.2"
        Measured, // fitted to an exposure sweep (measured_tone_curve.h)
    };
    Kind kind = Kind::Linear;
    // Power only.
    double gamma = 2.2;
    // Measured only: knots of the curve, codes strictly increasing within 0
    // to 255, their linear signals non-decreasing within 0 to 1; linear between knots,
    // the end knots' slopes beyond them.
    std::vector<double> codes;
    std::vector<double> linear;

    // The linear signal behind a code, clamped to 0 to 1 for codes in 0 to
    // 255 and beyond (a code is never outside it on a camera).
    double linearise(double code) const;
    // The code a linear signal gives (the inverse of linearise, for showing
    // the curve and for weighting by code).
    double encode(double signal) const;

    friend bool operator==(const ToneCurve &, const ToneCurve &) = default;
};

// "linear", "srgb", "power:G" (G within 0.2 to 5) and "measured" for a
// curve with knots. Throws RadiometryError naming what is wrong; a measured
// curve is made by fitMeasuredToneCurve, not from a name.
ToneCurve parseToneCurve(std::string_view text);
std::string toneCurveName(const ToneCurve &curve);

// Throws RadiometryError when a measured curve's knots are unusable (sizes
// that differ, fewer than two, codes not increasing, signals decreasing or
// outside 0 to 1, a value not finite); the chosen kinds check their gamma.
void checkToneCurve(const ToneCurve &curve);

// linearise() of each whole code, for applying the curve pixel by pixel.
std::array<float, 256> linearisationTable(const ToneCurve &curve);

} // namespace dunel::radiometry
