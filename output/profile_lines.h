#pragma once

#include "output/output_format.h"
#include "sampling/profile_sampling.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dunel::profile {

// What the lines of one stream were sampled from; written once at its top.
struct StreamDescription {
    QString deviceName; // "Test pattern", "UVC Camera (046d:0825)"
    QString devicePath; // "/dev/video0"; empty for the test pattern
    QString format;     // the stream's format in words
    ProfileRegion region;
};

// What a stream of light's numbers adds to its header.
struct HeaderExtras {
    // "units", "tone_curve", "exposures" ..., in order, after the region.
    std::vector<std::pair<std::string, QString>> lines;
    // The wavelength of each column when the values are on a calibration:
    // a "# wavelength_nm:" line (CSV) or a "wavelength_nm" array (JSON).
    std::vector<double> wavelengthsNm;
};

// One tick's profile.
struct ProfileSample {
    std::chrono::system_clock::time_point time;
    // Since the stream's first line (a steady clock: no jumps when the
    // system clock is set).
    std::chrono::nanoseconds sinceFirst{0};
    // The frame's number in its stream; unknown (an empty field, null) when
    // the frame came without one.
    std::optional<std::uint64_t> sequence;
    // One per column, none where the column lies beyond the frame.
    std::vector<std::optional<double>> values;
};

// The lines `dunel profile` writes, and the window's saves and recordings.
// Each returns whole lines, each ending in '\n'.
//
// CSV: '#' lines of metadata, then a header line "time,seconds,sequence,
// <first column>,...,<last column>", then one line per sample. JSON lines:
// a first object with the metadata by name, then one object per sample with
// time, seconds, sequence and values.
std::string streamHeader(OutputFormat format, const StreamDescription &description, const HeaderExtras &extras = {});
std::string sampleLine(OutputFormat format, const ProfileSample &sample);

// The CSV header's two parts: its '#' lines of metadata (program, device,
// node, format, row, band, columns, channel) and the line naming the
// columns. A file with columns of its own (the profile window's export)
// starts with the first and adds its own lines in the second's place.
std::string csvMetadata(const StreamDescription &description, const HeaderExtras &extras = {});
std::string csvColumnHeader(const ProfileRegion &region);
// "# key: value\n", the value kept to one line whatever it holds.
std::string csvMetadataLine(const char *key, const QString &value);

// "2026-12-21T01:02:03.456Z"
std::string utcTimestamp(std::chrono::system_clock::time_point time);

// The program's version, as the metadata names it.
QString programVersion();

} // namespace dunel::profile
