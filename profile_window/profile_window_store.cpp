#include "profile_window/profile_window.h"

#include "controls/exposure_and_gain.h"
#include "profile_window/store_dialog.h"

#include <exception>

// The profile window's side of the instrument store: its entries listed
// against the camera as it is now, and the calibration's origin for exports.
namespace dunel::profile_window {

instrument::CurrentSettings ProfileWindow::currentSettings() const
{
    instrument::CurrentSettings now{{calibratedDevice_, model_.frameSize()}, {}, {}, model_.region()};
    try {
        if (const auto controls = source_->openControls()) {
            const auto settings = capture::readExposureAndGain(*controls);
            now.exposure = settings.exposure;
            now.gain = settings.gain;
        }
    } catch (const std::exception &) {
        // No controls to reach: exposure and gain are not known.
    }
    return now;
}

void ProfileWindow::showStore()
{
    StoreDialog dialog(settings_.storeFile(), currentSettings(), this);
    connect(&dialog, &StoreDialog::removed, this,
            [this](instrument::EntryKind kind, const instrument::InstrumentKey &key) {
                if (kind == instrument::EntryKind::Calibration && key.device == calibratedDevice_
                    && key.frameSize == model_.frameSize()) {
                    model_.setCalibration(std::nullopt);
                    calibrationMade_.reset();
                    scheduleRefresh();
                }
            });
    dialog.exec();
    // A tone curve or response removed is no longer offered.
    updateRadiometry();
}

QString ProfileWindow::calibrationMadeText() const
{
    if (!calibrationMade_)
        return {};
    const auto &made = *calibrationMade_;
    return QStringLiteral("%1 (%2) by %3")
        .arg(made.made.isValid() ? made.made.toUTC().toString(Qt::ISODate) : QStringLiteral("at an unknown time"),
             instrument::ageText(made.made, QDateTime::currentDateTimeUtc()), made.madeFrom);
}

} // namespace dunel::profile_window
