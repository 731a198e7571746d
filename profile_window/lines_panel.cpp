#include "profile_window/lines_panel.h"

#include "wavelength/line_identification.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace dunel::profile_window {
namespace {

constexpr int boxesPerRow = 4;

} // namespace

LinesPanel::LinesPanel(QWidget *parent)
    : QGroupBox(QStringLiteral("Known lines and Raman shift"), parent)
{
    setObjectName(QStringLiteral("linesPanel"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    const QStringList names = wavelength::identificationElements();
    for (int i = 0; i < names.size(); ++i) {
        auto *box = new QCheckBox(names[i], this);
        box->setObjectName(QStringLiteral("mark") + names[i]);
        box->setToolTip(QStringLiteral("Mark the known lines of %1 on the plot").arg(names[i]));
        grid->addWidget(box, i / boxesPerRow, i % boxesPerRow);
        elementBoxes_.push_back(box);
        connect(box, &QCheckBox::toggled, this, &LinesPanel::changed);
    }
    layout->addLayout(grid);

    laserSource_ = new QComboBox(this);
    laserSource_->setObjectName(QStringLiteral("laserSource"));
    laserSource_->addItem(QStringLiteral("Wavelength axis"), static_cast<int>(LaserSource::Off));
    laserSource_->addItem(QStringLiteral("Raman shift, laser at"), static_cast<int>(LaserSource::Typed));
    laserSource_->addItem(QStringLiteral("Raman shift, laser the strongest line"),
                          static_cast<int>(LaserSource::StrongestLine));
    laserNm_ = new QDoubleSpinBox(this);
    laserNm_->setObjectName(QStringLiteral("laserNm"));
    laserNm_->setRange(200, 2000);
    laserNm_->setDecimals(3);
    laserNm_->setSuffix(QStringLiteral(" nm"));
    laserNm_->setValue(RamanSetting().typedNm);
    laserNm_->setToolTip(QStringLiteral("The laser's wavelength in air"));
    auto *raman = new QHBoxLayout;
    raman->addWidget(laserSource_, 1);
    raman->addWidget(laserNm_);
    layout->addLayout(raman);
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("ramanState"));
    state_->setWordWrap(true);
    layout->addWidget(state_);

    connect(laserSource_, &QComboBox::currentIndexChanged, this, [this] {
        showEnabled();
        emit changed();
    });
    connect(laserNm_, &QDoubleSpinBox::valueChanged, this, &LinesPanel::changed);
    showEnabled();
}

QStringList LinesPanel::elements() const
{
    QStringList chosen;
    for (const QCheckBox *box : elementBoxes_)
        if (box->isChecked())
            chosen << box->text();
    return chosen;
}

RamanSetting LinesPanel::ramanSetting() const
{
    return {static_cast<LaserSource>(laserSource_->currentData().toInt()), laserNm_->value()};
}

void LinesPanel::setElements(const QStringList &elements)
{
    for (QCheckBox *box : elementBoxes_) {
        const QSignalBlocker blocker(box);
        box->setChecked(elements.contains(box->text()));
    }
}

void LinesPanel::setRamanSetting(const RamanSetting &setting)
{
    const QSignalBlocker source(laserSource_);
    const QSignalBlocker nm(laserNm_);
    laserSource_->setCurrentIndex(std::max(0, laserSource_->findData(static_cast<int>(setting.source))));
    laserNm_->setValue(setting.typedNm);
    showEnabled();
}

void LinesPanel::setCalibrated(bool calibrated)
{
    if (calibrated == calibrated_)
        return;
    calibrated_ = calibrated;
    showEnabled();
}

void LinesPanel::showLaser(const QString &text)
{
    if (calibrated_)
        state_->setText(text);
}

void LinesPanel::showEnabled()
{
    // The choices stay as they are, to come back with a calibration.
    for (QCheckBox *box : elementBoxes_)
        box->setEnabled(calibrated_);
    laserSource_->setEnabled(calibrated_);
    laserNm_->setEnabled(calibrated_ && ramanSetting().source == LaserSource::Typed);
    if (!calibrated_)
        state_->setText(QStringLiteral("Lines and Raman shift need a wavelength calibration (Measure → Calibrate "
                                       "wavelength…)."));
    else if (ramanSetting().source == LaserSource::Off)
        state_->clear();
}

} // namespace dunel::profile_window
