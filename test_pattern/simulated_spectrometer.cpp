#include "test_pattern/simulated_spectrometer.h"

#include "frames/element_factory.h"
#include "handles/gst_mapping.h"
#include "simulator/column_profile.h"
#include "simulator/frame_render.h"
#include "test_pattern/live_pacing.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <turbojpeg.h>

#include <optional>

namespace dunel::capture {
namespace {

struct JpegCompressorRelease {
    void operator()(void *handle) const noexcept
    {
        if (handle)
            tjDestroy(handle);
    }
};
using JpegCompressor = std::unique_ptr<void, JpegCompressorRelease>;

GstCapsPtr capsFor(const SimulatedFormat &f)
{
    if (f.pixels == SimulatedFormat::Pixels::Jpeg)
        return GstCapsPtr(gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, f.width, "height",
                                                       G_TYPE_INT, f.height, "framerate", GST_TYPE_FRACTION, f.fps,
                                                       1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr),
                          HasRef);
    const bool yuy2 = f.pixels == SimulatedFormat::Pixels::Yuy2;
    // YUV as a USB camera's: BT.601.
    return GstCapsPtr(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, yuy2 ? "YUY2" : "BGRx", "width", G_TYPE_INT, f.width, "height",
        G_TYPE_INT, f.height, "framerate", GST_TYPE_FRACTION, f.fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
        yuy2 ? "colorimetry" : nullptr, G_TYPE_STRING, "bt601", nullptr),
                      HasRef);
}

} // namespace

std::vector<SimulatedFormat> simulatedFormats(const simulator::Optics &optics)
{
    std::vector<SimulatedFormat> formats;
    using P = SimulatedFormat::Pixels;
    formats.push_back({P::Bgrx, 640, 480, 30});
    for (const P pixels : {P::Bgrx, P::Yuy2, P::Jpeg})
        for (const auto &[w, h] : {std::pair{640, 480}, std::pair{1280, 720}, std::pair{1920, 1080}})
            for (const int fps : {60, 30, 15})
                if (!(pixels == P::Bgrx && w == 640 && fps == 30))
                    formats.push_back({pixels, w, h, fps});
    // A mapping that turns back within 3840 columns cannot be drawn there;
    // the sizes below it serve it still.
    if (!simulator::dispersionFault(optics, simulator::width4k))
        for (const P pixels : {P::Bgrx, P::Yuy2, P::Jpeg})
            formats.push_back({pixels, simulator::width4k, 2160, 30});
    return formats;
}

QString formatsWithheld(const simulator::Optics &optics)
{
    const auto fault = simulator::dispersionFault(optics, simulator::width4k);
    return fault ? *fault + QStringLiteral(", so 3840×2160 is not offered") : QString();
}

// One stream's renderer and pacing, owned by its appsrc (freed with it).
// Everything but the shared controls is touched by the streaming thread only.
class SimulatedSpectrometer::Stream {
public:
    Stream(const simulator::SimulatorSettings &settings, std::shared_ptr<Shared> shared, SimulatedFormat format)
        : settings_(settings)
        , shared_(std::move(shared))
        , format_(format)
        , profile_(simulator::renderProfile(settings.lamp, settings.optics, format.width))
        , pacing_(std::chrono::nanoseconds(1'000'000'000 / format.fps))
    {
        if (format_.pixels == SimulatedFormat::Pixels::Jpeg) {
            const auto pixels = static_cast<std::size_t>(format_.width) * static_cast<std::size_t>(format_.height);
            const auto chroma = static_cast<std::size_t>((format_.width + 1) / 2) * static_cast<std::size_t>((format_.height + 1) / 2);
            planes_.resize(pixels + 2 * chroma);
        }
        if (format_.pixels == SimulatedFormat::Pixels::Jpeg)
            compressor_.reset(tjInitCompress());
        else
            makePool();
    }
    ~Stream()
    {
        if (pool_)
            gst_buffer_pool_set_active(pool_.get(), FALSE);
    }

    static void onNeedData(GstAppSrc *source, guint, gpointer self) { static_cast<Stream *>(self)->pushNext(source); }
    static void destroy(gpointer self) { delete static_cast<Stream *>(self); }

private:
    void makePool()
    {
        const GstCapsPtr caps = capsFor(format_);
        GstVideoInfo info;
        gst_video_info_from_caps(&info, caps.get());
        pool_.reset(gst_buffer_pool_new(), HasRef);
        GstStructure *config = gst_buffer_pool_get_config(pool_.get());
        // No upper bound: a frame on show may hold its buffer for long.
        gst_buffer_pool_config_set_params(config, caps.get(), static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)), 2, 0);
        if (!gst_buffer_pool_set_config(pool_.get(), config) || !gst_buffer_pool_set_active(pool_.get(), TRUE))
            pool_.reset();
        stride_ = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    }

    // Whether the renderer was made again (on new controls).
    bool refreshRenderer()
    {
        simulator::ExposureControls controls;
        std::uint64_t generation = 0;
        {
            const std::lock_guard lock(shared_->lock);
            controls = shared_->controls;
            generation = shared_->generation;
        }
        if (renderer_ && generation == generation_)
            return false;
        renderer_.emplace(profile_, settings_.optics, settings_.camera, controls, format_.height);
        generation_ = generation;
        return true;
    }

    void pushNext(GstAppSrc *source)
    {
        pacing_.waitForNext();
        // Stamped when its exposure is read, as a camera stamps the start of
        // a capture: a frame drawn with the old controls while new ones were
        // written must not pass for one taken after the write, however long
        // the drawing takes.
        const GstClockTime began = gst_element_get_current_running_time(GST_ELEMENT(source));
        const bool renewed = refreshRenderer();
        GstBufferPtr frame;
        if (noiseless_ && kept_ && !renewed) {
            // Noiseless frames of the same controls are one picture: drawn
            // (and encoded) once, pushed again as a new buffer sharing its
            // memory, which GStreamer copies for anyone mapping it to write.
            frame.reset(gst_buffer_copy(kept_.get()), HasRef);
        } else if (format_.pixels == SimulatedFormat::Pixels::Jpeg) {
            // JPEG's own full-range YCbCr, 4:2:0 as the test pattern's
            // encoder takes it: the encoder then converts nothing itself.
            const int w = format_.width, h = format_.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
            std::uint8_t *y = planes_.data(), *u = y + w * h, *v = u + cw * ch;
            renderer_->renderJpegPlanes(frames_, {y, u, v, w, cw});
            const unsigned char *planes[3] = {y, u, v};
            const int strides[3] = {w, cw, cw};
            unsigned char *jpeg = nullptr;
            unsigned long size = 0;
            if (tjCompressFromYUVPlanes(compressor_.get(), planes, w, strides, h, TJSAMP_420, &jpeg, &size, 85,
                                        TJFLAG_FASTDCT)
                != 0) {
                tjFree(jpeg);
                return;
            }
            frame.reset(gst_buffer_new_wrapped_full(GstMemoryFlags(0), jpeg, size, 0, size, jpeg,
                                                    [](gpointer data) { tjFree(static_cast<unsigned char *>(data)); }),
                        HasRef);
        } else {
            GstBuffer *acquired = nullptr;
            if (!pool_ || gst_buffer_pool_acquire_buffer(pool_.get(), &acquired, nullptr) != GST_FLOW_OK)
                return;
            frame.reset(acquired, HasRef);
            {
                MappedBuffer mapping(frame.get(), GST_MAP_WRITE);
                if (!mapping)
                    return;
                const bool yuy2 = format_.pixels == SimulatedFormat::Pixels::Yuy2;
                renderer_->render(frames_, mapping.data(), stride_,
                                  yuy2 ? simulator::FrameRenderer::Layout::Yuy2 : simulator::FrameRenderer::Layout::Bgrx);
            }
        }
        if (noiseless_ && (renewed || !kept_)) {
            // Out of the pool, which then keeps no frame for the picture.
            kept_.reset(gst_buffer_copy_deep(frame.get()), HasRef);
            frame.reset(gst_buffer_copy(kept_.get()), HasRef);
        }
        GST_BUFFER_PTS(frame.get()) = began;
        GST_BUFFER_DURATION(frame.get()) = static_cast<GstClockTime>(pacing_.period().count());
        GST_BUFFER_OFFSET(frame.get()) = frames_;
        ++frames_;
        gst_app_src_push_buffer(source, frame.release()); // takes the buffer
    }

    const simulator::SimulatorSettings settings_;
    std::shared_ptr<Shared> shared_;
    SimulatedFormat format_;
    simulator::ColumnProfile profile_;
    std::optional<simulator::FrameRenderer> renderer_;
    std::uint64_t generation_ = 0;
    LivePacing pacing_;
    std::uint64_t frames_ = 0;
    // JPEG only: the frame's Y, U and V planes.
    std::vector<std::uint8_t> planes_;
    JpegCompressor compressor_;
    GstObjectPtr<GstBufferPool> pool_;
    int stride_ = 0;
    // Without noise, the frame of the current controls, pushed again.
    const bool noiseless_ = settings_.camera.noise <= 0;
    GstBufferPtr kept_;
};

SimulatedSpectrometer::SimulatedSpectrometer(simulator::SimulatorSettings settings)
    : settings_(std::move(settings))
    , shared_(std::make_shared<Shared>())
{
}

simulator::ExposureControls SimulatedSpectrometer::controls() const
{
    const std::lock_guard lock(shared_->lock);
    return shared_->controls;
}

void SimulatedSpectrometer::setControls(const simulator::ExposureControls &controls)
{
    const std::lock_guard lock(shared_->lock);
    shared_->controls = controls;
    ++shared_->generation;
}

GstElementPtr SimulatedSpectrometer::makeSource(const SimulatedFormat &format)
{
    GstElementPtr source = makeElement("appsrc", "source");
    const GstCapsPtr caps = capsFor(format);
    // Each frame carries its own timestamp (when its exposure was read).
    g_object_set(source.get(), "caps", caps.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE,
                 "max-buffers", guint64{1}, "block", FALSE, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &Stream::onNeedData;
    gst_app_src_set_callbacks(GST_APP_SRC(source.get()), &callbacks, new Stream(settings_, shared_, format),
                              &Stream::destroy);
    return source;
}

} // namespace dunel::capture
