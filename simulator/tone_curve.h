#pragma once

namespace dunel::simulator {

// The camera's tone curve from linear sensor signal to the 8-bit code, both
// as fractions of full scale (0 to 1).
struct ToneCurve {
    enum class Kind { Linear, Srgb, Power };
    Kind kind = Kind::Srgb;
    // Power only: code = signal^(1 / exponent), as a camera's "gamma 2.2".
    double exponent = 2.2;

    double operator()(double signal) const;
};

} // namespace dunel::simulator
