#pragma once

#include "classic/video_cap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <functional>
#include <vector>

// A capture component that records every call, in order, as text, and whose
// grab puts a chosen picture on the clipboard (or leaves it alone).
class FakeVideoCap : public dunel::classic::VideoCap {
public:
    QStringList calls;
    std::int32_t count = 0;
    std::vector<std::int32_t> laterCounts; // answers of the second and later reads
    QStringList names;
    QImage frame;          // null: the grab leaves the clipboard as it was
    bool failGrab = false; // the grab throws, as a failing device would
    std::function<void()> dialog; // what FormatDialog and SourceDialog run

    void setPreview(std::int16_t on) override { calls << QStringLiteral("Preview(%1)").arg(on); }
    void setPreviewRate(double fps) override { calls << QStringLiteral("PreviewRate(%1)").arg(fps); }
    std::int32_t driverCount() override
    {
        const auto reads = calls.count(QStringLiteral("DriverCount"));
        calls << QStringLiteral("DriverCount");
        if (reads > 0 && static_cast<std::size_t>(reads) <= laterCounts.size())
            return laterCounts[static_cast<std::size_t>(reads - 1)];
        return count;
    }
    QString driverName(std::int16_t n) override
    {
        calls << QStringLiteral("DriverName(%1)").arg(n);
        if (n < 0 || n >= names.size())
            throw dunel::capture::CaptureError("no such driver");
        return names[n];
    }
    void formatDialog() override
    {
        calls << QStringLiteral("FormatDialog");
        if (dialog)
            dialog();
    }
    void sourceDialog() override
    {
        calls << QStringLiteral("SourceDialog");
        if (dialog)
            dialog();
    }
    void grabToClipboard() override
    {
        calls << QStringLiteral("GrabToClipboard");
        if (failGrab)
            throw dunel::capture::CaptureError("camera unplugged");
        if (!frame.isNull())
            QGuiApplication::clipboard()->setImage(frame);
    }
};
