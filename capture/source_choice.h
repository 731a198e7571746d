#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace dunel::capture {

// What the program captures from, chosen once when a capture session is made.
struct SourceChoice {
    enum class Kind {
        TestPattern, // built-in moving colour bars, no hardware needed
        DevicePath,  // a V4L2 node such as "/dev/video2"
        Default,     // the first device the system lists; none if it lists none
        Simulated,   // the simulated spectrometer (simulator/), no hardware needed
        MediaFile,   // a picture or a video file delivered as a camera
    };
    Kind kind = Kind::Default;
    // The node's path as the system's bytes: a file name need not be text.
    QByteArray devicePath;
    // Test pattern only: scroll the bars (successive frames differ). Off gives
    // a still picture whose pixels are known exactly.
    bool patternMotion = true;
    // Simulated only: what follows "spectrum:" (lamp and keys).
    QString simulatorSettings;
    // Test pattern only: what follows "test:" (restart=N: its JPEG frames
    // carry a restart marker every N rows of MCUs).
    QString patternSettings;

    static SourceChoice testPattern(bool motion = true) { return {Kind::TestPattern, {}, motion, {}, {}}; }
    static SourceChoice device(const QByteArray &path) { return {Kind::DevicePath, path, true, {}, {}}; }
    static SourceChoice device(const QString &path) { return device(QFile::encodeName(path)); }
    static SourceChoice defaultDevice() { return {Kind::Default, {}, true, {}, {}}; }
    static SourceChoice simulated(const QString &settings) { return {Kind::Simulated, {}, true, settings, {}}; }
    static SourceChoice mediaFile(const QByteArray &path) { return {Kind::MediaFile, path, true, {}, {}}; }
    // "test" (or "testpattern", and "test:restart=N") → test pattern,
    // "default" or empty → default
    // device, "spectrum:..." → the simulated spectrometer, a file that is
    // not a character device → a picture or video file, anything else → a
    // device node path.
    static SourceChoice fromText(const QString &text) { return fromArgument(QFile::encodeName(text)); }
    // The same, from a command-line argument's bytes.
    static SourceChoice fromArgument(const QByteArray &argument);
};

// The test pattern's settings (what follows "test:"): the restart interval
// they ask for in rows of MCUs (0 for none), or why they are refused.
struct PatternSettingsRead {
    int restartRows = 0;
    std::optional<QString> problem;
};
PatternSettingsRead readPatternSettings(const QString &settings);

} // namespace dunel::capture
