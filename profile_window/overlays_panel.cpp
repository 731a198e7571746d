#include "profile_window/overlays_panel.h"

#include "spectrum/read_error.h"
#include "spectrum/spectrum_file.h"
#include "spectrum/spectrum_match.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace dunel::profile_window {

namespace {

// Apart from the traces' red, green and blue.
const QColor overlayColours[] = {QColor(0x50, 0x50, 0x50), QColor(0xd0, 0x80, 0x00), QColor(0x80, 0x30, 0xb0),
                          QColor(0x00, 0x90, 0x90), QColor(0xa0, 0x60, 0x40)};

} // namespace

OverlaysPanel::OverlaysPanel(QWidget *parent) : QGroupBox(QStringLiteral("Overlays"), parent)
{
    setObjectName(QStringLiteral("overlaysPanel"));
    auto *layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("overlayList"));
    list_->setMaximumHeight(110);
    layout->addWidget(list_);
    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Add…"), this);
    auto *remove = new QPushButton(QStringLiteral("Remove"), this);
    normalise_ = new QCheckBox(QStringLiteral("Scale to the live height"), this);
    normalise_->setObjectName(QStringLiteral("overlayNormalise"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    layout->addWidget(normalise_);
    connect(add, &QPushButton::clicked, this, &OverlaysPanel::chooseFiles);
    connect(remove, &QPushButton::clicked, this, &OverlaysPanel::removeSelected);
    connect(normalise_, &QCheckBox::toggled, this, &OverlaysPanel::changed);
    connect(list_, &QListWidget::itemChanged, this, &OverlaysPanel::changed);
}

bool OverlaysPanel::addFile(const QString &fileName)
{
    if (const auto refused = load(fileName, true)) {
        emit failed(*refused);
        return false;
    }
    emit changed();
    return true;
}

std::optional<QString> OverlaysPanel::load(const QString &fileName, bool shown)
{
    try {
        auto file = spectrum::readSpectrumFile(fileName.toStdString());
        const QColor colour = overlayColours[loaded_.size() % std::size(overlayColours)];
        const QFileInfo info(fileName);
        loaded_.push_back({info.absoluteFilePath(), info.fileName(), colour, std::move(file.spectrum)});
    } catch (const spectrum::SpectrumReadError &error) {
        return QStringLiteral("Could not load the overlay: %1").arg(QString::fromStdString(error.what()));
    }
    auto *item = new QListWidgetItem(loaded_.back().name, list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    item->setForeground(loaded_.back().colour);
    return std::nullopt;
}

KeptOverlays OverlaysPanel::kept() const
{
    KeptOverlays kept;
    kept.normalised = normalise_->isChecked();
    for (std::size_t i = 0; i < loaded_.size(); ++i)
        kept.files.push_back({loaded_[i].file, list_->item(static_cast<int>(i))->checkState() == Qt::Checked});
    return kept;
}

QStringList OverlaysPanel::restore(const KeptOverlays &kept)
{
    QStringList refused;
    {
        const QSignalBlocker quiet(this);
        for (const KeptOverlay &overlay : kept.files)
            if (const auto why = load(overlay.file, overlay.shown))
                refused << *why;
        normalise_->setChecked(kept.normalised);
    }
    emit changed();
    return refused;
}

void OverlaysPanel::removeSelected()
{
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(loaded_.size()))
        return;
    delete list_->takeItem(row);
    loaded_.erase(loaded_.begin() + row);
    emit changed();
}

void OverlaysPanel::setNormalised(bool on)
{
    normalise_->setChecked(on);
}

std::vector<Overlay> OverlaysPanel::shown(const std::optional<spectrum::Spectrum> &live)
{
    std::vector<Overlay> result;
    const QSignalBlocker quiet(list_); // the scores are not the user's edits
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
        QListWidgetItem *item = list_->item(static_cast<int>(i));
        const Loaded &overlay = loaded_[i];
        const auto score = live ? spectrum::matchScore(*live, overlay.spectrum) : std::nullopt;
        item->setText(overlay.name
                      + (score ? QStringLiteral(" — match %1").arg(*score, 0, 'f', 3) : QStringLiteral(" — no match")));
        if (!live || item->checkState() != Qt::Checked)
            continue;
        result.push_back({overlay.name, overlay.colour,
                          normalise_->isChecked() ? spectrum::scaledToMatch(overlay.spectrum, *live) : overlay.spectrum});
    }
    return result;
}

int OverlaysPanel::count() const
{
    return list_->count();
}

QString OverlaysPanel::rowText(int row) const
{
    const QListWidgetItem *item = list_->item(row);
    return item ? item->text() : QString();
}

void OverlaysPanel::chooseFiles()
{
    const QStringList names = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Add overlay"), QDir::homePath(),
        QStringLiteral("Spectra (*.csv *.sp *.jdx *.dx *.jcamp *.fits *.fit *.fts);;All files (*)"));
    for (const QString &name : names)
        addFile(name);
}

} // namespace dunel::profile_window
