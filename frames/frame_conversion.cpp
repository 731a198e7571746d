#include "frames/frame_conversion.h"

#include "frames/frame_image.h"
#include "frames/jpeg_bands.h"
#include "frames/raw_rows.h"
#include "handles/gst_mapping.h"

#include <gst/video/video.h>
#include <libyuv.h>
#include <turbojpeg.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dunel::capture {

namespace {

// Up to this size a JPEG decodes fast enough in one piece (1280 × 720:
// 1.7 ms; 640 × 480: 0.6 ms, where bands take as long at twice the CPU).
constexpr int largestOnePiece = 1280 * 720;

// GStreamer's own converter, for the colour matrices libyuv gets wrong;
// made once per input layout and target size (making one builds tables and
// a thread pool).
class GstConverter {
public:
    bool convert(const GstVideoFrame &from, QImage &to)
    {
        if (!converter_ || !gst_video_info_is_equal(&from.info, &in_) || to.size() != size_) {
            converter_.reset();
            in_ = from.info;
            size_ = to.size();
            GstVideoInfo out;
            gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(size_.width()),
                                      static_cast<guint>(size_.height()));
            GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in_);
            GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in_);
            // As many threads as help a 1080p frame (measured: 4 threads take
            // half the time of one, 8 barely less than 4).
            const guint threads = std::clamp(g_get_num_processors(), 1u, 4u);
            // Takes over the new converter (which takes the config structure).
            converter_.reset(gst_video_converter_new(
                &in_, &out,
                gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, threads,
                                  GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
                                  GST_VIDEO_RESAMPLER_METHOD_NEAREST, nullptr)));
            out_ = out;
        }
        if (!converter_)
            return false;
        // A new buffer that only borrows the image's pixels.
        GstBufferPtr wrapped(gst_buffer_new_wrapped_full(GstMemoryFlags(0), to.bits(),
                                                         static_cast<gsize>(to.sizeInBytes()), 0,
                                                         static_cast<gsize>(to.sizeInBytes()), nullptr, nullptr),
                             HasRef);
        GST_VIDEO_INFO_PLANE_STRIDE(&out_, 0) = static_cast<gint>(to.bytesPerLine());
        MappedVideoFrame target(out_, wrapped.get(), GST_MAP_WRITE);
        if (target)
            gst_video_converter_frame(converter_.get(), &from, &target.frame());
        return static_cast<bool>(target);
    }

private:
    GstVideoConverterPtr converter_;
    GstVideoInfo in_{};
    GstVideoInfo out_{};
    QSize size_;
};

// The sample's raw frame converted into an image of the pool at size (the
// frame's own where empty): by convert(frame, layout, image), or by the
// fallback where libyuv would read the colour matrix wrong. Null where the
// sample is no raw frame the converter reads or cannot be mapped.
template <typename Convert>
QImage convertRaw(GstSample *sample, QSize size, GstConverter &fallback, ImageBufferPool &pool, const Convert &convert)
{
    GstVideoInfo info;
    const RawFormat *format = rawFormatOf(sample, info);
    if (!format)
        return {};
    const MappedVideoFrame in(info, gst_sample_get_buffer(sample), GST_MAP_READ);
    if (!in)
        return {};
    QImage image = pool.image(size.isEmpty() ? QSize(in.width(), in.height()) : size);
    if (image.isNull())
        return {};
    if (isYuv(format->layout) && !libyuvReadsMatrix(in.info()))
        return fallback.convert(in.frame(), image) ? image : QImage();
    convert(in, format->layout, image);
    return image;
}

QImage rawFullSize(GstSample *sample, GstConverter &fallback, ImageBufferPool &pool)
{
    return convertRaw(sample, {}, fallback, pool, [](const MappedVideoFrame &in, Layout layout, QImage &image) {
        convertRows(in.frame(), layout, 0, in.height(), image.bits(), static_cast<int>(image.bytesPerLine()));
    });
}

QImage rawScaled(GstSample *sample, QSize target, GstConverter &fallback, ImageBufferPool &pool)
{
    // Only the rows that show are converted, each at full width and then
    // thinned to the target's width: nearest pixel, as the preview paints.
    const auto thinned = [target](const MappedVideoFrame &in, Layout layout, QImage &image) {
        thread_local std::vector<uint8_t> line;
        line.resize(static_cast<std::size_t>(in.width()) * 4);
        const int height = in.height();
        for (int y = 0; y < target.height(); ++y) {
            const int source =
                static_cast<int>((static_cast<std::int64_t>(2 * y + 1) * height) / (2 * target.height()));
            convertRows(in.frame(), layout, source, 1, line.data(), in.width() * 4);
            libyuv::ARGBScale(line.data(), in.width() * 4, in.width(), 1, image.scanLine(y),
                              static_cast<int>(image.bytesPerLine()), target.width(), 1, libyuv::kFilterNone);
        }
    };
    return convertRaw(sample, target, fallback, pool, thinned);
}

} // namespace

GstCapsPtr convertibleCaps()
{
    GstCapsPtr caps(gst_caps_new_empty(), HasRef);
    if (littleEndian) {
        GValue list = G_VALUE_INIT;
        g_value_init(&list, GST_TYPE_LIST);
        for (const RawFormat &f : rawFormats) {
            GValue name = G_VALUE_INIT;
            g_value_init(&name, G_TYPE_STRING);
            g_value_set_static_string(&name, gst_video_format_to_string(f.format));
            gst_value_list_append_value(&list, &name);
            g_value_unset(&name);
        }
        GstStructure *raw = gst_structure_new_empty("video/x-raw");
        gst_structure_take_value(raw, "format", &list);
        gst_caps_append_structure(caps.get(), raw);
        gst_caps_append_structure(caps.get(), gst_structure_new_empty("image/jpeg"));
    } else {
        gst_caps_append_structure(caps.get(), gst_structure_new("video/x-raw", "format", G_TYPE_STRING,
                                                                appSinkPixelFormat(), nullptr));
    }
    return caps;
}

bool isConvertible(const GstCaps *caps)
{
    if (!caps || gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return false;
    const GstCapsPtr convertible = convertibleCaps();
    // Every structure must name its format: "any raw video" may turn out to
    // be one this code cannot read.
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure *s = gst_caps_get_structure(caps, i);
        if (g_str_equal(gst_structure_get_name(s), "video/x-raw") && !gst_structure_has_field(s, "format"))
            return false;
    }
    return gst_caps_is_subset(caps, convertible.get());
}

QSize fittedSize(QSize picture, QSize area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {1, 1};
    QSize fitted = picture.scaled(area, Qt::KeepAspectRatio);
    return fitted.expandedTo({1, 1});
}

struct FrameConverter::Raw {
    GstConverter fallback;
};

struct FrameConverter::Jpeg {
    tjhandle handle = tjInitDecompress();
    ~Jpeg()
    {
        if (handle)
            tjDestroy(handle);
    }
    Jpeg() = default;
    Jpeg(const Jpeg &) = delete;
    Jpeg &operator=(const Jpeg &) = delete;

    // Decodes at scale 1/denominator; the area, when given, picks the
    // smallest scale that still covers the picture fitted into it.
    QImage decode(GstSample *sample, QSize area, Urgency urgency, ImageBufferPool &pool)
    {
        const MappedBuffer bytes(gst_sample_get_buffer(sample), GST_MAP_READ);
        if (!handle || !bytes || bytes.size() == 0)
            return {};
        const unsigned char *data = bytes.data();
        const auto size = static_cast<unsigned long>(bytes.size());
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colourspace) != 0) {
            // libjpeg-turbo leaves a handle whose header read failed past
            // the start unable to read the next frame's: a fresh one.
            tjDestroy(handle);
            handle = tjInitDecompress();
            return {};
        }
        if (width <= 0 || height <= 0 || width > largestSide || height > largestSide)
            return {};
        int targetWidth = width, targetHeight = height;
        if (!area.isEmpty()) {
            const QSize wanted = fittedSize({width, height}, area);
            for (const int denominator : {8, 4, 2}) {
                const tjscalingfactor factor{1, denominator};
                if (TJSCALED(width, factor) >= wanted.width() && TJSCALED(height, factor) >= wanted.height()) {
                    targetWidth = TJSCALED(width, factor);
                    targetHeight = TJSCALED(height, factor);
                    break;
                }
            }
        }
        QImage image = pool.image({targetWidth, targetHeight});
        if (image.isNull())
            return {};
        const bool whole = targetHeight == height;
        // A grab waits for its frame: a large one decodes in bands on a few
        // threads (1080p: 2.6 ms in 3 bands against 3.5 ms in one piece).
        if (whole && urgency == Awaited && width * height > largestOnePiece) {
            const int bands = static_cast<int>(std::clamp(g_get_num_processors(), 1u, 3u));
            if (decodeJpegInBands(data, bytes.size(), height, image.bits(), image.bytesPerLine(), bands))
                return image;
            return {};
        }
        // The fast integer inverse DCT is the one GStreamer's jpegdec uses by
        // default, and at full size chroma samples are repeated as
        // videoconvert did after it (as in the bands), so pictures look as
        // they did through the pipeline. A scaled decode averages anyway.
        const int flags = TJFLAG_FASTDCT | (whole ? TJFLAG_FASTUPSAMPLE : 0);
        const int result = tjDecompress2(handle, data, size, image.bits(), targetWidth,
                                         static_cast<int>(image.bytesPerLine()), targetHeight, TJPF_BGRX, flags);
        // A warning (a truncated or damaged frame, as cameras send now and
        // then) still leaves a picture, as the pipeline's decoder would.
        if (result != 0 && tjGetErrorCode(handle) != TJERR_WARNING)
            return {};
        return image;
    }
};

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

QImage FrameConverter::fullSize(const GstSamplePtr &sample, Urgency urgency)
{
    if (!sample)
        return {};
    if (isJpeg(sample.get())) {
        if (!jpeg_)
            jpeg_ = std::make_unique<Jpeg>();
        return jpeg_->decode(sample.get(), {}, urgency, pool_);
    }
    if (QImage wrapped = imageFromSample(GstSamplePtr(sample.get(), NeedsRef)); !wrapped.isNull())
        return wrapped;
    if (!littleEndian)
        return {};
    if (!raw_)
        raw_ = std::make_unique<Raw>();
    return rawFullSize(sample.get(), raw_->fallback, pool_);
}

bool FrameConverter::isCompressed(const GstSamplePtr &sample)
{
    return sample && isJpeg(sample.get());
}

QImage FrameConverter::forArea(const GstSamplePtr &sample, QSize area)
{
    if (!sample)
        return {};
    if (isJpeg(sample.get())) {
        if (!jpeg_)
            jpeg_ = std::make_unique<Jpeg>();
        return jpeg_->decode(sample.get(), area.isEmpty() ? QSize(1, 1) : area, Awaited, pool_);
    }
    if (QImage wrapped = imageFromSample(GstSamplePtr(sample.get(), NeedsRef)); !wrapped.isNull())
        return wrapped;
    if (!littleEndian)
        return {};
    GstVideoInfo info;
    GstCaps *caps = gst_sample_get_caps(sample.get());
    if (!caps || !gst_video_info_from_caps(&info, caps))
        return {};
    const QSize picture(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    const QSize target = fittedSize(picture, area);
    if (!raw_)
        raw_ = std::make_unique<Raw>();
    if (target.width() >= picture.width() || target.height() >= picture.height())
        return rawFullSize(sample.get(), raw_->fallback, pool_);
    return rawScaled(sample.get(), target, raw_->fallback, pool_);
}

} // namespace dunel::capture
