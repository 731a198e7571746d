#pragma once

#include "sampling/profile_sampling.h"
#include "profile_window/profile_model.h"

#include <QGroupBox>

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace dunel::profile_window {

// Where the profile is read: row, band, columns, tilt and channel.
class RegionPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit RegionPanel(QWidget *parent = nullptr);

    // What the boxes hold, the last column no left of the first; the
    // channel is the choice's first.
    profile::ProfileRegion region() const;
    ChannelChoice channelChoice() const;
    // Fill the boxes (each keeps to its range) without telling edited().
    void setRegion(const profile::ProfileRegion &region);
    void setChannelChoice(ChannelChoice choice);

signals:
    // The user changed a box.
    void edited();

private:
    QSpinBox *row_ = nullptr;
    QSpinBox *band_ = nullptr;
    QSpinBox *firstColumn_ = nullptr;
    QSpinBox *lastColumn_ = nullptr;
    QDoubleSpinBox *tilt_ = nullptr;
    QComboBox *channel_ = nullptr;
};

} // namespace dunel::profile_window
