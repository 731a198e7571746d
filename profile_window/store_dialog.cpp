/*
 * Shows an instrument store file as a table and removes the selected entry from it. reload() opens
 * the file, keeps its entries in entries_ and fills one table row per entry in the same order, so
 * a row number is also an index into entries_. removeRow() relies on that, changes the file and
 * then reloads, so the table shows what the file holds. The settings the entries are checked
 * against are those given to the constructor.
 */
#include "profile_window/store_dialog.h"

#include "instrument/instrument_store.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dunel::profile_window {
namespace {

// The header labels and the cells array in reload() share this order, and ColumnCount must stay
// last to be their number.
enum Column { Kind, Device, What, Age, MadeFrom, Now, ColumnCount };

QString nowText(const instrument::EntryListing &entry, const instrument::CurrentSettings &now)
{
    const auto check = instrument::checkEntry(entry.kind, entry.key, entry.provenance, now);
    // A reason against the entry outranks its warnings, which are read only when it applies; two
    // warnings read "applies; first; second".
    if (!check.applies)
        return QStringLiteral("not applied: ") + check.reason;
    if (!check.warnings.isEmpty())
        return QStringLiteral("applies; ") + check.warnings.join(QStringLiteral("; "));
    return QStringLiteral("applies");
}

} // namespace

StoreDialog::StoreDialog(QString storeFile, instrument::CurrentSettings now, QWidget *parent)
    : QDialog(parent)
    , storeFile_(std::move(storeFile))
    , now_(std::move(now))
    , table_(new QTableWidget(0, ColumnCount, this))
    , problem_(new QLabel(this))
    , remove_(new QPushButton(QStringLiteral("Remove"), this))
{
    setWindowTitle(QStringLiteral("Instrument store"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Entry"), QStringLiteral("Device"), QStringLiteral("Frame size or name"),
                                       QStringLiteral("Age"), QStringLiteral("Made from"), QStringLiteral("Now")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    problem_->setWordWrap(true);
    auto *place = new QLabel(storeFile_, this);
    place->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(remove_, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(remove_, &QPushButton::clicked, this, [this] { removeRow(table_->currentRow()); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(place);
    layout->addWidget(table_);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    resize(900, 360);
    reload();
}

QString StoreDialog::problem() const
{
    return problem_->text();
}

void StoreDialog::reload()
{
    const auto opened = instrument::InstrumentStore::open(storeFile_);
    // A store that did not open gives an empty table, with the reason in the problem label.
    entries_ = opened.store ? opened.store->entries() : std::vector<instrument::EntryListing>{};
    problem_->setText(opened.error);
    // One time is read for the whole table, so the ages are measured against the same moment.
    const QDateTime time = QDateTime::currentDateTimeUtc();
    table_->setRowCount(static_cast<int>(entries_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const auto &entry = entries_[static_cast<std::size_t>(row)];
        const QSize size = entry.key.frameSize;
        const QString what = entry.kind == instrument::EntryKind::Preset
                                 ? entry.name
                                 : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        const QString cells[ColumnCount] = {instrument::entryKindName(entry.kind), entry.key.device, what,
                                            instrument::ageText(entry.provenance.made, time), entry.provenance.madeFrom,
                                            nowText(entry, now_)};
        for (int column = 0; column < ColumnCount; ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    table_->resizeColumnsToContents();
    remove_->setEnabled(!entries_.empty());
}

void StoreDialog::removeRow(int row)
{
    // currentRow() is -1 while no cell is current, so a click on Remove may bring a row outside
    // the list.
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    // A copy, not a reference: reload() replaces entries_ before the signal below uses the entry.
    const auto entry = entries_[static_cast<std::size_t>(row)];
    const auto failed = instrument::InstrumentStore::update(
        storeFile_, [&entry](instrument::InstrumentStore &store) { store.remove(entry.kind, entry.key, entry.name); });
    // Reloads before the failure is shown, because reload() sets the problem text itself and would
    // wipe the message.
    reload();
    if (failed) {
        problem_->setText(*failed);
        return;
    }
    emit removed(entry.kind, entry.key);
}

} // namespace dunel::profile_window
