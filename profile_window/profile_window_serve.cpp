// The profile window's "Serve on the network": its profiles (and trends) on
// the page and the WebSocket feed of `dunel serve`, at the address the
// window's settings keep.

#include "profile_window/profile_window.h"

#include "controls/control_device.h"
#include "profile_window/serve_address_dialog.h"
#include "profile_window/trends_panel.h"
#include "profile_window/window_feed.h"
#include "serve/access_token.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

namespace dunel::profile_window {

// Adds the menu entries and the status label, then starts or stops a WindowFeed as the checkable
// action is toggled. serving_ is the state the rest depends on: it is set only once listening has
// succeeded, and while it is empty no sample is passed on and no address is copied.
// addServeActions must run before setServing, which uses the label and the actions made there. The
// settings are read at each start, so a new address takes effect through a restart of the feed.
void ProfileWindow::addServeActions(QMenu *menu)
{
    serveAction_ = menu->addAction(QStringLiteral("Serve on the network"));
    serveAction_->setObjectName(QStringLiteral("serveOnNetwork"));
    serveAction_->setCheckable(true);
    connect(serveAction_, &QAction::toggled, this, &ProfileWindow::setServing);
    menu->addAction(QStringLiteral("Network address…"), this, &ProfileWindow::chooseServeAddress)
        ->setObjectName(QStringLiteral("serveAddress"));
    copyServeUrl_ = menu->addAction(QStringLiteral("Copy the page's address with the token"), this, [this] {
        if (serving_)
            QGuiApplication::clipboard()->setText(serving_->url() + QStringLiteral("#token=")
                                                  + QString::fromLatin1(serving_->token().text()));
    });
    copyServeUrl_->setObjectName(QStringLiteral("copyServeUrl"));
    copyServeUrl_->setEnabled(false);
    serveLabel_ = new QLabel(this);
    serveLabel_->setObjectName(QStringLiteral("serveStatus"));
    statusBar()->addPermanentWidget(serveLabel_);
}

void ProfileWindow::setServing(bool on)
{
    // The old feed goes first even when serving is being switched on, so that a restart on the
    // same port does not find it still taken.
    serving_.reset(); // closes the port and every client
    serveLabel_->clear();
    copyServeUrl_->setEnabled(false);
    if (!on)
        return;
    const ServeSettings chosen = settings_.serve();
    const serve::ListenAddressParse address = serve::parseListenAddress(chosen.listen);
    // The feed stays local until listen succeeds. After a problem it is destroyed on return, and
    // serving_ stays empty.
    auto feed = std::make_unique<WindowFeed>(
        WindowFeed::Window{[this] { return streamDescription(); }, [this] { return source_->openControls(); }});
    const std::optional<QString> problem = address.address ? feed->listen(*address.address, chosen.tokenFile)
                                                           : std::optional(address.error);
    if (problem) {
        const QString message = QStringLiteral("Not serving on the network: %1").arg(*problem);
        serveLabel_->setText(message);
        // Unchecking without the blocker would emit toggled and call setServing(false), which
        // clears the label and with it the message just set.
        const QSignalBlocker quiet(serveAction_);
        serveAction_->setChecked(false);
        emit failed(message);
        return;
    }
    serving_ = std::move(feed);
    connect(serving_.get(), &WindowFeed::notice, this, [this](const QString &line) { statusBar()->showMessage(line, 10'000); });
    serveLabel_->setText(QStringLiteral("listening on %1").arg(serving_->url()));
    serveLabel_->setToolTip(chosen.tokenFile.isEmpty()
                                ? QStringLiteral("token for commands: %1").arg(QString::fromLatin1(serving_->token().text()))
                                : QStringLiteral("token from %1").arg(chosen.tokenFile));
    copyServeUrl_->setEnabled(true);
}

void ProfileWindow::chooseServeAddress()
{
    ServeAddressDialog dialog(settings_.serve(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings_.setServe(dialog.settings());
    // Called directly because the action is already checked, and checking it again would emit no
    // signal.
    if (serving_)
        setServing(true); // again, at the new address
}

void ProfileWindow::serveSampled(const QDateTime &time, std::optional<std::uint64_t> sequence)
{
    if (!serving_)
        return;
    const auto &trends = trendsPanel_->trends();
    const auto &axis = trendsPanel_->axis();
    const auto &values = trendsPanel_->newestValues();
    // The window's raw profiles are codes, or linear in every other unit
    // (irradiance is worked out from the result, not the raw profile).
    std::vector<std::pair<std::string, QString>> units;
    // In counts the list stays empty. In any other unit the name of the tone curve goes along, as
    // the linear values depend on it.
    if (model_.units().units != radiometry::Units::Counts)
        units = {{"units", QStringLiteral("linear (fraction of full scale)")},
                 {"tone_curve", QString::fromStdString(radiometry::toneCurveName(model_.units().curve))}};
    std::optional<TrendReading> reading;
    // A reading needs an axis and one value for each trend; when the numbers differ, the sample
    // goes out without one.
    if (!trends.empty() && axis && values.size() == trends.size())
        reading.emplace(TrendReading{trends, *axis, values});
    // Both clocks count from the start of 1970 in UTC, so the milliseconds carry over without an
    // offset.
    serving_->sampled(model_.frameSize(), model_.region(), model_.measured(0).raw,
                      std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch())),
                      sequence, model_.calibration(), units, reading);
}

} // namespace dunel::profile_window
