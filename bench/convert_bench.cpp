// What one frame costs to turn into the program's 32-bit RGB, by library, to
// choose the converter and the decoder by numbers: one 1920x1080 frame of the
// moving test pattern as a camera delivers it (YUY2, and JPEG from jpegenc),
// converted at full size and at the preview's size (328x280, aspect kept:
// 328x184), median wall time of --runs conversions.
//
//   GstVideoConverter  gst_video_converter_new, with 1..N threads
//   libyuv             YUY2ToARGB, MJPGToARGB, ARGBScale for the preview
//   libjpeg-turbo      tjDecompress2 to BGRX, with its 1/2, 1/4, 1/8 scaling
//   jpegdec            the GStreamer element (appsrc ! jpegdec ! appsink),
//                      and jpegdec followed by videoconvert to BGRx
//   memcpy             of the BGRx frame, the yardstick of a shared grab
//
//   convert_bench [--runs=N] [--width=1920] [--height=1080]

#include "bench/bench_timing.h"
#include "bench/gst_bench.h"
#include "handles/gst_mapping.h"
#include "handles/gst_ptr.h"
#include "frames/jpeg_bands.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <libyuv.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

using dunel::capture::GstBufferPtr;
using dunel::capture::GstSamplePtr;
using dunel::capture::GstStructurePtr;

// Defaults that main overwrites from the options before it measures anything; the helpers below
// read runs directly instead of taking it as a parameter.
int runs = 60;
int width = 1920;
int height = 1080;

// Fixes the run count for the shared medianMs, which makes one untimed call first, so work is
// called runs + 1 times.
double medianMs(const std::function<void()> &work)
{
    return dunel::bench::medianMs(runs, work);
}

// Prints one result line. A yardstick of 0 leaves the ratio out; otherwise 3 ms against a memcpy
// of 1.5 ms prints as 2.00 x memcpy.
void report(const char *what, double ms, double yardstick)
{
    std::printf("  %-58s %8.3f ms", what, ms);
    if (yardstick > 0)
        std::printf("  %6.2f x memcpy", ms / yardstick);
    std::printf("\n");
}

// Times GStreamer's converter on one frame. A difference in either dimension is enough to select
// nearest-neighbour resampling for pixels and chroma alike; at the same size only the thread count
// is set.
double gstConverter(const GstSamplePtr &sample, GstVideoFormat outFormat, int outWidth, int outHeight, guint threads)
{
    GstVideoInfo in;
    // The input layout comes from the sample's own caps, so the same helper serves the YUY2 and
    // the I420 frame.
    gst_video_info_from_caps(&in, gst_sample_get_caps(sample.get()));
    // Full size keeps videoconvert's defaults, whose pixels the program showed so far.
    GstStructurePtr config(outWidth == GST_VIDEO_INFO_WIDTH(&in) && outHeight == GST_VIDEO_INFO_HEIGHT(&in)
        ? gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, threads, nullptr)
        : gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, threads,
                            GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
                            GST_VIDEO_RESAMPLER_METHOD_NEAREST, GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD,
                            GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_NEAREST, nullptr));
    return dunel::bench::converterMs(sample.get(), outFormat, outWidth, outHeight, std::move(config), runs);
}

// A sample's bytes; a sample that cannot be read ends the bench.
struct SampleBytes {
    // Pointers from map.data() are for use only while this object lives. In main the samples are
    // declared earlier and so outlive it.
    explicit SampleBytes(const GstSamplePtr &sample)
        : map(gst_sample_get_buffer(sample.get()), GST_MAP_READ)
    {
        if (!map) {
            std::fprintf(stderr, "convert_bench: a frame's buffer cannot be mapped\n");
            std::exit(1);
        }
    }
    dunel::capture::MappedBuffer map;
};

// A GStreamer element chain fed the same frame again and again, wall time
// per frame through it.
double elementChain(const GstSamplePtr &sample, const char *chain)
{
    return dunel::bench::elementChainMs(sample.get(), chain, runs);
}

} // namespace

int main(int argc, char **argv)
{
    using dunel::bench::nthFrame;
    using dunel::bench::optionText;
    // Runs before gst_init has seen argv, so a --gst-* option ends here as unknown, with exit code
    // 2. A run count below 1 is raised to 1: --runs=0 still times one call.
    for (int i = 1; i < argc; ++i) {
        if (const char *runsText = optionText(argv[i], "--runs="))
            runs = std::max(1, std::atoi(runsText));
        else if (const char *widthText = optionText(argv[i], "--width="))
            width = std::atoi(widthText);
        else if (const char *heightText = optionText(argv[i], "--height="))
            height = std::atoi(heightText);
        else {
            std::fprintf(stderr, "convert_bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    gst_init(&argc, &argv);
    const std::string size = "width=" + std::to_string(width) + ",height=" + std::to_string(height);
    const std::string pattern = "videotestsrc pattern=smpte horizontal-speed=2 ! video/x-raw,";
    // The 30th frame of each, so the bars have moved and the JPEG is typical.
    const GstSamplePtr yuy2 = nthFrame(pattern + "format=YUY2," + size + " ! appsink name=out", 30);
    const GstSamplePtr jpeg = nthFrame(pattern + "format=I420," + size + " ! jpegenc ! appsink name=out", 30);
    // Stands in for jpegdec's output, so that the colour conversion can be timed without the
    // decoding.
    const GstSamplePtr i420 = nthFrame(pattern + "format=I420," + size + " ! appsink name=out", 30);
    // Mapped once for the direct libjpeg-turbo and libyuv measurements; the GStreamer element
    // chains take the sample itself.
    const SampleBytes jpegData(jpeg);

    // The preview area is 328x280; a wide frame fits it at 328 wide.
    const int previewWidth = 328;
    // Multiplies before dividing, because height / width alone would be 0 in integers for a wide
    // frame. 1080 * 328 / 1920 = 184.5 is cut to 184, and 640x480 gives 246; taller results stop
    // at 280.
    const int previewHeight = std::min(280, height * previewWidth / width);
    // Four bytes per pixel with no row padding: 1920 pixels make 7680 bytes, and 1080 such rows
    // 8294400 bytes. Widened to size_t before multiplying.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // The shared target of the direct library calls below. Each overwrites what the last one left,
    // so no measurement may rely on earlier contents.
    std::vector<uint8_t> bgrx(stride * static_cast<std::size_t>(height));
    std::vector<uint8_t> copy(bgrx.size());
    std::vector<uint8_t> preview(static_cast<std::size_t>(previewWidth) * previewHeight * 4);
    // hardware_concurrency may return 0 when the count is unknown. The value is only printed; the
    // thread counts tried below are fixed.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());

    std::printf("convert_bench: %dx%d, JPEG of %zu bytes, preview %dx%d, median of %d runs, %u CPUs\n", width,
                height, jpegData.map.size(), previewWidth, previewHeight, runs, hardware);
    // Measured first because the later reports are all given as multiples of it.
    const double memcpyMs = medianMs([&] { std::memcpy(copy.data(), bgrx.data(), bgrx.size()); });
    // The yardstick itself gets no ratio, which would be 1 by definition.
    report("memcpy of the BGRx frame", memcpyMs, 0);

    std::printf("YUY2 to BGRx, full size\n");
    for (const guint threads : {1u, 2u, 4u, 8u}) {
        const std::string label = "GstVideoConverter, " + std::to_string(threads) + " thread(s)";
        report(label.c_str(), gstConverter(yuy2, GST_VIDEO_FORMAT_BGRx, width, height, threads), memcpyMs);
    }
    {
        // Keeps the YUY2 frame mapped to the end of this block, for the three libyuv measurements
        // in it.
        const SampleBytes in(yuy2);
        report("libyuv YUY2ToARGB", medianMs([&] {
                   // YUY2 packs two pixels into four bytes, hence a row of width * 2 bytes, 3840
                   // at 1920. libyuv names ARGB after the little-endian 32-bit word, so the bytes
                   // lie in memory as B, G, R, A, which matches BGRx.
                   libyuv::YUY2ToARGB(in.map.data(), width * 2, bgrx.data(), static_cast<int>(stride), width, height);
               }),
               memcpyMs);
        std::printf("YUY2 to BGRx, preview size\n");
        for (const guint threads : {1u, 4u}) {
            const std::string label = "GstVideoConverter, nearest, " + std::to_string(threads) + " thread(s)";
            report(label.c_str(), gstConverter(yuy2, GST_VIDEO_FORMAT_BGRx, previewWidth, previewHeight, threads),
                   memcpyMs);
        }
        // Converts the whole frame and then shrinks it, so the figure holds the full-size
        // conversion as well as the scaling. The box filter averages the source pixels that fall
        // into each preview pixel.
        report("libyuv YUY2ToARGB + ARGBScale (box)", medianMs([&] {
                   libyuv::YUY2ToARGB(in.map.data(), width * 2, bgrx.data(), static_cast<int>(stride), width, height);
                   libyuv::ARGBScale(bgrx.data(), static_cast<int>(stride), width, height, preview.data(),
                                     previewWidth * 4, previewWidth, previewHeight, libyuv::kFilterBox);
               }),
               memcpyMs);
        // The same two steps with kFilterNone, which picks single source pixels; this is the
        // closer counterpart of the nearest-neighbour lines above.
        report("libyuv YUY2ToARGB + ARGBScale (none)", medianMs([&] {
                   libyuv::YUY2ToARGB(in.map.data(), width * 2, bgrx.data(), static_cast<int>(stride), width, height);
                   libyuv::ARGBScale(bgrx.data(), static_cast<int>(stride), width, height, preview.data(),
                                     previewWidth * 4, previewWidth, previewHeight, libyuv::kFilterNone);
               }),
               memcpyMs);
    }

    std::printf("I420 (what jpegdec gives) to BGRx, full size\n");
    for (const guint threads : {1u, 4u}) {
        const std::string label = "GstVideoConverter, " + std::to_string(threads) + " thread(s)";
        report(label.c_str(), gstConverter(i420, GST_VIDEO_FORMAT_BGRx, width, height, threads), memcpyMs);
    }

    std::printf("JPEG to BGRx\n");
    // Takes the decompressor over.
    const std::unique_ptr<void, int (*)(tjhandle)> decompressor(tjInitDecompress(), tjDestroy);
    // A plain handle for the C calls; decompressor stays the owner and destroys it when main
    // returns, so it must not be destroyed here.
    tjhandle decoder = decompressor.get();
    for (const int denominator : {1, 2, 4, 8}) {
        // TJSCALED rounds up, as the decoder does for its scaled sizes: 1920 at 1/8 is 240, while
        // 1918 at 1/4 is 479.5 and becomes 480.
        const int w = TJSCALED(width, (tjscalingfactor{1, denominator}));
        const int h = TJSCALED(height, (tjscalingfactor{1, denominator}));
        // The two flags are independent bits, so the list covers neither, each alone, and both
        // together.
        for (const int flags : {0, TJFLAG_FASTDCT, TJFLAG_FASTUPSAMPLE, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE}) {
            const std::string label = "libjpeg-turbo tjDecompress2 1/" + std::to_string(denominator) + " ("
                + std::to_string(w) + "x" + std::to_string(h) + ")" + (flags & TJFLAG_FASTDCT ? ", fast DCT" : "") + (flags & TJFLAG_FASTUPSAMPLE ? ", fast upsampling" : "");
            report(label.c_str(), medianMs([&] {
                       // A pitch of 0 means rows packed at w * 4 bytes. Scaled pictures therefore
                       // fill only the front of bgrx: 240x135 takes 129600 of its bytes.
                       tjDecompress2(decoder, jpegData.map.data(), static_cast<unsigned long>(jpegData.map.size()),
                                     bgrx.data(), w, 0, h, TJPF_BGRX, flags);
                   }),
                   memcpyMs);
        }
    }
    {
        // Decoded to its own planes (no colour conversion), then converted.
        int subsampling = 0, colourspace = 0, w = 0, h = 0;
        // The plane sizes below depend on the chroma subsampling the encoder chose, so they are
        // read from the JPEG's header, as are w and h.
        tjDecompressHeader3(decoder, jpegData.map.data(), static_cast<unsigned long>(jpegData.map.size()), &w, &h,
                            &subsampling, &colourspace);
        // An alignment of 1 asks for rows without padding. At 1920x1080 in 4:2:0 that is 2073600
        // bytes of luma and twice 518400 of chroma, 3110400 in all.
        std::vector<uint8_t> planes(tjBufSizeYUV2(w, 1, h, subsampling));
        // The three planes lie end to end in one allocation: at 1920x1080 in 4:2:0, Y starts at 0,
        // U at 2073600 and V at 2592000. One GStreamer buffer can therefore wrap them all further
        // down.
        unsigned char *plane[3] = {planes.data(), planes.data() + w * h,
                                   planes.data() + w * h + tjPlaneSizeYUV(1, w, 0, h, subsampling)};
        // Bytes per row of each plane, 1920, 960 and 960 in the same example; they must agree with
        // the plane offsets above.
        int strides[3] = {w, tjPlaneWidth(1, w, subsampling), tjPlaneWidth(2, w, subsampling)};
        int planeFlags = 0;
        // Captures planeFlags by reference, so assigning it between two reports changes how the
        // next one decodes.
        const auto toPlanes = [&] {
            tjDecompressToYUVPlanes(decoder, jpegData.map.data(), static_cast<unsigned long>(jpegData.map.size()), plane,
                                    w, strides, h, planeFlags);
        };
        report("libjpeg-turbo tjDecompressToYUVPlanes", medianMs(toPlanes), memcpyMs);
        planeFlags = TJFLAG_FASTDCT;
        report("libjpeg-turbo tjDecompressToYUVPlanes, fast DCT", medianMs(toPlanes), memcpyMs);
        // Back to the default DCT, which the combined measurements below use through toPlanes.
        planeFlags = 0;
        // J420ToARGB and GStreamer's I420 both expect chroma halved in each direction; with any
        // other subsampling these combined lines are left out.
        if (subsampling == TJSAMP_420) {
            // The work decodes again before converting, so despite the plus sign in its label the
            // line gives the whole way from JPEG to BGRx, not an addition to the line above.
            report("  + libyuv J420ToARGB", medianMs([&] {
                       toPlanes();
                       // J420 is libyuv's name for I420 in full range, the range JPEG samples
                       // have; the plain I420 function would take them as limited range and
                       // stretch the contrast.
                       libyuv::J420ToARGB(plane[0], strides[0], plane[1], strides[1], plane[2], strides[2], bgrx.data(),
                                          static_cast<int>(stride), w, h);
                   }),
                   memcpyMs);
            GstVideoInfo in;
            gst_video_info_set_format(&in, GST_VIDEO_FORMAT_I420, static_cast<guint>(w), static_cast<guint>(h));
            // gst_video_info_set_format fills in limited-range colorimetry for YUV. JPEG samples
            // run from 0 to 255 under the BT.601 matrix, so both fields are replaced before a
            // conversion is built from this description.
            in.colorimetry.range = GST_VIDEO_COLOR_RANGE_0_255;
            in.colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
            GstVideoInfo out;
            gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(w), static_cast<guint>(h));
            // Buffers over the bench's own planes and frame, which outlive them.
            const GstBufferPtr inBuffer(gst_buffer_new_wrapped_full(GstMemoryFlags(0), planes.data(), planes.size(), 0,
                                                                    planes.size(), nullptr, nullptr),
                                        dunel::capture::HasRef);
            const GstBufferPtr outBuffer(gst_buffer_new_wrapped_full(GstMemoryFlags(0), bgrx.data(), bgrx.size(), 0,
                                                                     bgrx.size(), nullptr, nullptr),
                                         dunel::capture::HasRef);
            for (const guint threads : {1u, 4u}) {
                // Built once per thread count and outside the timed work, so that its setup stays
                // out of the figure.
                dunel::bench::VideoConversion conversion(
                    in, inBuffer.get(), out, outBuffer.get(),
                    GstStructurePtr(gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, threads,
                                                      nullptr)));
                const std::string label = "  + GstVideoConverter, " + std::to_string(threads) + " thread(s)";
                report(label.c_str(), medianMs([&] {
                           // Decodes straight into the memory inBuffer wraps, which is what run
                           // then converts; the order matters, since run reads whatever planes
                           // holds.
                           toPlanes();
                           conversion.run();
                       }),
                       memcpyMs);
            }
        }
    }
    // One band gives the cost without splitting, against which the gain from 2, 3 and 4 bands can
    // be read.
    for (const int bands : {1, 2, 3, 4}) {
        const std::string label = "libjpeg-turbo (jpeglib) fast DCT in " + std::to_string(bands) + " band(s), threads";
        report(label.c_str(), medianMs([&] {
                   dunel::capture::decodeJpegInBands(jpegData.map.data(), jpegData.map.size(), height, bgrx.data(),
                                                     static_cast<std::ptrdiff_t>(stride), bands);
               }),
               memcpyMs);
    }
    // Source and destination sizes are the same, so this is decoding and colour conversion with no
    // scaling.
    report("libyuv MJPGToARGB", medianMs([&] {
               libyuv::MJPGToARGB(jpegData.map.data(), jpegData.map.size(), bgrx.data(), static_cast<int>(stride), width,
                                  height, width, height);
           }),
           memcpyMs);
    // Ends at the decoder's own output. The difference from the next line is roughly what
    // videoconvert adds.
    report("jpegdec (to I420)", elementChain(jpeg, "jpegdec"), memcpyMs);
    report("jpegdec ! videoconvert to BGRx", elementChain(jpeg, "jpegdec ! videoconvert ! video/x-raw,format=BGRx"),
           memcpyMs);
    // The same conversion as the full-size GstVideoConverter lines for YUY2, but through a running
    // element, so comparing them shows what the pipeline around the converter costs.
    report("YUY2: videoconvert to BGRx (the element)", elementChain(yuy2, "videoconvert ! video/x-raw,format=BGRx"),
           memcpyMs);
    return 0;
}
