#pragma once

// The colour panel: the colour and light metrics of the current spectrum
// and its place in the CIE 1931 xy diagram. Checkable, off at first: the
// metrics cost a few milliseconds a refresh that a window not measuring
// light need not spend.

#include "colour/colour_metrics.h"

#include <QGroupBox>

class QLabel;

namespace dunel::profile_window {

class ChromaticityView;
class ProfileModel;

class ColourPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit ColourPanel(QWidget *parent = nullptr);

    // The model's first trace on its calibrated axis, or why not.
    void showModel(const ProfileModel &model);
    void showMetrics(const colour::ColourMetrics &metrics);
    // No metrics, and why (no calibration, not a signal ...).
    void showUnavailable(const QString &why);

    ChromaticityView *chromaticity() const { return view_; }

private:
    QLabel *value(const char *name);

    QLabel *xy_ = nullptr, *uv_ = nullptr, *cct_ = nullptr, *duv_ = nullptr, *ra_ = nullptr, *special_ = nullptr;
    QLabel *peak_ = nullptr, *fwhm_ = nullptr, *dominant_ = nullptr, *notes_ = nullptr;
    ChromaticityView *view_ = nullptr;
};

} // namespace dunel::profile_window
