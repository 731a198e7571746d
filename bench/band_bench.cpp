// What a headless line costs to read now that it reads only its band: on one
// frame of the moving test pattern as a camera delivers it, the CPU time of
// reading the band a profile at row 120 or row 900 needs (FrameConverter::
// band), beside the bare pipeline's work for the same frame (jpegdec !
// videoconvert, or videoconvert's converter for raw video) and the
// program's whole decode in one piece. JPEG twice: as the test pattern's
// encoder writes it (no restart markers) and the same picture encoded with a
// restart marker every 8 rows of MCUs, as many UVC cameras write them.
// Medians of the calling thread's CPU time (the bare chain's wall time: it
// runs on GStreamer's streaming thread), so that other load on the machine
// weighs little. The goals are about the CPU of a whole `dunel profile`
// (bench/band_cpu); these are the decode's share of them.
//
//   band_bench [--runs=200]

#include "bench/bench_timing.h"
#include "bench/gst_bench.h"
#include "device/gst_runtime.h"
#include "fixtures/jpeg_encoding.h"
#include "frames/frame_conversion.h"
#include "handles/gst_mapping.h"
#include "sampling/profile_sampling.h"

#include <QGuiApplication>

#include <turbojpeg.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace dunel::bench;
using dunel::capture::GstSamplePtr;
using dunel::capture::HasRef;

GstSamplePtr testPatternFrame(const std::string &format, int width, int height)
{
    const std::string size = "width=" + std::to_string(width) + ",height=" + std::to_string(height);
    const bool jpeg = format == "JPEG";
    return nthFrame("videotestsrc pattern=smpte horizontal-speed=2 num-buffers=10 ! video/x-raw,"
                        + (jpeg ? "format=BGRx," + size
                                    + " ! videoconvert ! video/x-raw,format=I420,colorimetry=1:4:7:1 ! jpegenc"
                                : "format=" + format + "," + size + ",colorimetry=bt601")
                        + " ! appsink name=out",
                    3);
}

// The same picture, 4:2:0 at quality 85 (jpegenc's default), with a restart
// marker every `rows` rows of MCUs.
GstSamplePtr withRestartMarkers(GstSample *jpeg, int rows)
{
    const dunel::capture::MappedBuffer bytes(gst_sample_get_buffer(jpeg), GST_MAP_READ);
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, sub = 0, space = 0;
    tjDecompressHeader3(decoder, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &sub, &space);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    tjDecompress2(decoder, bytes.data(), static_cast<unsigned long>(bytes.size()), rgb.data(), width, width * 3, height,
                  TJPF_RGB, 0);
    tjDestroy(decoder);

    const std::vector<unsigned char> encoded = dunel::test::encodeJpeg(
        rgb.data(), width, height, static_cast<std::ptrdiff_t>(width) * 3, JCS_RGB, 3, {.restartRows = rows});
    dunel::capture::GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, encoded.size(), nullptr), HasRef);
    gst_buffer_fill(buffer.get(), 0, encoded.data(), encoded.size());
    return GstSamplePtr(gst_sample_new(buffer.get(), gst_sample_get_caps(jpeg), nullptr, nullptr), HasRef);
}

double bareMs(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    if (g_str_equal(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "image/jpeg"))
        return elementChainMs(sample, "jpegdec ! videoconvert ! video/x-raw,format=BGRx", 60);
    GstVideoInfo from;
    gst_video_info_from_caps(&from, caps);
    return converterMs(sample, GST_VIDEO_FORMAT_BGRx, GST_VIDEO_INFO_WIDTH(&from), GST_VIDEO_INFO_HEIGHT(&from), {},
                       60);
}

// Median CPU time of the calling thread per call, ms.
double cpuMs(int runs, const std::function<void()> &work)
{
    work();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuSeconds();
        work();
        times.push_back(1000 * (threadCpuSeconds() - start));
    }
    return median(times);
}

double bandMs(dunel::capture::FrameConverter &converter, const GstSamplePtr &sample, int row, int runs)
{
    dunel::profile::ProfileRegion region;
    region.row = row;
    region.lastColumn = 1919; // beyond a narrower frame: no value there
    const dunel::capture::BandRows rows = [&](QSize frame) {
        const auto span = dunel::profile::rowsRead(region, frame.height());
        return dunel::capture::BandSpan{span.first, span.end};
    };
    return cpuMs(runs, [&] {
        if (!converter.band(sample, rows).isValid())
            std::abort();
    });
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    dunel::capture::initGStreamer(&argc, &argv);
    const int runs = std::max(1, optionValue(argc, argv, "--runs=", 200));
    dunel::capture::FrameConverter converter;
    struct Case {
        const char *name;
        GstSamplePtr sample;
        bool tall; // row 900 is in the frame
    };
    const GstSamplePtr jpeg = testPatternFrame("JPEG", 1920, 1080);
    const Case cases[] = {
        {"JPEG 1920x1080", GstSamplePtr(jpeg.get(), dunel::capture::NeedsRef), true},
        {"JPEG 1920x1080, restarts every 8 MCU rows", withRestartMarkers(jpeg.get(), 8), true},
        {"YUY2 1920x1080", testPatternFrame("YUY2", 1920, 1080), true},
        {"JPEG 640x480", testPatternFrame("JPEG", 640, 480), false},
        {"YUY2 640x480", testPatternFrame("YUY2", 640, 480), false},
    };
    std::printf("band_bench: medians of %d runs, ms of CPU (bare: wall); ratios against the bare pipeline\n", runs);
    std::printf("%-44s %8s %8s %8s %8s %8s %8s\n", "frame", "bare", "whole", "row 120", "ratio", "row 900", "ratio");
    for (const Case &c : cases) {
        const double bare = bareMs(c.sample.get());
        const double whole = cpuMs(runs, [&] { converter.fullSize(c.sample, dunel::capture::FrameConverter::Ahead); });
        const double top = bandMs(converter, c.sample, 120, runs);
        const double low = c.tall ? bandMs(converter, c.sample, 900, runs) : 0;
        std::printf("%-44s %8.3f %8.3f %8.3f %8.3f", c.name, bare, whole, top, top / bare);
        if (c.tall)
            std::printf(" %8.3f %8.3f", low, low / bare);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
