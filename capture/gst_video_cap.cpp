#include "capture/gst_video_cap.h"

#include "capture/device_list.h"
#include "capture/format_caps.h"
#include "capture/format_dialog.h"
#include "capture/frame_image.h"
#include "capture/frame_source.h"
#include "capture/gst_ptr.h"
#include "capture/source_dialog.h"
#include "capture/test_pattern_controls.h"
#include "capture/v4l2_control_device.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QTimer>

#include <array>
#include <chrono>
#include <limits>
#include <string>
#include <utility>

namespace dunel::capture {

namespace {

using Clock = std::chrono::steady_clock;

// How long an operation that needs a picture waits for the first one after
// the device opens (or changes format); cameras take up to a second or so to
// start streaming.
constexpr std::chrono::milliseconds firstFrameWait{2000};

const VideoFormat testPatternStart{QStringLiteral("video/x-raw"), QString::fromLatin1(appSinkPixelFormat()), 640,
                                   480, 30, 1};

VideoFormats testPatternFormats()
{
    // The sink's own layout first: that one passes through without conversion.
    VideoFormats formats;
    for (const QString &pixel : {QString::fromLatin1(appSinkPixelFormat()), QStringLiteral("YUY2")})
        for (const auto &[w, h] : std::array<std::pair<int, int>, 5>{{{320, 240}, {640, 480}, {800, 600},
                                                                      {1280, 720}, {1920, 1080}}})
            for (const int fps : {30, 15})
                formats.push_back({QStringLiteral("video/x-raw"), pixel, w, h, fps, 1});
    return formats;
}

// What the user set on the test pattern survives a format change, as a
// camera's controls would.
struct PatternSettings {
    gint pattern = 0;
    gint speed = 0;
    double brightness = 0, contrast = 1, saturation = 1, hue = 0;

    void read(const FrameSource &stream)
    {
        g_object_get(stream.sourceElement(), "pattern", &pattern, "horizontal-speed", &speed, nullptr);
        g_object_get(stream.balanceElement(), "brightness", &brightness, "contrast", &contrast, "saturation",
                     &saturation, "hue", &hue, nullptr);
    }
    void write(GstElement *source, GstElement *balance) const
    {
        g_object_set(source, "pattern", pattern, "horizontal-speed", speed, nullptr);
        g_object_set(balance, "brightness", brightness, "contrast", contrast, "saturation", saturation, "hue", hue,
                     nullptr);
    }
};

QString canonicalNode(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

SourceChoice SourceChoice::fromText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("test"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("testpattern"), Qt::CaseInsensitive) == 0)
        return testPattern();
    if (t.isEmpty() || t.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        return defaultDevice();
    return device(t);
}

struct GstVideoCap::Impl {
    SourceChoice choice;

    // Filled once, on first need.
    bool resolved = false;
    bool hasDevice = false;
    GstDevicePtr device; // from the device monitor, when it lists ours
    GstCapsPtr offeredCaps; // what the device can deliver
    QString path;
    QString name;

    bool openTried = false;
    std::unique_ptr<FrameSource> stream;
    // The format asked for; nothing means "what the device is set to".
    std::optional<VideoFormat> requested;
    PatternSettings pattern;

    std::vector<CaptureDevice> drivers;
    bool driversListed = false;

    bool previewOn = false;
    double previewFps = 30.0;
    Clock::time_point nextPresent{};
    QImage shown;
    std::uint64_t presented = 0;

    bool isTestPattern() const { return choice.kind == SourceChoice::Kind::TestPattern; }

    // "HD Webcam (/dev/video0)" for messages.
    QString label() const
    {
        if (isTestPattern() || path.isEmpty() || name == path)
            return name;
        return QStringLiteral("%1 (%2)").arg(name, path);
    }

    void resolve()
    {
        if (resolved)
            return;
        resolved = true;
        switch (choice.kind) {
        case SourceChoice::Kind::TestPattern:
            hasDevice = true;
            name = QStringLiteral("Test pattern");
            requested = testPatternStart;
            pattern.speed = choice.patternMotion ? 2 : 0;
            return;
        case SourceChoice::Kind::Default: {
            auto list = listCaptureDevices();
            if (list.empty())
                return;
            hasDevice = true;
            device = std::move(list.front().device);
            path = list.front().path;
            name = list.front().displayName;
            break;
        }
        case SourceChoice::Kind::DevicePath: {
            path = choice.devicePath;
            hasDevice = !path.isEmpty();
            name = path;
            // The monitor knows the camera's name and formats without opening it.
            const QString node = canonicalNode(path);
            for (auto &entry : listCaptureDevices()) {
                if (!entry.path.isEmpty() && canonicalNode(entry.path) == node) {
                    device = std::move(entry.device);
                    name = entry.displayName;
                    break;
                }
            }
            break;
        }
        }
        if (!hasDevice)
            return;
        offeredCaps.reset(device ? gst_device_get_caps(device.get()) : nullptr);
        if (!offeredCaps) {
            try {
                offeredCaps = probeSourceCaps(makeSource());
            } catch (const CaptureError &) {
                // The missing element is reported when the stream opens.
            }
        }
        requested = preferredStartFormat(formatsFromCaps(offeredCaps.get()));
    }

    GstElementPtr makeSource() const
    {
        if (isTestPattern()) {
            GstElementPtr source = takeRef(gst_element_factory_make("videotestsrc", "source"));
            if (!source)
                throw CaptureError("The GStreamer element \"videotestsrc\" is not installed.");
            g_object_set(source.get(), "is-live", TRUE, nullptr);
            return source;
        }
        if (device && choice.kind == SourceChoice::Kind::Default) {
            GstElementPtr source = takeRef(gst_device_create_element(device.get(), "source"));
            if (source)
                return source;
        }
        GstElementPtr source = takeRef(gst_element_factory_make("v4l2src", "source"));
        if (!source)
            throw CaptureError("The GStreamer element \"v4l2src\" is not installed.");
        const QByteArray node = path.toLocal8Bit();
        g_object_set(source.get(), "device", node.constData(), nullptr);
        return source;
    }

    // Caps for the capsfilter when the device listed nothing to choose from:
    // any raw video it agrees to.
    static GstCapsPtr anyRawVideo() { return GstCapsPtr(gst_caps_new_empty_simple("video/x-raw")); }

    std::optional<QString> openStream(GstVideoCap *owner, const std::optional<VideoFormat> &format)
    {
        stream.reset();
        try {
            auto next = std::make_unique<FrameSource>(makeSource(), format ? capsForFormat(*format) : anyRawVideo(),
                                                      isTestPattern());
            if (isTestPattern())
                pattern.write(next->sourceElement(), next->balanceElement());
            connect(next.get(), &FrameSource::frameReady, owner, &GstVideoCap::onFrameReady);
            connect(next.get(), &FrameSource::failed, owner, &GstVideoCap::onStreamFailed);
            stream = std::move(next);
        } catch (const CaptureError &error) {
            return QString::fromUtf8(error.what());
        }
        return stream->start();
    }

    bool streaming() const { return stream && !stream->hasFailed(); }
};

GstVideoCap::GstVideoCap(SourceChoice source, QWidget *parent)
    : VideoCap(parent)
    , d(std::make_unique<Impl>())
{
    initGStreamer();
    d->choice = std::move(source);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Open once the event loop runs: whoever made us has connected failed()
    // by then, so an open fault reaches the user.
    QTimer::singleShot(0, this, [this] { ensureOpen(); });
}

GstVideoCap::~GstVideoCap()
{
    // Stop the pipeline while every member is still alive.
    d->stream.reset();
}

void GstVideoCap::ensureOpen()
{
    if (d->openTried)
        return;
    d->openTried = true;
    d->resolve();
    if (!d->hasDevice)
        return;
    if (const auto fault = d->openStream(this, d->requested))
        emit failed(QStringLiteral("Cannot open %1: %2").arg(d->label(), *fault));
}

void GstVideoCap::onStreamFailed(const QString &message)
{
    // A fault before the first frame (a busy device) is a failed open to the
    // user, not a stream that stopped.
    const bool started = d->stream && d->stream->framesReceived() > 0;
    emit failed(QString::fromLatin1(started ? "%1 stopped: %2" : "Cannot open %1: %2").arg(d->label(), message));
}

bool GstVideoCap::isStreaming() const
{
    return d->streaming();
}

QString GstVideoCap::deviceName() const
{
    d->resolve();
    return d->name;
}

// ---- preview ----------------------------------------------------------------

void GstVideoCap::setPreview(std::int16_t on)
{
    d->previewOn = on != 0;
    d->nextPresent = Clock::now();
}

void GstVideoCap::setPreviewRate(double fps)
{
    d->previewFps = fps;
    d->nextPresent = Clock::now();
}

void GstVideoCap::onFrameReady()
{
    // A frame that will not be shown costs nothing here: no mapping, no
    // scaling. The rate keeps an absolute schedule, so 7.5 fps averages 7.5
    // even though frames only come every 1/30 s.
    if (!d->previewOn || !(d->previewFps > 0) || !isVisible())
        return;
    const auto now = Clock::now();
    // Frames arrive with a little jitter; without slack a preview rate equal
    // to the camera's would skip every frame that came a hair early.
    constexpr auto slack = std::chrono::milliseconds(4);
    if (now + slack < d->nextPresent)
        return;
    present();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / d->previewFps));
    d->nextPresent += period;
    // After a stall, start the schedule afresh rather than catching up in a
    // burst.
    if (d->nextPresent + period < now)
        d->nextPresent = now;
}

void GstVideoCap::present()
{
    QImage frame = imageFromSample(d->stream->newestSample());
    if (frame.isNull())
        return;
    // Keep the frame itself (it shares the pipeline's buffer) and let the
    // paint scale it into place: cheaper than a scaled copy per frame.
    d->shown = std::move(frame);
    ++d->presented;
    update();
}

void GstVideoCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (d->shown.isNull())
        return;
    QSizeF picture = d->shown.size();
    picture.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF area(QPointF((width() - picture.width()) / 2.0, (height() - picture.height()) / 2.0), picture);
    painter.drawImage(area, d->shown); // nearest-neighbour: no smooth transform set
}

void GstVideoCap::resizeEvent(QResizeEvent *event)
{
    VideoCap::resizeEvent(event);
    update();
}

QSize GstVideoCap::sizeHint() const
{
    return {328, 280};
}

std::uint64_t GstVideoCap::presentedFrames() const
{
    return d->presented;
}

std::uint64_t GstVideoCap::receivedFrames() const
{
    return d->stream ? d->stream->framesReceived() : 0;
}

// ---- drivers ----------------------------------------------------------------

std::int32_t GstVideoCap::driverCount()
{
    if (d->isTestPattern())
        return 1;
    // A fresh look each time, so a camera plugged in since shows up; the
    // names answer from this same list.
    d->drivers = listCaptureDevices();
    d->driversListed = true;
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(d->drivers.size(), most));
}

QString GstVideoCap::driverName(std::int16_t n)
{
    if (d->isTestPattern()) {
        if (n == 0)
            return QStringLiteral("Test pattern");
        throw CaptureError("Driver " + std::to_string(n) + " does not exist: the test pattern is the only driver.");
    }
    if (!d->driversListed) {
        d->drivers = listCaptureDevices();
        d->driversListed = true;
    }
    if (n < 0 || static_cast<std::size_t>(n) >= d->drivers.size())
        throw CaptureError("Driver " + std::to_string(n) + " does not exist: there are "
                           + std::to_string(d->drivers.size()) + " capture drivers.");
    return d->drivers[static_cast<std::size_t>(n)].displayName;
}

// ---- formats ----------------------------------------------------------------

VideoFormats GstVideoCap::formats()
{
    d->resolve();
    if (!d->hasDevice)
        return {};
    if (d->isTestPattern())
        return testPatternFormats();
    VideoFormats offered = formatsFromCaps(d->offeredCaps.get());
    if (offered.empty()) {
        // The probe found nothing (the device came up later?): ask the stream.
        ensureOpen();
        if (d->streaming()) {
            const GstCapsPtr caps = d->stream->sourceCaps();
            offered = formatsFromCaps(caps.get());
        }
    }
    return offered;
}

std::optional<VideoFormat> GstVideoCap::currentFormat()
{
    ensureOpen();
    if (d->streaming())
        if (auto negotiated = d->stream->negotiatedFormat())
            return negotiated;
    return d->requested;
}

bool GstVideoCap::applyFormat(const VideoFormat &format)
{
    ensureOpen();
    if (!d->hasDevice)
        return false;
    const bool wasStreaming = d->streaming();
    const std::optional<VideoFormat> previous = wasStreaming ? currentFormat() : d->requested;
    if (wasStreaming && d->isTestPattern())
        d->pattern.read(*d->stream);

    // Many V4L2 drivers cannot change format while streaming, so the whole
    // pipeline stops (releasing the device) and starts anew.
    auto fault = d->openStream(this, format);
    if (!fault && d->stream->waitForFrame(firstFrameWait) == FrameSource::Wait::Failed)
        fault = d->stream->errorText();
    if (!fault) {
        d->requested = format;
        return true;
    }
    emit failed(QStringLiteral("%1 cannot deliver %2: %3").arg(d->label(), describeFormat(format), *fault));
    if (wasStreaming) {
        if (const auto again = d->openStream(this, previous))
            emit failed(QStringLiteral("Cannot reopen %1: %2").arg(d->label(), *again));
    }
    return false;
}

void GstVideoCap::formatDialog()
{
    ensureOpen();
    if (!d->hasDevice)
        return;
    const VideoFormats offered = formats();
    if (offered.empty())
        return;
    const auto current = currentFormat();
    const int index = current ? indexOfFormat(offered, *current) : -1;
    if (const auto chosen = chooseFormat(d->name, offered, index))
        applyFormat(*chosen);
}

std::optional<VideoFormat> GstVideoCap::chooseFormat(const QString &deviceName, const VideoFormats &formats,
                                                     int currentIndex)
{
    FormatDialog dialog(deviceName, formats, currentIndex, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenFormat();
}

// ---- source controls --------------------------------------------------------

void GstVideoCap::sourceDialog()
{
    ensureOpen();
    // A stream that failed has told the user so already.
    if (!d->streaming())
        return;
    if (d->isTestPattern()) {
        TestPatternControls controls(d->stream->sourceElement(), d->stream->balanceElement());
        runSourceDialog(d->name, controls);
        return;
    }
    if (d->path.isEmpty())
        throw CaptureError(QStringLiteral("%1 has no V4L2 device node, so its controls cannot be reached.")
                               .arg(d->name)
                               .toStdString());
    V4l2ControlDevice controls(d->path);
    runSourceDialog(d->name, controls);
}

void GstVideoCap::runSourceDialog(const QString &deviceName, ControlDevice &device)
{
    SourceDialog dialog(deviceName, device, this);
    connect(&dialog, &SourceDialog::failed, this, &VideoCap::failed);
    dialog.exec();
}

// ---- grabbing ---------------------------------------------------------------

QImage GstVideoCap::grabImage()
{
    ensureOpen();
    if (!d->streaming())
        return {};
    if (d->stream->framesReceived() == 0) {
        // Just opened: give the device its moment to start.
        if (d->stream->waitForFrame(firstFrameWait) == FrameSource::Wait::Failed) {
            onStreamFailed(d->stream->errorText());
            return {};
        }
    }
    return imageFromSample(d->stream->newestSample());
}

void GstVideoCap::grabToClipboard()
{
    const QImage frame = grabImage();
    if (frame.isNull())
        return;
    auto *mime = new QMimeData;
    mime->setImageData(QVariant::fromValue(frame));
    // Clipboard managers that honour this keep no history of the frame;
    // pasting works as usual.
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(mime);
}

} // namespace dunel::capture
