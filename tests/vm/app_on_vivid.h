#pragma once

// What the tests of the whole program on three capture-only vivid instances
// share (app_vivid_test.cpp, app_vivid_device_test.cpp): the fixture, and
// the check that Form1's plot traces the sampled row of a frame.

#include "vm/camera_vm_fixture.h"

#include <algorithm>
#include <vector>

// The plot traces row 120 of the frame: column x is red at y = 280 − red(x),
// and where the row is flat around x that pixel is the column's only red
// one. Beyond the frame, Form2's background is what is traced.
inline void expectPlotTracesRow(const QImage &plot, const QImage &frame)
{
    using namespace dunel::classic;
    const int background = qRed(FrameWindow::existing()->palette().color(QPalette::Window).rgb());
    const auto redAt = [&](int x) { return x < frame.width() ? qRed(frame.pixel(x, profileRow)) : background; };
    int flat = 0;
    for (int x = 0; x < profileColumns; ++x) {
        std::vector<int> redRows;
        for (int y = 0; y < plotHeight; ++y)
            if (plot.pixel(x, y) == qRgb(255, 0, 0))
                redRows.push_back(y);
        const int y = plotBase - redAt(x);
        EXPECT_NE(std::find(redRows.begin(), redRows.end(), y), redRows.end())
            << "column " << x << ": red " << redAt(x) << " not plotted at y = " << y;
        if (x > 0 && x + 1 < profileColumns && redAt(x - 1) == redAt(x) && redAt(x + 1) == redAt(x)) {
            ++flat;
            EXPECT_EQ(redRows, std::vector<int>{y}) << "column " << x;
        }
    }
    EXPECT_GT(flat, profileColumns / 2);
}

class AppOnVivid : public ProgramFixture {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_CAMERA();
        // Row 120 free of vivid's text, while every frame still differs.
        setDeviceControl(camera, vividOsdTextMode, osdCountersOnly);
    }
};
