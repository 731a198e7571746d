/*
 * Shows a profile region in input boxes and reads it back from them. A user's change is announced
 * by edited(), which carries no data, so the listener calls region() and channelChoice(). The
 * setters block the boxes' signals, so a listener may write a region back without setting off
 * another edited(). The channel has its own setter because the red-green-blue choice has no single
 * channel to match.
 */
#include "profile_window/region_panel.h"

#include "profile_window/window_labels.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace dunel::profile_window {
namespace {

// Bounds the row as well as the columns.
constexpr int maxColumns = 16384;

} // namespace

RegionPanel::RegionPanel(QWidget *parent)
    : QGroupBox(QStringLiteral("Region"), parent)
{
    auto *form = new QFormLayout(this);
    const auto spin = [this](const char *name, int low, int high) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(low, high);
        // Typing 1200 reports once, on Enter or when the box loses focus, and not for 1, 12 and
        // 120 on the way.
        s->setKeyboardTracking(false);
        return s;
    };
    row_ = spin("row", 0, maxColumns);
    band_ = spin("band", 1, 1024);
    firstColumn_ = spin("firstColumn", 0, maxColumns);
    lastColumn_ = spin("lastColumn", 0, maxColumns);
    tilt_ = new QDoubleSpinBox(this);
    tilt_->setObjectName(QStringLiteral("tilt"));
    tilt_->setRange(-2, 2);
    // The box rounds to four decimals: a tilt of 0.00123 set here reads back as 0.0012.
    tilt_->setDecimals(4);
    tilt_->setSingleStep(0.001);
    tilt_->setKeyboardTracking(false);
    tilt_->setToolTip(QStringLiteral("Rows per column the line descends"));
    channel_ = new QComboBox(this);
    channel_->setObjectName(QStringLiteral("channel"));
    // The labels must come in the order of ChannelChoice, as the index is cast to it.
    channel_->addItems(channelChoiceLabels());
    form->addRow(QStringLiteral("Row"), row_);
    form->addRow(QStringLiteral("Band (rows)"), band_);
    form->addRow(QStringLiteral("First column"), firstColumn_);
    form->addRow(QStringLiteral("Last column"), lastColumn_);
    form->addRow(QStringLiteral("Tilt (rows/column)"), tilt_);
    form->addRow(QStringLiteral("Channel"), channel_);
    for (QSpinBox *s : {row_, band_, firstColumn_, lastColumn_})
        connect(s, &QSpinBox::valueChanged, this, &RegionPanel::edited);
    connect(tilt_, &QDoubleSpinBox::valueChanged, this, &RegionPanel::edited);
    connect(channel_, &QComboBox::currentIndexChanged, this, &RegionPanel::edited);
}

profile::ProfileRegion RegionPanel::region() const
{
    profile::ProfileRegion region;
    region.row = row_->value();
    region.band = band_->value();
    region.firstColumn = firstColumn_->value();
    // First 500 and last 300 give a region of the single column 500; the box itself goes on
    // showing 300.
    region.lastColumn = std::max(firstColumn_->value(), lastColumn_->value());
    region.tilt = tilt_->value();
    // The cast needs every choice but RedGreenBlue to have the same value as its profile::Channel.
    const ChannelChoice choice = channelChoice();
    region.channel = choice == ChannelChoice::RedGreenBlue ? profile::Channel::Red
                                                           : static_cast<profile::Channel>(choice);
    return region;
}

ChannelChoice RegionPanel::channelChoice() const
{
    return static_cast<ChannelChoice>(channel_->currentIndex());
}

void RegionPanel::setRegion(const profile::ProfileRegion &region)
{
    // The channel box is left out because region.channel is not applied here.
    const QSignalBlocker blockers[] = {QSignalBlocker(row_), QSignalBlocker(band_), QSignalBlocker(firstColumn_),
                                       QSignalBlocker(lastColumn_), QSignalBlocker(tilt_)};
    row_->setValue(region.row);
    band_->setValue(region.band);
    firstColumn_->setValue(region.firstColumn);
    lastColumn_->setValue(region.lastColumn);
    tilt_->setValue(region.tilt);
}

void RegionPanel::setChannelChoice(ChannelChoice choice)
{
    const QSignalBlocker blocker(channel_);
    channel_->setCurrentIndex(static_cast<int>(choice));
}

} // namespace dunel::profile_window
