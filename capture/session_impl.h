#pragma once

// The capture session's state, shared by the files that make up the session
// (capture_session.cpp: the stream and its controls; session_source.cpp:
// what the choice names and the source element for it).

#include "capture/capture_session.h"
#include "controls/remembered_controls.h"
#include "device/device_return_watch.h"
#include "frames/frame_damage.h"
#include "frames/frame_source.h"
#include "test_pattern/file_feeds.h"
#include "test_pattern/media_file.h"
#include "test_pattern/simulated_spectrometer.h"

#include <QTimer>

#include <memory>
#include <optional>

namespace dunel::capture {

// What the user set on the test pattern survives a format change, as a
// camera's controls would.
struct PatternSettings {
    gint pattern = 0;
    gint speed = 0;
    double brightness = 0, contrast = 1, saturation = 1, hue = 0;

    void read(GstElement *source, GstElement *balance)
    {
        g_object_get(source, "pattern", &pattern, "horizontal-speed", &speed, nullptr);
        g_object_get(balance, "brightness", &brightness, "contrast", &contrast, "saturation", &saturation, "hue",
                     &hue, nullptr);
    }
    void write(GstElement *source, GstElement *balance) const
    {
        g_object_set(source, "pattern", pattern, "horizontal-speed", speed, nullptr);
        g_object_set(balance, "brightness", brightness, "contrast", contrast, "saturation", saturation, "hue", hue,
                     nullptr);
    }
};


struct CaptureSession::Impl {
    SourceChoice choice;

    // Filled once, on first need.
    bool resolved = false;
    bool hasDevice = false;
    GstDevicePtr device; // from the device monitor, when it lists ours
    GstCapsPtr offeredCaps; // what the device can deliver
    QByteArray node; // the V4L2 node, as the system's bytes
    QString path;    // the same, for messages
    QString name;

    bool openTried = false;
    std::unique_ptr<FrameSource> stream;
    // The stream's negotiated format in words, once it has one.
    std::optional<QString> negotiatedText;
    // The test pattern's settings (its pattern and picture controls), which
    // the stream's feed draws from.
    GstElementPtr patternSource;
    GstElementPtr patternBalance;
    // From "test:restart=N": JPEG frames with a restart marker every N rows
    // of MCUs (0: none).
    int patternRestartRows = 0;
    // The format asked for; nothing means "what the device is set to".
    std::optional<VideoFormat> requested;
    PatternSettings pattern;
    // The simulated spectrometer, or the file; made on resolve().
    std::unique_ptr<SimulatedSpectrometer> simulated;
    std::optional<MediaFile> media;
    // A video file's decoding, one per stream; stopped after the stream.
    std::unique_ptr<VideoFeed> videoFeed;
    // Why the source cannot be made at all (settings or a file refused).
    QString sourceFault;

    // The camera behind the node, noted when its stream opens; after an
    // unplug the watch waits for it to come back.
    V4l2Identity identity;
    std::unique_ptr<DeviceReturnWatch> returnWatch;
    // What the user set through openControls(), written again when the
    // camera comes back.
    std::shared_ptr<ControlMemory> userControls = std::make_shared<ControlMemory>();
    // Damaged frames, reported once per episode when it is over.
    DamageEpisodes damage;
    QTimer damageCheck;
    QString standingFault;

    bool isTestPattern() const { return choice.kind == SourceChoice::Kind::TestPattern; }
    bool isBuiltIn() const
    {
        return choice.kind == SourceChoice::Kind::TestPattern || choice.kind == SourceChoice::Kind::Simulated
            || choice.kind == SourceChoice::Kind::MediaFile;
    }
    bool streaming() const { return stream && !stream->hasFailed(); }

    // "HD Webcam (/dev/video0)" for messages.
    QString label() const
    {
        if (isBuiltIn() || path.isEmpty() || name == path)
            return name;
        return QStringLiteral("%1 (%2)").arg(name, path);
    }

    // Learns what the choice names: its device, name and start format.
    void resolve();
    // The source element for a stream in the given format.
    GstElementPtr makeSource(const std::optional<VideoFormat> &format);
};

} // namespace dunel::capture
