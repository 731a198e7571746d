/*
 * Fits a polynomial from pixel column to wavelength through picked points, and evaluates and
 * prints it. fitCalibration() refuses bad input first, solves by least squares in a centred and
 * scaled variable, converts the coefficients back to plain columns, and then rejects a curve that
 * turns back or is not finite. Coefficients run from the constant term upwards everywhere here. A
 * refusal carries a sentence for the user and no calibration; a fit that is valid but loose is
 * returned, and poorFitWarning() tells it apart.
 */
#include "measure/calibration.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace dunel::measure {
namespace {

CalibrationFit refuse(const QString &why)
{
    return {std::nullopt, why};
}

// Coefficients in x of p((x − centre)/scale), given p's coefficients in u.
std::vector<double> unscale(const Eigen::VectorXd &inU, double centre, double scale)
{
    // For example 500 + 100u with centre 320 and scale 320 becomes 400 + 0.3125x: the constant is
    // 500 − 100 and the slope 100/320. At x = 640, where u is 1, both give 600.
    const auto n = static_cast<std::size_t>(inU.size());
    std::vector<double> inX(n, 0.0);
    // (x − centre)^k / scale^k expanded by the binomial theorem.
    for (std::size_t k = 0; k < n; ++k) {
        double binomial = 1;
        for (std::size_t j = 0; j <= k; ++j) {
            // term: binom(k, j) x^j (−centre)^(k−j) / scale^k
            inX[j] += inU[static_cast<Eigen::Index>(k)] * binomial * std::pow(-centre, static_cast<double>(k - j))
                      / std::pow(scale, static_cast<double>(k));
            // Steps from binom(k, j) to binom(k, j + 1); for k = 3 the values are 1, 3, 3, 1.
            // Multiplying before dividing keeps them whole.
            binomial = binomial * static_cast<double>(k - j) / static_cast<double>(j + 1);
        }
    }
    return inX;
}

} // namespace

// Horner's scheme from the highest coefficient down: {400, 0.3125} at 320 gives 0.3125, then
// 0.3125 · 320 + 400 = 500. No coefficients give 0.
double polynomialAt(const std::vector<double> &c, double x)
{
    double value = 0;
    for (auto it = c.rbegin(); it != c.rend(); ++it)
        value = value * x + *it;
    return value;
}

double polynomialSlopeAt(const std::vector<double> &c, double x)
{
    double value = 0;
    // Runs k from the highest power down to 1, as the constant has no slope. The test comes before
    // the decrement, so an empty or one-element vector skips the loop and gives 0.
    for (std::size_t k = c.size(); k-- > 1;)
        value = value * x + static_cast<double>(k) * c[k];
    return value;
}

double Calibration::wavelengthAt(double column) const
{
    return polynomialAt(coefficients, column);
}

QString Calibration::formula() const
{
    QString text = QStringLiteral("λ = %1").arg(coefficients.empty() ? 0.0 : coefficients[0], 0, 'f', 3);
    for (std::size_t k = 1; k < coefficients.size(); ++k) {
        const double c = coefficients[k];
        // The sign is written here and the number below without it, so that a negative term reads
        // "− 0.5" and not "+ -0.5".
        text += c < 0 ? QStringLiteral(" − ") : QStringLiteral(" + ");
        text += QString::number(std::abs(c), 'g', 6) + QStringLiteral("·x");
        // Powers above 2 all get the same superscript, so the text holds up to degree 3; a higher
        // limit needs more signs here.
        if (k > 1)
            text += k == 2 ? QStringLiteral("²") : QStringLiteral("³");
    }
    return text + QStringLiteral(" nm");
}

CalibrationFit fitCalibration(const std::vector<CalibrationPoint> &points, int degree)
{
    if (degree < 1 || degree > maxCalibrationDegree)
        return refuse(QStringLiteral("The fit takes degree 1 to %1, not %2.").arg(maxCalibrationDegree).arg(degree));
    for (const auto &p : points) {
        // The test for finite numbers is needed on its own: comparisons with NaN are false, so NaN
        // would pass both range checks.
        if (!std::isfinite(p.column) || !std::isfinite(p.wavelength) || p.wavelength <= 0)
            return refuse(QStringLiteral("Every point needs a column and a wavelength above 0 nm."));
        if (p.wavelength < lowestWavelength || p.wavelength > highestWavelength)
            return refuse(QStringLiteral("%1 nm is outside %2 to %3 nm, where a camera's spectrometer could see.")
                              .arg(p.wavelength, 0, 'g', 6)
                              .arg(lowestWavelength)
                              .arg(highestWavelength));
    }
    const auto needed = static_cast<std::size_t>(degree) + 1;
    if (points.size() < needed)
        return refuse(QStringLiteral("A fit of degree %1 needs at least %2 points; there are %3.")
                          .arg(degree)
                          .arg(needed)
                          .arg(points.size()));

    // Sorts a copy, because the result keeps the points, and the residuals that go with them, in
    // the caller's order.
    std::vector<CalibrationPoint> sorted = points;
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.column < b.column; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        // Half a hundredth of a column apart is the same peak picked twice.
        if (std::abs(sorted[i].column - sorted[i - 1].column) < 0.005)
            return refuse(QStringLiteral("Column %1 is given twice.").arg(sorted[i].column, 0, 'f', 2));
    }
    std::vector<double> wavelengths;
    for (const auto &p : sorted)
        wavelengths.push_back(p.wavelength);
    // Sorted by value now, since adjacent_find() sees equal neighbours only and equal wavelengths
    // may sit at distant columns.
    std::sort(wavelengths.begin(), wavelengths.end());
    if (std::adjacent_find(wavelengths.begin(), wavelengths.end()) != wavelengths.end())
        return refuse(QStringLiteral("A wavelength is given for two columns."));

    // Fitted in u = (column − centre)/scale, where the powers stay near 1 and
    // the normal equations would not lose the cubic term to rounding.
    const double low = sorted.front().column;
    const double high = sorted.back().column;
    const double centre = (low + high) / 2;
    // Columns 100 to 740 give centre 420 and scale 320, so u runs from −1 to 1. The lower bound of
    // 1 keeps columns lying very close together from being divided by a tiny number.
    const double scale = std::max((high - low) / 2, 1.0);
    const auto rows = static_cast<Eigen::Index>(sorted.size());
    const auto columns = static_cast<Eigen::Index>(needed);
    Eigen::MatrixXd design(rows, columns);
    Eigen::VectorXd target(rows);
    for (Eigen::Index r = 0; r < rows; ++r) {
        const double u = (sorted[static_cast<std::size_t>(r)].column - centre) / scale;
        double power = 1;
        // Each row holds 1, u, u² and so on, one column per coefficient.
        for (Eigen::Index c = 0; c < columns; ++c, power *= u)
            design(r, c) = power;
        target(r) = sorted[static_cast<std::size_t>(r)].wavelength;
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
    // Enough distinct points can still be too close together to tell the powers apart numerically;
    // solving then would give arbitrary coefficients.
    if (qr.rank() < columns)
        return refuse(QStringLiteral("These points do not determine a fit of degree %1.").arg(degree));
    const Eigen::VectorXd inU = qr.solve(target);

    Calibration calibration;
    calibration.points = points;
    calibration.degree = degree;
    calibration.coefficients = unscale(inU, centre, scale);

    // One way over the points: the slope keeps its sign between the first and
    // the last column (checked at the points and at fine steps between them).
    const double first = polynomialSlopeAt(calibration.coefficients, low);
    constexpr int steps = 200;
    for (int s = 0; s <= steps; ++s) {
        const double x = low + (high - low) * s / steps;
        // A slope of exactly 0 also counts as turning back, at the first column too, because the
        // product is then 0. A NaN is not caught by this comparison and falls to the check for
        // finite numbers below.
        if (polynomialSlopeAt(calibration.coefficients, x) * first <= 0)
            return refuse(QStringLiteral("The fitted wavelength turns back between the points; "
                                         "check the wavelengths or use a lower degree."));
    }

    const double mean = target.mean();
    double residualSquares = 0;
    double totalSquares = 0;
    // Walks the caller's order, not the sorted one, so that residuals[i] belongs to points[i]. A
    // positive residual means the given wavelength lies above the curve.
    for (const auto &p : points) {
        const double r = p.wavelength - calibration.wavelengthAt(p.column);
        calibration.residuals.push_back(r);
        residualSquares += r * r;
        totalSquares += (p.wavelength - mean) * (p.wavelength - mean);
    }
    calibration.rSquared = totalSquares > 0 ? 1.0 - residualSquares / totalSquares : 1.0;
    // Rounding can still overflow where the wavelengths were sane and the
    // columns were not: a fit that is not numbers is no fit.
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!std::all_of(calibration.coefficients.begin(), calibration.coefficients.end(), finite)
        || !std::all_of(calibration.residuals.begin(), calibration.residuals.end(), finite)
        || !std::isfinite(calibration.rSquared))
        return refuse(QStringLiteral("These points give no fit in numbers; check the columns and wavelengths."));
    return {calibration, {}};
}

// Both limits must hold. R² alone can hide one bad point in a wide range: 0.9995 with a point 3 nm
// off still warns. A line through just two points meets both, so the absence of a warning says
// little when there are no points to spare.
std::optional<QString> poorFitWarning(const Calibration &calibration)
{
    constexpr double lowestRSquared = 0.999;
    constexpr double largestResidualNm = 2.0;
    double largest = 0;
    for (const double r : calibration.residuals)
        largest = std::max(largest, std::abs(r));
    if (calibration.rSquared >= lowestRSquared && largest <= largestResidualNm)
        return std::nullopt;
    return QStringLiteral("Poor fit: R² = %1, a point %2 nm off the curve (a good one has R² ≥ %3 and every point "
                          "within %4 nm); check the picked peaks and their wavelengths before using it.")
        .arg(calibration.rSquared, 0, 'f', 6)
        .arg(largest, 0, 'f', 2)
        .arg(lowestRSquared)
        .arg(largestResidualNm);
}

} // namespace dunel::measure
