#pragma once

// The profile window opened from Form1 on a fake camera, with a settings
// file of its own, for the tests of what it shows and of what it keeps.

#include "classic/main_window.h"
#include "classic/profile_window_entry.h"
#include "fixtures/fake_control_device.h"
#include "fixtures/program_fixture.h"
#include "profile_window/profile_window.h"

#include <QTemporaryDir>

#include <memory>
#include <random>
#include <utility>
#include <vector>

// A frame of noise: every pixel differs, so a value read from the wrong
// place or channel shows.
inline QImage noiseFrame(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    QImage frame(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    return frame;
}

struct FakeSource : dunel::profile_window::MeasuredSource {
    QString name = QStringLiteral("Fake camera");
    dunel::test::FakeControlDevice *device = nullptr; // handed out once
    std::unique_ptr<dunel::test::FakeControlDevice> owned;

    QString deviceName() override { return name; }
    QString devicePath() override { return QStringLiteral("/dev/video7"); }
    QString formatText() override { return QStringLiteral("YUY2 640×480 at 30 fps"); }
    std::unique_ptr<dunel::capture::ControlDevice> openControls() override
    {
        if (!owned)
            throw dunel::capture::CaptureError("no controls here");
        return std::move(owned);
    }
};

class ProfileWindowTest : public ProgramOnFakeCamera {
protected:
    // The window goes with Form1, before Form2 and the settings file's folder.
    void TearDown() override
    {
        form1.reset();
        ProgramOnFakeCamera::TearDown();
    }

    QString settingsFile() const { return dir.filePath(QStringLiteral("profile-window.ini")); }

    dunel::profile_window::ProfileWindow *open(std::unique_ptr<FakeSource> source = std::make_unique<FakeSource>())
    {
        return dunel::classic::openProfileWindow(*form1, errors, std::move(source), settingsFile());
    }

    // What the plot's trace holds, in order.
    static std::vector<std::pair<double, double>> plotted(const dunel::profile_window::ProfileWindow &window,
                                                          std::size_t trace = 0)
    {
        std::vector<std::pair<double, double>> points;
        const QCPGraph *graph = window.plot()->traceGraph(trace);
        if (!graph)
            return points;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            points.emplace_back(it->key, it->value);
        return points;
    }

    QTemporaryDir dir;
};
