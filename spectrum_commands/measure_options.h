#pragma once

#include "headless/parsed_command.h"
#include "headless/profile_options.h"
#include "radiometry/hdr_merge.h"
#include "radiometry/tone_curve.h"
#include "spectrum/spectrum.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

namespace dunel::spectrum_commands {

// The commands that measure once and store or write the result.
enum class MeasureKind { Dark, Spectrum, Response, ToneCurve };

enum class SpectrumFormat { Csv, Json, Jcamp, Fits };

// --laser (spectrum): the axis in Raman shift from a laser at nm (air), or
// from the region's strongest line.
struct LaserChoice {
    bool strongest = false;
    double nm = 0;
};

struct MeasureOptions {
    // The source, camera format, controls and region, read as `dunel
    // profile` reads them. Without --columns the region spans the frame.
    profile::ProfileOptions camera;
    bool wholeWidth = true;
    // Per exposure for a bracket, per step for a tone-curve sweep.
    int frames = 10;
    // --tone-curve (spectrum, response); none: the stored one, else sRGB.
    std::optional<radiometry::ToneCurve> toneCurve;
    // --hdr=N,RATIO (spectrum).
    std::optional<radiometry::Bracket> hdr;
    // --lamp (response): as named, and its spectrum, read when the options are.
    QString lampName;
    std::optional<spectrum::Spectrum> lamp;
    // --steps (tonecurve): exposures of the sweep.
    int steps = 32;
    SpectrumFormat format = SpectrumFormat::Csv;
    // CSV on a uniform grid of this step in nm (in cm⁻¹ with a laser);
    // JCAMP-DX and FITS are always on a uniform grid (of as many points as
    // there are columns, even in shift with a laser).
    std::optional<double> resampleNm;
    std::optional<LaserChoice> laser;
    // Empty: standard output. The bytes as given.
    QByteArray output;
};

using MeasureCommand = profile::ParsedCommand<MeasureOptions>;

// "dark", "spectrum", "response" or "tonecurve", as the command is named.
QString commandName(MeasureKind kind);

// Reads the arguments after the command's name: its own options, and those
// of `dunel profile` that choose the camera and the region (source, size,
// pixel format, rate, controls, row, band, columns, channel) by the same
// rules. Any other, such as --interval, is unknown here. Without --channel
// the region reads luma: every channel of a colour sensor contributes, so a
// spectrum or a response spans what the sensor sees (one colour alone
// leaves most of it below the response's threshold), and a dark is made
// on the channel the others read.
MeasureCommand parseMeasureArguments(MeasureKind kind, const QByteArrayList &arguments);

QString measureUsage(MeasureKind kind);

} // namespace dunel::spectrum_commands
