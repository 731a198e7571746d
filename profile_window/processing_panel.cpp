#include "profile_window/processing_panel.h"

#include "profile_window/window_labels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSpinBox>

namespace dunel::profile_window {

ProcessingPanel::ProcessingPanel(int waterfallDepth, QWidget *parent)
    : QGroupBox(QStringLiteral("Processing"), parent)
{
    auto *form = new QFormLayout(this);
    meanCount_ = new QSpinBox(this);
    meanCount_->setObjectName(QStringLiteral("meanCount"));
    meanCount_->setRange(1, 1000);
    meanCount_->setToolTip(QStringLiteral("Running mean of the last N profiles (1: off)"));
    smoothing_ = new QDoubleSpinBox(this);
    smoothing_->setObjectName(QStringLiteral("smoothing"));
    smoothing_->setRange(0.01, 1);
    smoothing_->setSingleStep(0.05);
    smoothing_->setValue(1);
    smoothing_->setToolTip(QStringLiteral("Exponential smoothing: weight of the newest profile (1: off)"));
    peakHold_ = new QCheckBox(QStringLiteral("Peak hold"), this);
    peakHold_->setObjectName(QStringLiteral("peakHold"));
    freeze_ = new QCheckBox(QStringLiteral("Freeze"), this);
    freeze_->setObjectName(QStringLiteral("freeze"));
    subtractDark_ = new QCheckBox(QStringLiteral("Subtract dark"), this);
    subtractDark_->setObjectName(QStringLiteral("subtractDark"));
    subtractDark_->setChecked(true);
    result_ = new QComboBox(this);
    result_->setObjectName(QStringLiteral("result"));
    result_->addItems(resultLabels());
    waterfallDepth_ = new QSpinBox(this);
    waterfallDepth_->setObjectName(QStringLiteral("waterfallDepth"));
    waterfallDepth_->setRange(10, 2000);
    waterfallDepth_->setValue(waterfallDepth);
    auto *checks = new QHBoxLayout;
    checks->addWidget(peakHold_);
    checks->addWidget(freeze_);
    form->addRow(QStringLiteral("Mean of last"), meanCount_);
    form->addRow(QStringLiteral("Smoothing"), smoothing_);
    form->addRow(checks);
    form->addRow(subtractDark_);
    form->addRow(QStringLiteral("Show"), result_);
    form->addRow(QStringLiteral("Waterfall rows"), waterfallDepth_);
    connect(meanCount_, &QSpinBox::valueChanged, this, &ProcessingPanel::edited);
    connect(smoothing_, &QDoubleSpinBox::valueChanged, this, &ProcessingPanel::edited);
    connect(result_, &QComboBox::currentIndexChanged, this, &ProcessingPanel::edited);
    for (QCheckBox *c : {peakHold_, freeze_, subtractDark_})
        connect(c, &QCheckBox::toggled, this, &ProcessingPanel::edited);
    connect(waterfallDepth_, &QSpinBox::valueChanged, this, &ProcessingPanel::waterfallDepthEdited);
}

measure::ProcessingOptions ProcessingPanel::options() const
{
    measure::ProcessingOptions options;
    options.meanCount = meanCount_->value();
    options.smoothing = smoothing_->value();
    options.peakHold = peakHold_->isChecked();
    options.freeze = freeze_->isChecked();
    options.subtractDark = subtractDark_->isChecked();
    options.result = static_cast<measure::ResultKind>(result_->currentIndex());
    return options;
}

int ProcessingPanel::waterfallDepth() const
{
    return waterfallDepth_->value();
}

void ProcessingPanel::setOptions(const measure::ProcessingOptions &options)
{
    const QSignalBlocker blockers[] = {QSignalBlocker(meanCount_), QSignalBlocker(smoothing_),
                                       QSignalBlocker(peakHold_),  QSignalBlocker(freeze_),
                                       QSignalBlocker(subtractDark_), QSignalBlocker(result_)};
    meanCount_->setValue(options.meanCount);
    smoothing_->setValue(options.smoothing);
    peakHold_->setChecked(options.peakHold);
    freeze_->setChecked(options.freeze);
    subtractDark_->setChecked(options.subtractDark);
    result_->setCurrentIndex(static_cast<int>(options.result));
}

void ProcessingPanel::setWaterfallDepth(int depth)
{
    const QSignalBlocker blocker(waterfallDepth_);
    waterfallDepth_->setValue(depth);
}

void ProcessingPanel::toggleFreeze()
{
    freeze_->toggle();
}

} // namespace dunel::profile_window
