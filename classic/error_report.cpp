#include "classic/error_report.h"

#include <QMessageBox>

#include <cstdio>

namespace dunel::classic {

ErrorReport::ErrorReport(QObject *parent)
    : QObject(parent)
{
}

ErrorReport::~ErrorReport()
{
    delete box_.data();
}

void ErrorReport::note(const QString &message)
{
    std::fprintf(stderr, "dunel: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

void ErrorReport::report(const QString &message)
{
    last_ = message;
    std::fprintf(stderr, "dunel: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("dunel"), QString(), QMessageBox::Ok);
        box_->setObjectName(QStringLiteral("ErrorReport"));
        box_->setModal(false);
        box_->setWindowModality(Qt::NonModal);
        // The report alone must not keep the program alive once the user has
        // closed both of its windows.
        box_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    box_->setText(message);
    box_->show();
    box_->raise();
    emit reported(message);
}

} // namespace dunel::classic
