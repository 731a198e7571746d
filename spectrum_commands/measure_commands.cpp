/*
 * Turns the four measuring commands into calls on the shared headless runner, telling it how to
 * parse, explain, find the source of and carry out the given kind. Control then goes by kind: a
 * dark is measured and stored here, the other three are handed on. A dark keeps the averaged codes
 * as the camera gives them, with no tone curve applied.
 */
#include "spectrum_commands/measure_commands.h"

#include "headless/command_runner.h"
#include "instrument/shared_store.h"
#include "spectrum_commands/measurement.h"
#include "spectrum_commands/stored_commands.h"

#include <cstdio>

namespace dunel::spectrum_commands {

// The store opened for the check is not kept: update supplies the one that setDark changes, after
// the measurement has succeeded.
int measureDark(const MeasureOptions &options, const Said &said)
{
    // The store is looked at first: a damaged one is said before the camera
    // is kept busy for nothing.
    if (!openStore(said))
        return exitFailure;
    auto measured = measureRegion(options);
    // The failure's own exit code is passed on, because a failing camera (1) and a bad option or
    // control (2) must stay distinct.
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
    // The temporary byte arrays live until the whole printf call ends, so their constData pointers
    // hold while it prints.
    std::printf("dark of %s stored: columns %d-%d, row %d, band %d, %s, %d frames, in %s\n",
                keyText(key).toLocal8Bit().constData(), m.stream.region.firstColumn, m.stream.region.lastColumn,
                m.stream.region.row, m.stream.region.band,
                profile::channelName(m.stream.region.channel).toLocal8Bit().constData(), entry.frames,
                instrument::InstrumentStore::defaultFileName().toLocal8Bit().constData());
    return 0;
}

namespace {

int measure(MeasureKind kind, const MeasureOptions &options)
{
    const Said said{kind};
    // There is no default case, so a compiler can warn when a new MeasureKind is not handled.
    switch (kind) {
    case MeasureKind::Dark:
        return measureDark(options, said);
    case MeasureKind::Spectrum:
        return measureSpectrum(options, said);
    case MeasureKind::Response:
        return measureResponse(options, said);
    case MeasureKind::ToneCurve:
        return measureToneCurve(options, said);
    }
    return exitFailure;
}

int run(MeasureKind kind, int argc, char **argv)
{
    return profile::runHeadlessCommand<MeasureOptions>(
        argc, argv,
        {commandName(kind), [kind](const QByteArrayList &arguments) { return parseMeasureArguments(kind, arguments); },
         [kind] { return measureUsage(kind); }, [](const MeasureOptions &options) { return options.camera.source; },
         [kind](const MeasureOptions &options) { return measure(kind, options); }});
}

} // namespace

// The kind comes from the function called, not from argv[1]; argv is passed on whole.
int runDarkCommand(int argc, char **argv)
{
    return run(MeasureKind::Dark, argc, argv);
}

int runSpectrumCommand(int argc, char **argv)
{
    return run(MeasureKind::Spectrum, argc, argv);
}

int runResponseCommand(int argc, char **argv)
{
    return run(MeasureKind::Response, argc, argv);
}

int runToneCurveCommand(int argc, char **argv)
{
    return run(MeasureKind::ToneCurve, argc, argv);
}

} // namespace dunel::spectrum_commands
