// The profile window's file actions: the processed profile as CSV, the
// spectrum in the exchange formats, the plot as a picture, each with its
// save dialog. Every write leaves the chosen name as it was on a failure.

#include "profile_window/profile_window.h"

#include "profile_window/trends_panel.h"

#include "output/profile_export.h"
#include "output/profile_files.h"
#include "profile_window/export_metadata.h"
#include "profile_window/save_file_dialog.h"
#include "profile_window/spectrum_export.h"


namespace dunel::profile_window {

namespace {

// Each export brings what it writes up to date first, the spectral axis for the two data exports
// and the drawn plot for the picture, and then writes it under the given name. A failure goes out
// through failed() and comes back as false, so the dialog slots ignore the result without losing
// the message. Those slots only ask for a name and hand it on, and an empty name ends them
// silently. The trends are the exception: their panel writes the file itself, and the slot emits
// the fault.
QStringList plotFormats()
{
    return {QStringLiteral("png"), QStringLiteral("svg")};
}

} // namespace

profile::StreamDescription ProfileWindow::streamDescription() const
{
    // Asked of the source anew at each export, so the metadata names the device and format as they
    // are at that moment.
    profile::StreamDescription stream;
    stream.deviceName = source_->deviceName();
    stream.devicePath = source_->devicePath();
    stream.format = source_->formatText();
    return stream;
}

bool ProfileWindow::exportCsv(const QString &fileName)
{
    updateAxis(); // the laser of the profile written, when it is the strongest line
    std::vector<profile::ExportedChannel> channels;
    // One exported channel per trace, in trace order: with two traces, t runs over 0 and 1, and
    // each name is paired with the values measured under the same index.
    for (int t = 0; t < model_.traceCount(); ++t)
        channels.push_back({profile::channelName(model_.traceChannel(t)), model_.measured(t)});
    const std::string metadata = exportMetadata(streamDescription(), model_, QDateTime::currentDateTimeUtc(),
                                                calibrationMadeText(), radiometryMetadata())
                                 + axisMetadata() + trendsPanel_->metadataLines();
    // The whole text is made before any file is touched, so the write below is a single call of
    // known length.
    const std::string text =
        profile::profileCsv(metadata, model_.region().firstColumn, model_.calibration(), channels, axisColumns());
    // A short write counts as a failure too: the writer succeeds only when the device took as many
    // bytes as the text holds.
    if (const auto problem = profile::saveThroughTemporary(fileName, [&text](QIODevice &device, QString &) {
            return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
        })) {
        emit failed(*problem);
        return false;
    }
    return true;
}

bool ProfileWindow::exportSpectrumFile(const QString &fileName)
{
    updateAxis();
    // The laser wavelength is passed only while the axis shows Raman shift; on any other axis the
    // export gets none, even if axis_ still holds one.
    const QString why = exportSpectrum(fileName, streamDescription(), model_, QDateTime::currentDateTimeUtc(),
                                       calibrationMadeText(), radiometryMetadata(), axisMetadata(),
                                       axis_.raman() ? axis_.laserNm : std::nullopt);
    // An empty string means success here, anything else is the reason.
    if (why.isEmpty())
        return true;
    emit failed(QStringLiteral("Could not export the spectrum to %1: %2").arg(fileName, why));
    return false;
}

void ProfileWindow::chooseSpectrumFile()
{
    const QString name = askSaveFileName(this, QStringLiteral("Export spectrum"), QStringLiteral("spectrum.jdx"),
                                         spectrumExportFilter());
    if (!name.isEmpty())
        exportSpectrumFile(name);
}

bool ProfileWindow::savePlot(const QString &fileName)
{
    // Checked before anything is drawn, so a name with another ending changes nothing in the
    // window.
    const auto format = formatForName(fileName, plotFormats());
    if (!format) {
        emit failed(QStringLiteral("Cannot save %1: the plot is saved as .png or .svg").arg(fileName));
        return false;
    }
    // Drawing is normally put off to the next refresh; without this the picture could lag behind
    // the profile already measured.
    refreshNow();
    const auto problem = profile::saveThroughTemporary(fileName, [&](QIODevice &device, QString &reason) {
        // Whatever is not svg is drawn as PNG, which holds because plotFormats() lets just these
        // two through. A third format there needs its own branch here.
        const bool drawn = *format == QLatin1String("svg") ? plot_->writeSvg(device, plot_->width(), plot_->height())
                                                            : plot_->writePng(device, plot_->width(), plot_->height());
        if (!drawn)
            reason = QStringLiteral("the plot could not be drawn as %1").arg(format->toUpper());
        return drawn;
    });
    if (problem)
        emit failed(*problem);
    return !problem;
}

void ProfileWindow::chooseCsv()
{
    const QString name = askSaveFileName(this, QStringLiteral("Export profile"), QStringLiteral("profile.csv"),
                                         QStringLiteral("CSV (*.csv)"));
    if (!name.isEmpty())
        exportCsv(name);
}

void ProfileWindow::chooseTrendsFile()
{
    const QString name = askSaveFileName(this, QStringLiteral("Save trends"), QStringLiteral("trends.csv"),
                                         QStringLiteral("CSV (*.csv)"), {QStringLiteral("csv")});
    QString why;
    // The name is tested first, so a cancelled dialog never reaches saveHistory(), which fills why
    // when it returns false.
    if (!name.isEmpty() && !trendsPanel_->saveHistory(name, why))
        emit failed(QStringLiteral("Could not save the trends to %1: %2").arg(name, why));
}

void ProfileWindow::choosePlotFile()
{
    const QString name = askSaveFileName(this, QStringLiteral("Save plot"), QStringLiteral("profile.png"),
                                         QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg)"), plotFormats());
    if (!name.isEmpty())
        savePlot(name);
}

} // namespace dunel::profile_window
