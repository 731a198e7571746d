#include "profile_window/peaks_panel.h"

#include "profile_window/window_labels.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dunel::profile_window {

PeaksPanel::PeaksPanel(QWidget *parent)
    : QGroupBox(QStringLiteral("Peaks"), parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    prominence_ = new QDoubleSpinBox(this);
    prominence_->setObjectName(QStringLiteral("prominence"));
    prominence_->setRange(0.01, 100000);
    prominence_->setValue(20);
    distance_ = new QSpinBox(this);
    distance_->setObjectName(QStringLiteral("distance"));
    distance_->setRange(1, 1000);
    distance_->setValue(5);
    form->addRow(QStringLiteral("Prominence at least"), prominence_);
    form->addRow(QStringLiteral("Columns apart at least"), distance_);
    layout->addLayout(form);
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName(QStringLiteral("peakTable"));
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setMinimumHeight(120);
    layout->addWidget(table_);
    auto *copy = new QPushButton(QStringLiteral("Copy table"), this);
    copy->setObjectName(QStringLiteral("copyPeaks"));
    layout->addWidget(copy);
    connect(copy, &QPushButton::clicked, this, &PeaksPanel::copyRequested);
    connect(prominence_, &QDoubleSpinBox::valueChanged, this, &PeaksPanel::edited);
    connect(distance_, &QSpinBox::valueChanged, this, &PeaksPanel::edited);
}

measure::PeakSettings PeaksPanel::settings() const
{
    return {prominence_->value(), distance_->value()};
}

void PeaksPanel::setSettings(const measure::PeakSettings &settings)
{
    const QSignalBlocker blockers[] = {QSignalBlocker(prominence_), QSignalBlocker(distance_)};
    prominence_->setValue(settings.minProminence);
    distance_->setValue(settings.minDistance);
}

void PeaksPanel::showPeaks(const std::vector<measure::Peak> &peaks, const QString &heading, bool calibrated,
                           const std::function<QString(const measure::Peak &)> &position,
                           const std::function<QString(const measure::Peak &)> &line)
{
    table_->setHorizontalHeaderLabels({heading, QStringLiteral("Value"), QStringLiteral("Prominence"), QStringLiteral("Line")});
    table_->setRowCount(static_cast<int>(peaks.size()));
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const int r = static_cast<int>(i);
        const auto set = [&](int c, const QString &text) {
            if (auto *item = table_->item(r, c))
                item->setText(text);
            else
                table_->setItem(r, c, new QTableWidgetItem(text));
        };
        set(0, position(peaks[i]));
        set(1, valueText(peaks[i].value));
        set(2, valueText(peaks[i].prominence));
        set(3, calibrated ? line(peaks[i]) : QString());
    }
}

} // namespace dunel::profile_window
