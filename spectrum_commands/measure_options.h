#pragma once

#include "headless/profile_options.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

namespace dunel::spectrum_commands {

// The commands that measure once and store or write the result.
enum class MeasureKind { Dark, Spectrum };

enum class SpectrumFormat { Csv, Json, Jcamp, Fits };

struct MeasureOptions {
    // The source, camera format, controls and region, read as `dunel
    // profile` reads them. Without --columns the region spans the frame.
    profile::ProfileOptions camera;
    bool wholeWidth = true;
    int frames = 10;
    SpectrumFormat format = SpectrumFormat::Csv;
    // CSV on a uniform grid of this step in nm; JCAMP-DX and FITS are always
    // on a uniform grid (of as many points as there are columns).
    std::optional<double> resampleNm;
    // Empty: standard output. The bytes as given.
    QByteArray output;
};

struct MeasureCommand {
    enum class Action { Run, Help, Fail };
    Action action = Action::Run;
    MeasureOptions options;
    QString error; // for Fail: one line
};

// "dark" or "spectrum", as the command is named.
QString commandName(MeasureKind kind);

// Reads the arguments after the command's name: its own options, and those
// of `dunel profile` that choose the camera and the region (source, size,
// pixel format, rate, controls, row, band, columns, channel) by the same
// rules. Any other, such as --interval, is unknown here.
MeasureCommand parseMeasureArguments(MeasureKind kind, const QByteArrayList &arguments);

QString measureUsage(MeasureKind kind);

} // namespace dunel::spectrum_commands
