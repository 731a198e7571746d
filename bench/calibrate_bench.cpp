// One automatic calibration over 1920 columns of each simulated lamp
// (noise on, one frame, a band of 8 rows, the maximum channel), from the
// profile to the proposal: median of repeated runs.
#include "sampling/profile_sampling.h"
#include "simulator/column_profile.h"
#include "simulator/frame_render.h"
#include "simulator/simulator_settings.h"
#include "wavelength/auto_calibration.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace dunel;

int main()
{
    constexpr int width = 1920, height = 48;
    // Each lamp as itself, then `any` (all five tried, each on a thread of its
    // own) on argon and on Hg-Ar.
    struct Case {
        const char *source, *lamp;
    };
    for (const Case &c : {Case{"cfl,start=380,step=0.3,row=24,height=16", "cfl"},
                          Case{"hg,start=700,step=-0.2,row=24,height=16", "hg"},
                          Case{"ne,start=500,step=0.15,row=24,height=16", "ne"},
                          Case{"ar,start=650,step=0.2,row=24,height=16", "ar"},
                          Case{"hgar,start=350,step=0.3,row=24,height=16", "hgar"},
                          Case{"ar,start=650,step=0.2,row=24,height=16", "any"},
                          Case{"hgar,start=350,step=0.3,row=24,height=16", "any"}}) {
        const char *source = c.source;
        const auto settings = simulator::parseSimulatorSettings(QString::fromLatin1(source));
        const simulator::FrameRenderer renderer(simulator::renderProfile(settings.lamp, settings.optics, width),
                                                settings.optics, settings.camera, {}, height);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        renderer.render(0, pixels.data(), width * 4);
        const QImage frame(pixels.data(), width, height, width * 4, QImage::Format_RGB32);
        profile::ProfileRegion region{20, 8, 0, width - 1, 0, profile::Channel::Max};
        const measure::Profile values = measure::toProfile(profile::sampleProfile(frame, region));
        const QString lamp = QString::fromLatin1(c.lamp);
        std::vector<double> ms;
        bool accepted = true;
        for (int i = 0; i < 30; ++i) {
            const auto start = std::chrono::steady_clock::now();
            accepted = wavelength::proposeCalibration(values, 0, width, lamp).accepted() && accepted;
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-4s 1920 columns: median %.1f ms, worst %.1f ms (goal <= 200 ms)%s\n", lamp.toLatin1().constData(),
                    ms[ms.size() / 2], ms.back(), accepted ? "" : ", refused");
    }
    return 0;
}
