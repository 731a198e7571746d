#include "capture/capture_session.h"
#include "capture/session_formats.h"
#include "capture/session_impl.h"

#include "device/capture_error.h"
#include "device/device_list.h"
#include "device/device_return_watch.h"
#include "formats/format_caps.h"
#include "frames/element_factory.h"
#include "frames/frame_image.h"
#include "frames/frame_source.h"
#include "device/gst_runtime.h"
#include "test_pattern/pattern_controls.h"
#include "test_pattern/pattern_feed.h"
#include "controls/remembered_controls.h"
#include "controls/v4l2_control_device.h"
#include "test_pattern/file_feeds.h"
#include "test_pattern/media_file.h"
#include "test_pattern/no_controls.h"
#include "test_pattern/simulated_controls.h"
#include "test_pattern/simulated_spectrometer.h"

#include <QFile>
#include <QMetaMethod>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <utility>

namespace dunel::capture {

namespace {

// How long an operation that needs a picture waits for the first one after
// the device opens (or changes format); cameras take up to a second or so to
// start streaming.
constexpr std::chrono::milliseconds firstFrameWait{2000};

// Caps for the capsfilter when the device listed nothing to choose from:
// any raw video it agrees to.
GstCapsPtr anyRawVideo()
{
    return GstCapsPtr(gst_caps_new_empty_simple("video/x-raw"), HasRef);
}

} // namespace

CaptureSession::CaptureSession(SourceChoice source, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    initGStreamer();
    d->choice = std::move(source);
    d->damageCheck.setSingleShot(true);
    connect(&d->damageCheck, &QTimer::timeout, this, [this] {
        if (const auto episode = d->damage.takeEnded(DamageEpisodes::Clock::now()))
            reportDamage(episode);
        else
            scheduleDamageReport();
    });
}

CaptureSession::~CaptureSession()
{
    // Stop the pipeline while every member is still alive.
    d->returnWatch.reset();
    d->stream.reset();
    d->videoFeed.reset();
}

bool CaptureSession::frameNoticesWanted() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&CaptureSession::frameReady));
}

void CaptureSession::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&CaptureSession::frameReady) && d->stream)
        d->stream->setFrameNotices(true);
}

void CaptureSession::disconnectNotify(const QMetaMethod &signal)
{
    // Qt holds its connection lock here, which isSignalConnected() takes too:
    // look once the disconnection is done. An invalid signal means all of
    // them went.
    if (signal.isValid() && signal != QMetaMethod::fromSignal(&CaptureSession::frameReady))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (d->stream)
                d->stream->setFrameNotices(frameNoticesWanted());
        },
        Qt::QueuedConnection);
}

std::optional<QString> CaptureSession::openStream(const std::optional<VideoFormat> &format)
{
    d->returnWatch.reset();
    d->stream.reset();
    d->negotiatedText.reset();
    // After the stream that took its frames.
    d->videoFeed.reset();
    d->patternSource.reset();
    d->patternBalance.reset();
    try {
        GstCapsPtr filter = format ? capsForFormat(*format) : anyRawVideo();
        GstElementPtr source;
        if (d->isTestPattern()) {
            if (!d->sourceFault.isEmpty())
                throw CaptureError(d->sourceFault.toStdString());
            PatternFeed feed = makePatternFeed(std::move(filter), d->patternRestartRows);
            filter = std::move(feed.filter);
            source = std::move(feed.source);
            d->patternSource = std::move(feed.pattern);
            d->patternBalance = std::move(feed.balance);
            d->pattern.write(d->patternSource.get(), d->patternBalance.get());
        } else {
            source = d->makeSource(format);
        }
        auto next = std::make_unique<FrameSource>(std::move(source), std::move(filter), nullptr);
        next->setFrameNotices(frameNoticesWanted());
        connect(next.get(), &FrameSource::frameReady, this, &CaptureSession::frameReady);
        connect(next.get(), &FrameSource::failed, this, &CaptureSession::onStreamFailed);
        connect(next.get(), &FrameSource::damagedFrame, this, &CaptureSession::onDamagedFrame);
        d->stream = std::move(next);
    } catch (const CaptureError &error) {
        return QString::fromUtf8(error.what());
    }
    auto fault = d->stream->start();
    if (!fault && d->videoFeed)
        d->videoFeed->start();
    if (!fault && !d->isBuiltIn() && !d->node.isEmpty())
        if (V4l2Identity now = identityOf(d->node); !now.isEmpty())
            d->identity = std::move(now);
    return fault;
}

void CaptureSession::open()
{
    if (d->openTried)
        return;
    d->openTried = true;
    d->resolve();
    if (!d->hasDevice)
        return;
    if (const auto fault = openStream(d->requested)) {
        d->standingFault = QStringLiteral("Cannot open %1: %2").arg(d->label(), *fault);
        emit failed(d->standingFault);
    }
}

QString CaptureSession::standingFault() const
{
    return d->streaming() ? QString() : d->standingFault;
}

void CaptureSession::onDamagedFrame(FrameDamage damage)
{
    d->damage.note(damage, DamageEpisodes::Clock::now());
    if (!d->damageCheck.isActive())
        scheduleDamageReport();
}

void CaptureSession::scheduleDamageReport()
{
    const auto end = d->damage.nextEnd();
    if (!end)
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*end - DamageEpisodes::Clock::now());
    d->damageCheck.start(std::max(wait, std::chrono::milliseconds{0}));
}

void CaptureSession::reportDamage(const std::optional<DamageEpisodes::Episode> &episode)
{
    if (!episode)
        return;
    QStringList kinds;
    for (const FrameDamage kind :
         {FrameDamage::CutShort, FrameDamage::Flagged, FrameDamage::NotJpeg, FrameDamage::Undecodable})
        if (episode->kinds[static_cast<int>(kind)])
            kinds << QString::fromLatin1(describeDamage(kind));
    const double seconds = std::chrono::duration<double>(episode->span).count();
    emit notice(QStringLiteral("%1 sent %2 damaged frame%3 (%4) in %5 s; skipped: not shown, sampled or recorded.")
                    .arg(d->label())
                    .arg(episode->frames)
                    .arg(episode->frames == 1 ? QString() : QStringLiteral("s"))
                    .arg(kinds.join(QStringLiteral(", ")))
                    .arg(seconds, 0, 'f', 1));
}

void CaptureSession::onStreamFailed(const QString &message)
{
    // What was damaged before the stop is told first, as it came first.
    d->damageCheck.stop();
    reportDamage(d->damage.takeOpen());
    // A fault before the first frame (a busy device) is a failed open to the
    // user, not a stream that stopped.
    const bool started = d->stream && d->stream->framesReceived() > 0;
    d->standingFault = QString::fromLatin1(started ? "%1 stopped: %2" : "Cannot open %1: %2").arg(d->label(), message);
    emit failed(d->standingFault);
    // A camera that stopped while streaming was most likely unplugged: when
    // it is plugged in again, wherever its node is now, it goes on in the
    // format it had, without anyone asking.
    if (started && !d->identity.isEmpty()) {
        d->returnWatch = std::make_unique<DeviceReturnWatch>(d->identity);
        connect(d->returnWatch.get(), &DeviceReturnWatch::returned, this, &CaptureSession::resumeOn,
                Qt::QueuedConnection);
    }
}

void CaptureSession::resumeOn(const QByteArray &node)
{
    d->node = node;
    d->path = QFile::decodeName(node);
    // The monitor's device of the old node is gone; the new node is opened
    // by its path.
    d->device.reset();
    if (const auto fault = openStream(d->requested)) {
        d->standingFault = QStringLiteral("%1 is back, but does not open: %2").arg(d->label(), *fault);
        emit failed(d->standingFault);
        return;
    }
    emit failed(QStringLiteral("%1 is back: capturing again%2%3")
                    .arg(d->label(), d->requested ? QStringLiteral(" in ") + describeFormat(*d->requested) : QString(),
                         restoreUserControls()));
}

bool CaptureSession::hasDevice()
{
    d->resolve();
    return d->hasDevice;
}

QString CaptureSession::deviceName()
{
    d->resolve();
    return d->name;
}

QString CaptureSession::devicePath()
{
    d->resolve();
    return d->path;
}

bool CaptureSession::isTestPattern() const
{
    return d->isTestPattern();
}

bool CaptureSession::isBuiltIn() const
{
    return d->isBuiltIn();
}

bool CaptureSession::isStreaming() const
{
    return d->streaming();
}

std::uint64_t CaptureSession::receivedFrames() const
{
    return d->stream ? d->stream->framesReceived() : 0;
}

QString CaptureSession::formatsWithheld()
{
    d->resolve();
    return d->simulated ? capture::formatsWithheld(d->simulated->settings().optics) : QString();
}

VideoFormats CaptureSession::formats()
{
    d->resolve();
    if (!d->hasDevice)
        return {};
    if (d->isTestPattern())
        return testPatternFormats();
    if (d->simulated) {
        VideoFormats formats;
        for (const auto &f : simulatedFormats(d->simulated->settings().optics))
            formats.push_back(asVideoFormat(f));
        return formats;
    }
    if (d->media)
        return {mediaFileFormat(*d->media)};
    if (d->isBuiltIn())
        return {};
    VideoFormats offered = formatsFromCaps(d->offeredCaps.get());
    if (offered.empty()) {
        // The probe found nothing (the device came up later?): ask the stream.
        open();
        if (d->streaming()) {
            const GstCapsPtr caps = d->stream->sourceCaps();
            offered = formatsFromCaps(caps.get());
        }
    }
    return offered;
}

std::optional<VideoFormat> CaptureSession::currentFormat()
{
    open();
    if (d->streaming())
        if (auto negotiated = d->stream->negotiatedFormat())
            return negotiated;
    return d->requested;
}

QString CaptureSession::formatText()
{
    open();
    if (d->streaming()) {
        if (!d->negotiatedText)
            if (const auto negotiated = d->stream->negotiatedFormat())
                d->negotiatedText = describeFormat(*negotiated);
        if (d->negotiatedText)
            return *d->negotiatedText;
    }
    return d->requested ? describeFormat(*d->requested) : QString();
}

bool CaptureSession::applyFormat(const VideoFormat &format)
{
    open();
    if (!d->hasDevice)
        return false;
    const bool wasStreaming = d->streaming();
    const std::optional<VideoFormat> previous = wasStreaming ? currentFormat() : d->requested;
    if (wasStreaming && d->isTestPattern())
        d->pattern.read(d->patternSource.get(), d->patternBalance.get());

    // Many V4L2 drivers cannot change format while streaming, so the whole
    // pipeline stops (releasing the device) and starts anew.
    auto fault = openStream(format);
    if (!fault && d->stream->waitForFrame(firstFrameWait) == FrameSource::Wait::Failed)
        fault = d->stream->errorText();
    if (!fault) {
        d->requested = format;
        return true;
    }
    emit failed(QStringLiteral("%1 cannot deliver %2: %3").arg(d->label(), describeFormat(format), *fault));
    if (wasStreaming) {
        if (const auto again = openStream(previous))
            emit failed(QStringLiteral("Cannot reopen %1: %2").arg(d->label(), *again));
    }
    return false;
}

QString CaptureSession::restoreUserControls()
{
    if (d->userControls->empty())
        return {};
    // A camera that comes back has lost every value the user set.
    RestoredControls outcome;
    try {
        V4l2ControlDevice device(d->node);
        outcome = restoreControls(device, *d->userControls);
    } catch (const CaptureError &error) {
        return QStringLiteral("; your settings could not be written again: %1").arg(QString::fromUtf8(error.what()));
    }
    QString said;
    if (!outcome.restored.empty())
        said += QStringLiteral("; your settings are in force again: %1").arg(outcome.restored.join(QStringLiteral(", ")));
    if (!outcome.refused.empty())
        said += QStringLiteral("; not in force: %1").arg(outcome.refused.join(QStringLiteral("; ")));
    return said;
}

std::unique_ptr<ControlDevice> CaptureSession::openControls()
{
    open();
    if (!d->streaming())
        throw CaptureError(QStringLiteral("%1 is not streaming, so its controls cannot be reached.")
                               .arg(d->label())
                               .toStdString());
    if (d->isTestPattern())
        return std::make_unique<PatternControls>(d->patternSource.get(), d->patternBalance.get());
    if (d->simulated)
        return std::make_unique<SimulatedControls>(*d->simulated);
    if (d->media)
        return std::make_unique<NoControls>();
    if (d->node.isEmpty())
        throw CaptureError(QStringLiteral("%1 has no V4L2 device node, so its controls cannot be reached.")
                               .arg(d->name)
                               .toStdString());
    return std::make_unique<RememberingControlDevice>(std::make_unique<V4l2ControlDevice>(d->node), d->userControls);
}

bool CaptureSession::readyToGrab()
{
    open();
    if (!d->streaming())
        return false;
    if (d->stream->framesReceived() == 0) {
        // Just opened: give the device its moment to start.
        if (d->stream->waitForFrame(firstFrameWait) == FrameSource::Wait::Failed) {
            onStreamFailed(d->stream->errorText());
            return false;
        }
    }
    return true;
}

FrameBand CaptureSession::grabBand(const BandRows &rows)
{
    if (!readyToGrab())
        return {};
    return d->stream->newestBand(rows);
}

GrabbedFrame CaptureSession::grabFrame()
{
    if (!readyToGrab())
        return {};
    auto converted = d->stream->newestImage();
    // A JPEG that failed in its decoding (counted and told as damaged):
    // the next frame instead, as the frames refused on arrival are passed
    // over. A few tries, then no frame.
    for (int tries = 0; converted.image.isNull() && converted.sequence > 0 && tries < 3; ++tries) {
        if (d->stream->waitForFrameCapturedFromNow(firstFrameWait) != FrameSource::Wait::FrameArrived)
            break;
        converted = d->stream->newestImage();
    }
    GrabbedFrame grabbed;
    grabbed.image = std::move(converted.image);
    grabbed.sequence = converted.sequence;
    grabbed.time = std::chrono::system_clock::now();
    return grabbed;
}

bool CaptureSession::waitForFrameCapturedFromNow()
{
    open();
    if (!d->streaming())
        return false;
    // A slow camera (5 fps, with a few buffers queued) needs about a second.
    return d->stream->waitForFrameCapturedFromNow(firstFrameWait) == FrameSource::Wait::FrameArrived;
}

QImage CaptureSession::newestImage()
{
    if (!d->stream)
        return {};
    return d->stream->newestImage().image;
}

QImage CaptureSession::previewImage(QSize area, std::chrono::nanoseconds oldestShown)
{
    if (!d->stream)
        return {};
    return d->stream->newestPreview(area, oldestShown);
}

void CaptureSession::prepareForGrab()
{
    if (d->stream)
        d->stream->prepareForGrab();
}

std::uint64_t CaptureSession::conversions() const
{
    return d->stream ? d->stream->conversions() : 0;
}

} // namespace dunel::capture
