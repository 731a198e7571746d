/*
 * Edits the listen address and the token file's path, and lets OK close the dialog only when
 * problem() finds nothing to object to. The check and the caller both read the fields through
 * settings(), so what was checked is what the caller gets.
 */
#include "profile_window/serve_address_dialog.h"

#include "serve/listen_address.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dunel::profile_window {

ServeAddressDialog::ServeAddressDialog(const ServeSettings &settings, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Network address"));
    auto *form = new QFormLayout(this);
    listen_ = new QLineEdit(settings.listen, this);
    listen_->setObjectName(QStringLiteral("serveListen"));
    listen_->setToolTip(QStringLiteral("ADDRESS:PORT, such as 127.0.0.1:8765 or [::1]:8765; port 0 picks a free one"));
    form->addRow(QStringLiteral("Listen on"), listen_);
    auto *tokenRow = new QHBoxLayout;
    tokenFile_ = new QLineEdit(settings.tokenFile, this);
    tokenFile_->setObjectName(QStringLiteral("serveTokenFile"));
    tokenFile_->setPlaceholderText(QStringLiteral("none: a token is made, loopback only"));
    auto *browse = new QPushButton(QStringLiteral("Choose…"), this);
    tokenRow->addWidget(tokenFile_, 1);
    tokenRow->addWidget(browse);
    form->addRow(QStringLiteral("Token file"), tokenRow);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("serveProblem"));
    problem_->setWordWrap(true);
    // Takes no room until accept() has a problem to show.
    problem_->hide();
    form->addRow(problem_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    // accept() is virtual, so naming QDialog's still runs the override below with its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Token file"), tokenFile_->text());
        if (!file.isEmpty())
            tokenFile_->setText(file);
    });
}

ServeSettings ServeAddressDialog::settings() const
{
    // Trimmed, so a token path of blanks counts as none.
    return {listen_->text().trimmed(), tokenFile_->text().trimmed()};
}

std::optional<QString> ServeAddressDialog::problem() const
{
    const ServeSettings chosen = settings();
    const serve::ListenAddressParse parsed = serve::parseListenAddress(chosen.listen);
    if (!parsed.address)
        return parsed.error;
    if (!parsed.address->address.isLoopback() && chosen.tokenFile.isEmpty())
        return QStringLiteral("%1 reaches beyond this machine: choose a token file").arg(chosen.listen);
    return std::nullopt;
}

void ServeAddressDialog::accept()
{
    // Returning before QDialog::accept() keeps the dialog open with the fields as typed. A later
    // press of OK checks them afresh.
    if (const auto why = problem()) {
        problem_->setText(*why);
        problem_->show();
        return;
    }
    QDialog::accept();
}

} // namespace dunel::profile_window
