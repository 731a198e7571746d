#include "spectrum_commands/measure_commands.h"

#include "capture/source_check.h"
#include "device/gst_runtime.h"
#include "instrument/shared_store.h"
#include "spectrum_commands/calibrated_spectrum.h"
#include "spectrum_commands/measurement.h"
#include "spectrum_commands/spectrum_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <exception>

namespace dunel::spectrum_commands {
namespace {

constexpr int exitFailure = 1;
constexpr int exitBadOption = 2;

struct Said {
    MeasureKind kind;

    int fail(int code, const QString &message) const
    {
        std::fprintf(stderr, "dunel %s: %s\n", commandName(kind).toLocal8Bit().constData(),
                     message.toLocal8Bit().constData());
        std::fflush(stderr);
        return code;
    }
};

QString keyText(const instrument::InstrumentKey &key)
{
    return QStringLiteral("\"%1\" at %2x%3").arg(key.device).arg(key.frameSize.width()).arg(key.frameSize.height());
}

// The store as the commands share it, or the line that says why not.
std::optional<instrument::InstrumentStore> openStore(const Said &said)
{
    QString notice;
    auto opened = instrument::openInstrumentStore(instrument::InstrumentStore::defaultFileName(),
                                                  instrument::oldWindowSettingsFile(), &notice);
    if (!notice.isEmpty())
        said.fail(0, notice);
    if (!opened.store)
        said.fail(exitFailure, opened.error);
    return std::move(opened.store);
}

QString writeOutput(const QByteArray &output, const std::string &text)
{
    if (output.isEmpty()) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            return QStringLiteral("cannot write to standard output");
        return {};
    }
    QSaveFile file(QFile::decodeName(output));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(output), file.errorString());
    return {};
}

int dark(const MeasureOptions &options, const Said &said)
{
    // The store is looked at first: a damaged one is said before the camera
    // is kept busy for nothing.
    if (!openStore(said))
        return exitFailure;
    auto measured = measureRegion(options);
    if (auto *failure = std::get_if<profile::SetupFailure>(&measured))
        return said.fail(failure->exitCode, failure->message);
    const Measurement &m = std::get<Measurement>(measured);
    instrument::StoredDark entry;
    entry.firstColumn = m.profile.firstColumn;
    entry.values = m.profile.values;
    entry.frames = m.profile.frames;
    entry.units = QStringLiteral("counts");
    entry.provenance = {QDateTime::currentDateTimeUtc(),
                        QStringLiteral("dunel dark --frames=%1").arg(options.frames),
                        {m.now.exposure, m.now.gain, m.stream.region}};
    const auto key = m.now.key;
    if (const auto problem = instrument::InstrumentStore::update(
            instrument::InstrumentStore::defaultFileName(),
            [&](instrument::InstrumentStore &store) { store.setDark(key, entry); }))
        return said.fail(exitFailure, *problem);
    std::printf("dark of %s stored: columns %d-%d, row %d, band %d, %s, %d frames, in %s\n",
                keyText(key).toLocal8Bit().constData(), m.stream.region.firstColumn, m.stream.region.lastColumn,
                m.stream.region.row, m.stream.region.band,
                profile::channelName(m.stream.region.channel).toLocal8Bit().constData(), entry.frames,
                instrument::InstrumentStore::defaultFileName().toLocal8Bit().constData());
    return 0;
}

int spectrum(const MeasureOptions &options, const Said &said)
{
    const auto store = openStore(said);
    if (!store)
        return exitFailure;
    auto measured = measureRegion(options);
    if (auto *failure = std::get_if<profile::SetupFailure>(&measured))
        return said.fail(failure->exitCode, failure->message);
    const Measurement &m = std::get<Measurement>(measured);
    const auto &key = m.now.key;

    const auto stored = store->calibration(key);
    if (!stored) {
        const auto other = instrument::whyNoneApplies(*store, instrument::EntryKind::Calibration, m.now);
        return said.fail(exitFailure, QStringLiteral("no wavelength calibration of %1 is stored%2: make one in the "
                                                     "profile window first")
                                          .arg(keyText(key), other ? QStringLiteral(" (%1)").arg(*other) : QString()));
    }
    QString refused;
    const auto calibration = instrument::fittedCalibration(*stored, key, &refused);
    if (!calibration)
        return said.fail(exitFailure, refused);

    SpectrumReport report;
    report.stream = m.stream;
    report.measured = QDateTime::currentDateTimeUtc();
    report.frames = m.profile.frames;
    report.exposure = m.now.exposure;
    report.gain = m.now.gain;
    report.units = QStringLiteral("counts");
    report.unitsNote = QStringLiteral("the camera's codes, averaged, dark subtracted where a dark applies; "
                                      "no tone curve or response applied");
    report.calibration = *calibration;
    report.calibrationMade = stored->provenance;
    for (const QString &w : instrument::checkEntry(instrument::EntryKind::Calibration, key, stored->provenance, m.now).warnings)
        report.warnings << QStringLiteral("calibration: ") + w;

    ColumnValues values = m.profile.values;
    const auto otherDark = instrument::whyNoneApplies(*store, instrument::EntryKind::Dark, m.now);
    report.dark = otherDark ? QStringLiteral("not applied: ") + *otherDark : QStringLiteral("none stored");
    if (const auto dark = store->dark(key)) {
        const int last = dark->firstColumn + static_cast<int>(dark->values.size()) - 1;
        const auto check = instrument::checkEntry(instrument::EntryKind::Dark, key, dark->provenance, m.now,
                                                  std::pair{dark->firstColumn, last});
        if (check.applies) {
            values = subtractDark(m.profile.firstColumn, values, *dark);
            report.dark = QStringLiteral("subtracted, %1 frames, made %2 (%3)")
                              .arg(dark->frames)
                              .arg(dark->provenance.made.toUTC().toString(Qt::ISODate),
                                   instrument::ageText(dark->provenance.made, report.measured));
            for (const QString &w : check.warnings)
                report.warnings << QStringLiteral("dark: ") + w;
        } else {
            report.dark = QStringLiteral("not applied: ") + check.reason;
        }
    }
    const CalibratedSpectrum calibrated = onCalibratedAxis(m.profile.firstColumn, values, *calibration);
    if (!calibrated.spectrum)
        return said.fail(exitFailure, QStringLiteral("no spectrum: ") + calibrated.why);
    if (report.dark.startsWith(QStringLiteral("not applied")))
        said.fail(0, QStringLiteral("dark ") + report.dark);
    for (const QString &w : report.warnings)
        said.fail(0, QStringLiteral("warning: ") + w);
    try {
        if (options.format == SpectrumFormat::Fits) {
            writeFits(options.output, *calibrated.spectrum, report);
            return 0;
        }
        const QString problem =
            writeOutput(options.output, spectrumText(options.format, *calibrated.spectrum, report, options.resampleNm));
        return problem.isEmpty() ? 0 : said.fail(exitFailure, problem);
    } catch (const std::exception &e) {
        return said.fail(exitFailure, QString::fromUtf8(e.what()));
    }
}

int run(MeasureKind kind, int argc, char **argv)
{
    const Said said{kind};
    try {
        capture::initGStreamer(&argc, &argv);
    } catch (const std::exception &e) {
        return said.fail(exitFailure, QString::fromUtf8(e.what()));
    }
    QCoreApplication application(argc, argv);
    QByteArrayList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const MeasureCommand command = parseMeasureArguments(kind, arguments);
    switch (command.action) {
    case MeasureCommand::Action::Help:
        std::fputs(measureUsage(kind).toLocal8Bit().constData(), stdout);
        return 0;
    case MeasureCommand::Action::Fail:
        return said.fail(exitBadOption, command.error);
    case MeasureCommand::Action::Run:
        break;
    }
    const QByteArray &source = command.options.camera.source;
    if (!source.isEmpty()) {
        if (const auto problem = capture::sourceProblem(source))
            return said.fail(exitBadOption, *problem);
    }
    try {
        return kind == MeasureKind::Dark ? dark(command.options, said) : spectrum(command.options, said);
    } catch (const std::exception &e) {
        return said.fail(exitFailure, QString::fromUtf8(e.what()));
    }
}

} // namespace

int runDarkCommand(int argc, char **argv)
{
    return run(MeasureKind::Dark, argc, argv);
}

int runSpectrumCommand(int argc, char **argv)
{
    return run(MeasureKind::Spectrum, argc, argv);
}

} // namespace dunel::spectrum_commands
