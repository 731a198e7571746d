#pragma once

#include "instrument/applicability.h"
#include "instrument/instrument_store.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace dunel::profile_window {

// The instrument store's entries, each with its age, what it was made from
// and whether it applies to the camera as it is now (the reason when not,
// the warnings when it does); the chosen one can be removed.
class StoreDialog : public QDialog {
    Q_OBJECT
public:
    StoreDialog(QString storeFile, instrument::CurrentSettings now, QWidget *parent = nullptr);

    // For tests and for the button: removes the entry of that row.
    void removeRow(int row);
    QTableWidget *table() const { return table_; }
    // The store refused, or a removal that failed; empty otherwise.
    QString problem() const;

signals:
    void removed(instrument::EntryKind kind, const instrument::InstrumentKey &key);

private:
    void reload();

    QString storeFile_;
    instrument::CurrentSettings now_;
    std::vector<instrument::EntryListing> entries_;
    QTableWidget *table_;
    QLabel *problem_;
    QPushButton *remove_;
};

} // namespace dunel::profile_window
