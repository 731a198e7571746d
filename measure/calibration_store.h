#pragma once

#include "measure/calibration.h"

#include <QSize>
#include <QString>

#include <optional>

class QSettings;

namespace dunel::measure {

// Calibrations kept per device and frame size: the same camera at another
// resolution maps columns to other wavelengths, and another camera has a
// grating of its own. Only the points and the degree are stored; the fit is
// made again when they are read, so what is shown always follows from them.
class CalibrationStore {
public:
    explicit CalibrationStore(QSettings &settings);

    void save(const QString &device, QSize frameSize, const Calibration &calibration);
    // Nothing when none is stored, or when the stored points give no fit (a
    // file edited by hand): then refused, if given, gets one line naming the
    // entry and why.
    std::optional<Calibration> load(const QString &device, QSize frameSize, QString *refused = nullptr) const;
    void remove(const QString &device, QSize frameSize);

private:
    QString group(const QString &device, QSize frameSize) const;

    QSettings &settings_;
};

} // namespace dunel::measure
