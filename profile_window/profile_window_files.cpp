// The profile window's file actions: the processed profile as CSV, the
// spectrum in the exchange formats, the plot as a picture, each with its
// save dialog. Every write leaves the chosen name as it was on a failure.

#include "profile_window/profile_window.h"

#include "output/profile_export.h"
#include "profile_window/export_metadata.h"
#include "profile_window/spectrum_export.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSaveFile>

namespace dunel::profile_window {

profile::StreamDescription ProfileWindow::streamDescription() const
{
    profile::StreamDescription stream;
    stream.deviceName = source_->deviceName();
    stream.devicePath = source_->devicePath();
    stream.format = source_->formatText();
    return stream;
}

bool ProfileWindow::exportCsv(const QString &fileName)
{
    std::vector<ExportedChannel> channels;
    for (int t = 0; t < model_.traceCount(); ++t)
        channels.push_back({profile::channelName(model_.traceChannel(t)), model_.measured(t)});
    const std::string text = profileCsv(exportMetadata(streamDescription(), model_, QDateTime::currentDateTimeUtc()),
                                        model_.region().firstColumn, model_.calibration(), channels);
    // Written aside and renamed: a failure leaves no half file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !file.commit()) {
        emit failed(QStringLiteral("Could not save the profile to %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    return true;
}

bool ProfileWindow::exportSpectrumFile(const QString &fileName)
{
    const QString why = exportSpectrum(fileName, streamDescription(), model_, QDateTime::currentDateTimeUtc());
    if (why.isEmpty())
        return true;
    emit failed(QStringLiteral("Could not export the spectrum to %1: %2").arg(fileName, why));
    return false;
}

void ProfileWindow::chooseSpectrumFile()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Export spectrum"),
                                                      QDir::home().filePath(QStringLiteral("spectrum.jdx")),
                                                      spectrumExportFilter());
    if (!name.isEmpty())
        exportSpectrumFile(name);
}

bool ProfileWindow::savePlot(const QString &fileName)
{
    refreshNow();
    const bool svg = fileName.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    // Both writers write in place; a temporary name beside it keeps a
    // failure from leaving half a picture under the chosen name.
    const QString temporary = fileName + QStringLiteral(".part");
    const bool written = svg ? plot_->saveSvg(temporary, plot_->width(), plot_->height())
                             : plot_->savePng(temporary, plot_->width(), plot_->height());
    if (written) {
        QFile::remove(fileName);
        if (QFile::rename(temporary, fileName))
            return true;
    }
    QFile::remove(temporary);
    emit failed(QStringLiteral("Could not save the plot to %1.").arg(fileName));
    return false;
}

void ProfileWindow::chooseCsv()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Export profile"),
                                                      QDir::home().filePath(QStringLiteral("profile.csv")),
                                                      QStringLiteral("CSV (*.csv)"));
    if (!name.isEmpty())
        exportCsv(name);
}

void ProfileWindow::choosePlotFile()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save plot"),
                                                      QDir::home().filePath(QStringLiteral("profile.png")),
                                                      QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg)"));
    if (!name.isEmpty())
        savePlot(name);
}

} // namespace dunel::profile_window
