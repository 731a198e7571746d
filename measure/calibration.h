#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace dunel::measure {

// A column (sub-column position of a peak) known to show a wavelength.
struct CalibrationPoint {
    double column = 0;
    double wavelength = 0; // nm

    friend bool operator==(const CalibrationPoint &, const CalibrationPoint &) = default;
};

// wavelength(column) = c0 + c1·column + c2·column² + c3·column³ (as many
// terms as the degree needs), fitted by least squares.
struct Calibration {
    std::vector<CalibrationPoint> points;
    int degree = 1;
    std::vector<double> coefficients; // c0 first
    std::vector<double> residuals;    // measured − fitted wavelength, per point
    double rSquared = 1;

    double wavelengthAt(double column) const;
    // "λ = 400.000 + 0.150000·x" and so on, for showing the fit.
    QString formula() const;
};

struct CalibrationFit {
    std::optional<Calibration> calibration;
    QString error; // why there is none, in words for the user
};

constexpr int maxCalibrationDegree = 3;
// Far ultraviolet to far infrared: beyond any sensor a camera has, but wide
// enough for any grating's order a user may compute.
constexpr double lowestWavelength = 100;
constexpr double highestWavelength = 20'000;

// Linear from two points; degree up to 3 needs degree + 1 points at distinct
// columns. Refused: too few points, a column or a wavelength given twice, a
// value that is not a number, a wavelength outside lowestWavelength to
// highestWavelength, a fit that is not finite, a degree out of range, or a mapping that does
// not run one way over the points (a wavelength that goes back as the column
// grows cannot be a spectrometer's).
CalibrationFit fitCalibration(const std::vector<CalibrationPoint> &points, int degree);

// The polynomial with these coefficients (c0 first) and its slope, at x.
double polynomialAt(const std::vector<double> &coefficients, double x);
double polynomialSlopeAt(const std::vector<double> &coefficients, double x);

// A fit that is made but poor: R² below 0.999, or a point further than 2 nm
// from the curve (a peak picked wrongly, a wavelength mistyped). One line
// for the user, or nothing for a good fit.
std::optional<QString> poorFitWarning(const Calibration &calibration);

} // namespace dunel::measure
