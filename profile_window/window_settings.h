#pragma once

#include "instrument/entries.h"
#include "measure/calibration.h"
#include "measure/measurement.h"
#include "measure/peaks.h"
#include "sampling/profile_sampling.h"
#include "profile_window/overlay.h"
#include "profile_window/profile_model.h"
#include "profile_window/spectral_axis.h"
#include "wavelength/auto_calibration.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace dunel::profile_window {

// What the window keeps between runs, beside its geometry and calibrations.
struct WindowSettings {
    profile::ProfileRegion region; // its channel is the choice's
    ChannelChoice channel = ChannelChoice::Red;
    // Freeze is never kept: a window that opens frozen looks broken.
    measure::ProcessingOptions processing;
    int captureFrames = 10;
    int waterfallDepth = measure::Waterfall().depth();
    measure::PeakSettings peaks{20, 5};
    bool colourPanel = false; // shown: its metrics are worked out
    KeptOverlays overlays;
    RadiometryChoices radiometry;
    QStringList markedElements; // whose known lines a calibrated plot marks
    RamanSetting raman;
    // The trends followed, by their texts, in the panel's order.
    QStringList trends;
};

// Where "Serve on the network" listens, and the token file it reads (empty:
// a token is made when it starts, and it serves only on loopback).
struct ServeSettings {
    QString listen = QStringLiteral("127.0.0.1:8765");
    QString tokenFile;
};

// The window's settings file (INI). Values it does not hold read as the
// defaults; a choice out of range as the nearest one.
class WindowSettingsFile {
public:
    explicit WindowSettingsFile(QString fileName);

    WindowSettings load() const;
    void save(const WindowSettings &settings) const;

    // Kept per device and frame size in the instrument store; none removes
    // the one kept. refused gets one line when there is something to say (a
    // stored calibration not used, the store refused, the old ones carried
    // over); setCalibration returns why it could not store.
    // made, if given, gets when, from what and with which settings it was made.
    // A calibration that is an automatic proposal is stored with its
    // matched lines and RMS.
    std::optional<measure::Calibration> calibration(const QString &device, QSize frameSize,
                                                    QString *refused = nullptr,
                                                    instrument::Provenance *made = nullptr) const;
    std::optional<QString> setCalibration(const QString &device, QSize frameSize,
                                          const std::optional<measure::Calibration> &calibration,
                                          const profile::ProfileRegion &region,
                                          const std::optional<wavelength::CalibrationProposal> &proposal = {}) const;
    // The instrument store the window uses.
    const QString &storeFile() const { return storeFile_; }

    QByteArray geometry() const;
    void setGeometry(const QByteArray &geometry) const;
    ServeSettings serve() const;
    void setServe(const ServeSettings &serve) const;

private:
    QString fileName_;
    QString storeFile_;
};

} // namespace dunel::profile_window
