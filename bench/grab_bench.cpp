// What a grab costs now that frames stay as delivered: on the moving test
// pattern in a camera's formats, the wall time of a grab that has to convert
// its frame (the first grab of a new frame) and of a second grab of the same
// frame (the shared conversion), beside the bare converter the pipeline used
// before on that same frame (videoconvert's converter, one thread; for JPEG
// jpegdec then videoconvert) and one memcpy of the BGRx frame.
// Goals: converting grab <= 3 ms and <= the bare converter; repeated grab
// within one memcpy.
//
//   grab_bench [--grabs=100] [FORMAT ...]   FORMAT as in bench/camera_cpu

#include "bench/bench_timing.h"
#include "bench/gst_bench.h"
#include "capture/capture_session.h"
#include "handles/gst_ptr.h"
#include "device/gst_runtime.h"
#include "capture/source_choice.h"
#include "formats/video_format.h"

#include <QGuiApplication>

#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dunel::bench;
using dunel::capture::CaptureSession;
using dunel::capture::GstSamplePtr;
using dunel::capture::SourceChoice;
using dunel::capture::VideoFormat;

// The pipeline's old way with one frame: jpegdec ! videoconvert, or
// videoconvert's converter (its defaults, one thread) for raw video.
double bareConverter(GstSample *sample, int runs)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    if (g_str_equal(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "image/jpeg"))
        return elementChainMs(sample, "jpegdec ! videoconvert ! video/x-raw,format=BGRx", runs);
    GstVideoInfo from;
    gst_video_info_from_caps(&from, caps);
    return converterMs(sample, GST_VIDEO_FORMAT_BGRx, GST_VIDEO_INFO_WIDTH(&from),
                                     GST_VIDEO_INFO_HEIGHT(&from), {}, runs);
}

// One delivered frame in the format, from the same test pattern chain the
// program uses for JPEG (videotestsrc in RGB, converted to JFIF's full-range
// BT.601, jpegenc), or raw in BT.601.
GstSamplePtr deliveredFrame(const VideoFormat &f)
{
    const std::string size = "width=" + std::to_string(f.width) + ",height=" + std::to_string(f.height);
    const bool jpeg = f.media == QLatin1String("image/jpeg");
    const std::string description = "videotestsrc pattern=smpte horizontal-speed=2 num-buffers=10 ! video/x-raw,"
        + (jpeg ? "format=BGRx," + size + " ! videoconvert ! video/x-raw,format=I420,colorimetry=1:4:7:1 ! jpegenc"
                : "format=" + f.pixelFormat.toStdString() + "," + size + ",colorimetry=bt601")
        + " ! appsink name=out";
    return nthFrame(description, 1);
}

bool parseFormat(const std::string &spec, VideoFormat &f)
{
    const auto colon = spec.find(':'), x = spec.find('x', colon), at = spec.find('@');
    if (colon == std::string::npos || x == std::string::npos || at == std::string::npos)
        return false;
    const std::string pixel = spec.substr(0, colon);
    const bool jpeg = pixel == "JPEG";
    f = {jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("video/x-raw"),
         jpeg ? QString() : QString::fromStdString(pixel), std::atoi(spec.c_str() + colon + 1),
         std::atoi(spec.c_str() + x + 1), std::atoi(spec.c_str() + at + 1), 1};
    return f.width > 0 && f.height > 0 && f.rateNumerator > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    dunel::capture::initGStreamer(&argc, &argv);
    int grabs = 100;
    std::vector<std::string> specs;
    for (int i = 1; i < argc; ++i) {
        if (const char *value = optionText(argv[i], "--grabs="))
            grabs = std::max(1, std::atoi(value));
        else
            specs.emplace_back(argv[i]);
    }
    if (specs.empty())
        specs = {"YUY2:1920x1080@30", "JPEG:1920x1080@30", "BGRx:1920x1080@30", "YUY2:640x480@30"};

    std::printf("grab_bench: medians of %d grabs, ms\n", grabs);
    std::printf("%-20s %10s %10s %10s %10s  %s\n", "format", "grab", "again", "bare", "memcpy", "goals");
    CaptureSession session(SourceChoice::testPattern());
    session.open();
    for (const std::string &spec : specs) {
        VideoFormat format;
        if (!parseFormat(spec, format)) {
            std::fprintf(stderr, "grab_bench: %s is not PIXEL:WxH@FPS\n", spec.c_str());
            return 2;
        }
        if (!session.applyFormat(format)) {
            std::printf("%-20s refused by the test pattern\n", spec.c_str());
            continue;
        }
        std::vector<double> first, again;
        std::uint64_t seen = session.receivedFrames();
        for (int i = 0; i < grabs; ++i) {
            // A frame no grab has seen yet, as on every tick of the cycle.
            while (session.receivedFrames() == seen) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            auto start = Clock::now();
            const auto grabbed = session.grabFrame();
            first.push_back(milliseconds(Clock::now() - start));
            start = Clock::now();
            const auto repeated = session.grabFrame();
            const double repeatMs = milliseconds(Clock::now() - start);
            // Counted only when no newer frame slipped in between.
            if (repeated.sequence == grabbed.sequence)
                again.push_back(repeatMs);
            if (grabbed.image.size() != QSize(format.width, format.height)) {
                std::fprintf(stderr, "grab_bench: %s grabbed %dx%d\n", spec.c_str(), grabbed.image.width(),
                             grabbed.image.height());
                return 1;
            }
            seen = grabbed.sequence;
        }
        const double bare = bareConverter(deliveredFrame(format).get(), 30);
        const std::size_t bytes = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height) * 4;
        std::vector<unsigned char> a(bytes, 1), b(bytes, 2);
        const double copy = medianMs(30, [&] { std::memcpy(b.data(), a.data(), bytes); });
        const double grab = median(first), repeat = median(again);
        std::printf("%-20s %10.3f %10.3f %10.3f %10.3f  grab<=3ms %s, grab<=bare %s, again<=memcpy %s\n",
                    spec.c_str(), grab, repeat, bare, copy, grab <= 3 ? "met" : "MISSED",
                    grab <= bare ? "met" : "MISSED", repeat <= copy ? "met" : "MISSED");
        std::fflush(stdout);
    }
    return 0;
}
