#include "profile_window/window_settings.h"

#include "measure/calibration_store.h"

#include <QSettings>

#include <algorithm>

namespace dunel::profile_window {
namespace {

constexpr int lastChoice = static_cast<int>(ChannelChoice::RedGreenBlue);
constexpr int lastResult = static_cast<int>(measure::ResultKind::Absorbance);

} // namespace

WindowSettingsFile::WindowSettingsFile(QString fileName)
    : fileName_(std::move(fileName))
{
}

WindowSettings WindowSettingsFile::load() const
{
    const QSettings s(fileName_, QSettings::IniFormat);
    const WindowSettings d;
    WindowSettings w;
    w.region.row = s.value(QStringLiteral("region/row"), d.region.row).toInt();
    w.region.band = s.value(QStringLiteral("region/band"), d.region.band).toInt();
    w.region.firstColumn = s.value(QStringLiteral("region/firstColumn"), d.region.firstColumn).toInt();
    w.region.lastColumn = s.value(QStringLiteral("region/lastColumn"), d.region.lastColumn).toInt();
    w.region.tilt = s.value(QStringLiteral("region/tilt"), d.region.tilt).toDouble();
    w.channel = static_cast<ChannelChoice>(std::clamp(s.value(QStringLiteral("region/channel"), 0).toInt(), 0, lastChoice));
    w.processing.meanCount = s.value(QStringLiteral("processing/meanCount"), d.processing.meanCount).toInt();
    w.processing.smoothing = s.value(QStringLiteral("processing/smoothing"), d.processing.smoothing).toDouble();
    w.processing.peakHold = s.value(QStringLiteral("processing/peakHold"), d.processing.peakHold).toBool();
    w.processing.subtractDark = s.value(QStringLiteral("processing/subtractDark"), d.processing.subtractDark).toBool();
    w.processing.result = static_cast<measure::ResultKind>(
        std::clamp(s.value(QStringLiteral("processing/result"), 0).toInt(), 0, lastResult));
    w.captureFrames = s.value(QStringLiteral("processing/captureFrames"), d.captureFrames).toInt();
    w.waterfallDepth = s.value(QStringLiteral("processing/waterfallDepth"), d.waterfallDepth).toInt();
    w.peaks.minProminence = s.value(QStringLiteral("peaks/prominence"), d.peaks.minProminence).toDouble();
    w.peaks.minDistance = s.value(QStringLiteral("peaks/distance"), d.peaks.minDistance).toInt();
    return w;
}

void WindowSettingsFile::save(const WindowSettings &w) const
{
    QSettings s(fileName_, QSettings::IniFormat);
    s.setValue(QStringLiteral("region/row"), w.region.row);
    s.setValue(QStringLiteral("region/band"), w.region.band);
    s.setValue(QStringLiteral("region/firstColumn"), w.region.firstColumn);
    s.setValue(QStringLiteral("region/lastColumn"), w.region.lastColumn);
    s.setValue(QStringLiteral("region/tilt"), w.region.tilt);
    s.setValue(QStringLiteral("region/channel"), static_cast<int>(w.channel));
    s.setValue(QStringLiteral("processing/meanCount"), w.processing.meanCount);
    s.setValue(QStringLiteral("processing/smoothing"), w.processing.smoothing);
    s.setValue(QStringLiteral("processing/peakHold"), w.processing.peakHold);
    s.setValue(QStringLiteral("processing/subtractDark"), w.processing.subtractDark);
    s.setValue(QStringLiteral("processing/result"), static_cast<int>(w.processing.result));
    s.setValue(QStringLiteral("processing/captureFrames"), w.captureFrames);
    s.setValue(QStringLiteral("processing/waterfallDepth"), w.waterfallDepth);
    s.setValue(QStringLiteral("peaks/prominence"), w.peaks.minProminence);
    s.setValue(QStringLiteral("peaks/distance"), w.peaks.minDistance);
}

std::optional<measure::Calibration> WindowSettingsFile::calibration(const QString &device, QSize frameSize,
                                                                    QString *refused) const
{
    QSettings settings(fileName_, QSettings::IniFormat);
    return measure::CalibrationStore(settings).load(device, frameSize, refused);
}

void WindowSettingsFile::setCalibration(const QString &device, QSize frameSize,
                                        const std::optional<measure::Calibration> &calibration) const
{
    QSettings settings(fileName_, QSettings::IniFormat);
    measure::CalibrationStore store(settings);
    if (calibration)
        store.save(device, frameSize, *calibration);
    else
        store.remove(device, frameSize);
}

QByteArray WindowSettingsFile::geometry() const
{
    return QSettings(fileName_, QSettings::IniFormat).value(QStringLiteral("window/geometry")).toByteArray();
}

void WindowSettingsFile::setGeometry(const QByteArray &geometry) const
{
    QSettings(fileName_, QSettings::IniFormat).setValue(QStringLiteral("window/geometry"), geometry);
}

} // namespace dunel::profile_window
