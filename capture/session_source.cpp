/*
 * Works out what the session's choice stands for and builds the source element for it. resolve()
 * runs first and leaves its findings in the shared state, from which makeSource() picks the kind
 * of element. Bad settings or an unusable file do not throw from resolve(): the reason is kept in
 * sourceFault and thrown once an element is asked for. For a device without known caps, resolve()
 * itself calls makeSource() to probe one.
 */
#include "capture/session_impl.h"

#include "capture/session_formats.h"
#include "device/capture_error.h"
#include "device/device_list.h"
#include "formats/format_caps.h"
#include "frames/element_factory.h"
#include "simulator/lamp_spectrum.h"

#include <QFile>

#include <cstdlib>

namespace dunel::capture {

namespace {

// With a null buffer realpath() allocates the result with malloc, hence free as the deleter. A
// path it cannot resolve, such as a missing node, comes back unchanged and can still be compared.
QByteArray canonicalNode(const QByteArray &path)
{
    const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(path.constData(), nullptr), &std::free);
    return canonical ? QByteArray(canonical.get()) : path;
}

} // namespace

void CaptureSession::Impl::resolve()
{
    if (resolved)
        return;
    // Set before the work, so an outcome without a device is final too: later calls do not search
    // again.
    resolved = true;
    switch (choice.kind) {
    case SourceChoice::Kind::TestPattern:
        hasDevice = true;
        name = QStringLiteral("Test pattern");
        requested = testPatternStartFormat();
        pattern.speed = choice.patternMotion ? 2 : 0;
        if (const PatternSettingsRead read = readPatternSettings(choice.patternSettings); read.problem)
            sourceFault = *read.problem;
        else
            patternRestartRows = read.restartRows;
        return;
    case SourceChoice::Kind::Simulated:
        hasDevice = true;
        // One name for every lamp in front of the same optics, so a
        // calibration made with one lamp holds for another.
        name = SimulatedSpectrometer::deviceName();
        try {
            simulated = std::make_unique<SimulatedSpectrometer>(
                simulator::parseSimulatorSettings(choice.simulatorSettings));
        } catch (const simulator::SettingsError &error) {
            sourceFault = QString::fromUtf8(error.what());
        }
        requested = asVideoFormat(SimulatedFormat{});
        return;
    case SourceChoice::Kind::MediaFile:
        hasDevice = true;
        path = QFile::decodeName(choice.devicePath);
        // The path serves as the name if probing throws before the file's own name is known.
        name = path;
        try {
            media = probeMediaFile(choice.devicePath);
            name = media->name;
            requested = mediaFileFormat(*media);
        } catch (const CaptureError &error) {
            sourceFault = QString::fromUtf8(error.what());
        }
        return;
    case SourceChoice::Kind::Default: {
        auto list = listCaptureDevices();
        if (list.empty())
            return;
        hasDevice = true;
        device = std::move(list.front().device);
        path = list.front().path;
        node = QFile::encodeName(path);
        name = list.front().displayName;
        break;
    }
    case SourceChoice::Kind::DevicePath: {
        node = choice.devicePath;
        path = QFile::decodeName(node);
        hasDevice = !node.isEmpty();
        name = path;
        // The monitor knows the camera's name and formats without opening it.
        const QByteArray canonical = canonicalNode(node);
        // Both sides are resolved, so a symlink to /dev/video0 matches the entry listed as
        // /dev/video0. Without a match device stays null and the name stays the path.
        for (auto &entry : listCaptureDevices()) {
            if (!entry.path.isEmpty() && canonicalNode(QFile::encodeName(entry.path)) == canonical) {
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
    offeredCaps.reset(device ? gst_device_get_caps(device.get()) : nullptr, HasRef);
    if (!offeredCaps) {
        try {
            offeredCaps = probeSourceCaps(makeSource(std::nullopt));
        } catch (const CaptureError &) {
            // The missing element is reported when the stream opens.
        }
    }
    requested = preferredStartFormat(formatsFromCaps(offeredCaps.get()));
}

GstElementPtr CaptureSession::Impl::makeSource(const std::optional<VideoFormat> &format)
{
    // Has to come first: refused simulator settings leave simulated null, and the code would
    // otherwise fall through to a v4l2src with an empty node.
    if (!sourceFault.isEmpty())
        throw CaptureError(sourceFault.toStdString());
    if (simulated)
        return simulated->makeSource(asSimulatedFormat(simulatedFormats(simulated->settings().optics), format));
    if (media && media->kind == MediaFile::Kind::Picture)
        return makePictureSource(*media);
    if (media) {
        // The assignment destroys the feed of the previous stream, so that stream must be done
        // with it.
        videoFeed = std::make_unique<VideoFeed>(*media);
        return videoFeed->source();
    }
    // A device chosen by path uses its monitor entry only for name and caps; its element is a
    // v4l2src on the path as given. The default device ends there too if its own element cannot be
    // created.
    if (device && choice.kind == SourceChoice::Kind::Default) {
        GstElementPtr source(gst_device_create_element(device.get(), "source"), HasRef);
        if (source)
            return source;
    }
    GstElementPtr source = makeElement("v4l2src", "source");
    g_object_set(source.get(), "device", node.constData(), nullptr);
    return source;
}

} // namespace dunel::capture
