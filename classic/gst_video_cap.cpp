#include "classic/gst_video_cap.h"

#include "presets/stored_presets.h"

#include "device/device_list.h"
#include "formats/format_caps.h"
#include "classic/clipboard_image.h"
#include "dialogs/format_dialog.h"
#include "classic/preview_schedule.h"
#include "dialogs/source_dialog.h"

#include <QPainter>
#include <QTimer>

#include <chrono>
#include <limits>
#include <string>
#include <utility>

namespace dunel::classic {

namespace {

using Clock = PreviewSchedule::Clock;

const QString noDeviceText =
    QStringLiteral("No capture device (dunel --source=test shows the test pattern)");

} // namespace

struct GstVideoCap::Impl {
    explicit Impl(capture::SourceChoice choice)
        : session(std::move(choice))
    {
    }

    capture::CaptureSession session;
    capture::GrabbedFrame lastGrab;

    std::vector<capture::CaptureDevice> drivers;
    bool driversListed = false;

    bool previewOn = false;
    bool noDevice = false; // the system listed no camera to open by default
    PreviewSchedule schedule;
    QImage shown;
    std::uint64_t presented = 0;
};

GstVideoCap::GstVideoCap(capture::SourceChoice source, QWidget *parent)
    : VideoCap(parent)
    , d(std::make_unique<Impl>(std::move(source)))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&d->session, &capture::CaptureSession::frameReady, this, &GstVideoCap::onFrameReady);
    connect(&d->session, &capture::CaptureSession::failed, this, &VideoCap::failed);
    // The window has one report for everything it tells.
    connect(&d->session, &capture::CaptureSession::notice, this, &VideoCap::failed);
    // Open once the event loop runs: whoever made us has connected failed()
    // by then, so an open fault reaches the user.
    QTimer::singleShot(0, this, [this] {
        d->session.open();
        if (!d->session.hasDevice()) {
            d->noDevice = true;
            update();
            emit noticed(noDeviceText);
        }
    });
}

GstVideoCap::~GstVideoCap() = default;

capture::CaptureSession &GstVideoCap::session()
{
    return d->session;
}

bool GstVideoCap::isStreaming() const
{
    return d->session.isStreaming();
}

QString GstVideoCap::deviceName() const
{
    return d->session.deviceName();
}

// ---- preview ----------------------------------------------------------------

void GstVideoCap::setPreview(std::int16_t on)
{
    d->previewOn = on != 0;
    d->schedule.restart(Clock::now());
}

void GstVideoCap::setPreviewRate(double fps)
{
    d->schedule.setRate(fps, Clock::now());
}

void GstVideoCap::onFrameReady()
{
    // With the preview off, frames cost nothing here: no mapping, no
    // scaling, and nothing converted between grabs.
    if (!d->previewOn || !isVisible())
        return;
    if (d->schedule.takeFrame(Clock::now()))
        present();
    else // a frame the preview skips may still be the cycle's next one
        d->session.prepareForGrab();
}

void GstVideoCap::present()
{
    // Converted (or decoded) straight to about the size shown, or a grab's
    // conversion of a frame still fresh; the paint scales the rest.
    QImage frame = d->session.previewImage(size() * devicePixelRatio(), d->schedule.freshness());
    if (frame.isNull())
        return;
    d->shown = std::move(frame);
    ++d->presented;
    update();
}

void GstVideoCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (d->shown.isNull()) {
        if (!d->noDevice)
            return;
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("No capture device\n\nStart dunel with --source=test\nfor the test pattern"));
        return;
    }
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
    return d->session.receivedFrames();
}

std::uint64_t GstVideoCap::convertedFrames() const
{
    return d->session.conversions();
}

// ---- drivers ----------------------------------------------------------------

std::int32_t GstVideoCap::driverCount()
{
    if (d->session.isBuiltIn())
        return 1;
    // A fresh look each time, so a camera plugged in since shows up; the
    // names answer from this same list.
    d->drivers = capture::listCaptureDevices();
    d->driversListed = true;
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(d->drivers.size(), most));
}

QString GstVideoCap::driverName(std::int16_t n)
{
    if (d->session.isBuiltIn()) {
        if (n == 0)
            return d->session.deviceName();
        throw capture::CaptureError("Driver " + std::to_string(n) + " does not exist: "
                                    + d->session.deviceName().toStdString() + " is the only driver.");
    }
    if (!d->driversListed) {
        d->drivers = capture::listCaptureDevices();
        d->driversListed = true;
    }
    if (n < 0 || static_cast<std::size_t>(n) >= d->drivers.size())
        throw capture::CaptureError("Driver " + std::to_string(n) + " does not exist: there are "
                           + std::to_string(d->drivers.size()) + " capture drivers.");
    return d->drivers[static_cast<std::size_t>(n)].displayName;
}

// ---- formats ----------------------------------------------------------------

capture::VideoFormats GstVideoCap::formats()
{
    return d->session.formats();
}

std::optional<capture::VideoFormat> GstVideoCap::currentFormat()
{
    return d->session.currentFormat();
}

bool GstVideoCap::applyFormat(const capture::VideoFormat &format)
{
    return d->session.applyFormat(format);
}

void GstVideoCap::formatDialog()
{
    d->session.open();
    if (!d->session.hasDevice())
        return;
    const capture::VideoFormats offered = formats();
    if (offered.empty())
        return;
    const auto current = currentFormat();
    const int index = current ? capture::indexOfFormat(offered, *current) : -1;
    if (const auto chosen = chooseFormat(d->session.deviceName(), offered, index))
        applyFormat(*chosen);
}

std::optional<capture::VideoFormat> GstVideoCap::chooseFormat(const QString &deviceName, const capture::VideoFormats &formats,
                                                     int currentIndex)
{
    dialogs::FormatDialog dialog(deviceName, formats, currentIndex, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenFormat();
}

// ---- source controls --------------------------------------------------------

void GstVideoCap::sourceDialog()
{
    d->session.open();
    // A stream that failed has told the user so already.
    if (!d->session.isStreaming())
        return;
    const auto controls = d->session.openControls();
    runSourceDialog(d->session.deviceName(), *controls);
}

void GstVideoCap::runSourceDialog(const QString &deviceName, capture::ControlDevice &device)
{
    // The device's presets in the instrument store, beside its controls.
    presets::StoredPresets presets(deviceName);
    dialogs::SourceDialog dialog(deviceName, device, this, &presets);
    connect(&dialog, &dialogs::SourceDialog::failed, this, &VideoCap::failed);
    dialog.exec();
}

// ---- grabbing ---------------------------------------------------------------

QImage GstVideoCap::grabImage()
{
    return d->session.grabFrame().image;
}

void GstVideoCap::grabToClipboard()
{
    // Whatever the clipboard holds now is not this device's frame: leaving
    // it there would let the cycle show another program's picture.
    d->session.open();
    d->lastGrab = {};
    if (!d->session.hasDevice())
        throw capture::CaptureError(noDeviceText.toStdString());
    capture::GrabbedFrame grabbed = d->session.grabFrame();
    const QImage &frame = grabbed.image;
    if (frame.isNull()) {
        // A device that is down says why in the words already reported, so
        // the cycle's failing ticks do not tell it again.
        const QString fault = d->session.standingFault();
        throw capture::CaptureError(
            (fault.isEmpty() ? QStringLiteral("No frame from %1 to grab.").arg(d->session.deviceName()) : fault)
                .toStdString());
    }
    putImageOnClipboard(frame);
    d->lastGrab = std::move(grabbed);
}

capture::GrabbedFrame GstVideoCap::lastGrab()
{
    if (d->lastGrab.image.isNull())
        return {};
    capture::GrabbedFrame named = d->lastGrab;
    named.origin = origin();
    return named;
}

capture::FrameOrigin GstVideoCap::origin()
{
    capture::FrameOrigin origin;
    origin.deviceName = deviceName();
    origin.devicePath = d->session.devicePath();
    origin.format = d->session.formatText();
    return origin;
}

} // namespace dunel::classic
