#pragma once

#include "profile_window/window_settings.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;

namespace dunel::profile_window {

// Where "Serve on the network" listens, and the file holding its token. An
// address beyond this machine is taken only with a token file, as
// `dunel serve` takes it.
class ServeAddressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServeAddressDialog(const ServeSettings &settings, QWidget *parent = nullptr);

    ServeSettings settings() const;
    // Why the settings as they stand cannot be taken, or nothing.
    std::optional<QString> problem() const;

    void accept() override;

private:
    QLineEdit *listen_ = nullptr;
    QLineEdit *tokenFile_ = nullptr;
    QLabel *problem_ = nullptr;
};

} // namespace dunel::profile_window
