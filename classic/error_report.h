#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>

class QMessageBox;

namespace dunel::classic {

// The program's one place for errors: a single non-modal window, reused for
// the next error rather than stacked, and the same line on stderr. Showing it
// never blocks the event loop, so a failing tick cannot nest ticks.
class ErrorReport : public QObject {
    Q_OBJECT
public:
    explicit ErrorReport(QObject *parent = nullptr);
    ~ErrorReport() override;

    void report(const QString &message);
    // A line on stderr only, for what is no error.
    void note(const QString &message);
    QString lastMessage() const { return last_; }

signals:
    void reported(const QString &message);

private:
    QPointer<QMessageBox> box_;
    QString last_;
};

// Runs one handler: a failure ends that handler and goes to the report, and
// the program carries on.
template <typename Handler>
void guarded(ErrorReport &report, Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        report.report(QString::fromUtf8(e.what()));
    } catch (...) {
        report.report(QStringLiteral("Unexpected failure"));
    }
}

} // namespace dunel::classic
