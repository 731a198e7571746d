/*
 * Writes a calibration's degree and points into a QSettings group built from the device and frame
 * size, and turns them back into a calibration through fitCalibration on load. The QSettings
 * object is borrowed by reference and has to outlive the store. Its current group is shared state,
 * so save and load close the array and the group they open before returning; one left open would
 * nest later keys under it.
 */
#include "measure/calibration_store.h"

#include <QSettings>
#include <QUrl>

namespace dunel::measure {

CalibrationStore::CalibrationStore(QSettings &settings)
    : settings_(settings)
{
}

QString CalibrationStore::group(const QString &device, QSize frameSize) const
{
    // Device names hold spaces, slashes and colons; percent-encoding keeps
    // each one a single settings key that reads back as it was.
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(device));
    return QStringLiteral("calibration/%1/%2x%3").arg(key).arg(frameSize.width()).arg(frameSize.height());
}

void CalibrationStore::save(const QString &device, QSize frameSize, const Calibration &calibration)
{
    settings_.beginGroup(group(device, frameSize));
    // An empty key removes everything in the current group. Without this, saving two points over
    // four would leave the old entries 3 and 4 in the file.
    settings_.remove(QString());
    settings_.setValue(QStringLiteral("degree"), calibration.degree);
    settings_.beginWriteArray(QStringLiteral("points"), static_cast<int>(calibration.points.size()));
    for (std::size_t i = 0; i < calibration.points.size(); ++i) {
        settings_.setArrayIndex(static_cast<int>(i));
        settings_.setValue(QStringLiteral("column"), calibration.points[i].column);
        settings_.setValue(QStringLiteral("wavelength"), calibration.points[i].wavelength);
    }
    settings_.endArray();
    settings_.endGroup();
}

std::optional<Calibration> CalibrationStore::load(const QString &device, QSize frameSize, QString *refused) const
{
    settings_.beginGroup(group(device, frameSize));
    // A missing degree reads as 0, which stands for "nothing stored": load then returns nothing
    // and leaves refused untouched.
    const int degree = settings_.value(QStringLiteral("degree"), 0).toInt();
    std::vector<CalibrationPoint> points;
    const int count = settings_.beginReadArray(QStringLiteral("points"));
    for (int i = 0; i < count; ++i) {
        settings_.setArrayIndex(i);
        // A missing or unreadable number becomes 0; a wavelength of 0 lies below lowestWavelength.
        points.push_back({settings_.value(QStringLiteral("column")).toDouble(),
                          settings_.value(QStringLiteral("wavelength")).toDouble()});
    }
    settings_.endArray();
    settings_.endGroup();
    if (degree == 0)
        return std::nullopt;
    // A file edited by hand into a refused fit is as good as none, and said.
    CalibrationFit fit = fitCalibration(points, degree);
    if (!fit.calibration && refused)
        *refused = QStringLiteral("The stored calibration [%1] in %2 is not used: %3")
                       .arg(group(device, frameSize), settings_.fileName(), fit.error);
    return std::move(fit.calibration);
}

void CalibrationStore::remove(const QString &device, QSize frameSize)
{
    settings_.remove(group(device, frameSize));
}

} // namespace dunel::measure
