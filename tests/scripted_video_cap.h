#pragma once

#include "classic/gst_video_cap.h"

#include <functional>
#include <optional>

// The GStreamer capture component with its two modal steps scripted: the
// format dialog answers with choose() (no choice: cancel), the source dialog
// runs adjust() on the device's controls. Records what the dialog offered.
class ScriptedVideoCap : public dunel::classic::GstVideoCap {
public:
    using GstVideoCap::GstVideoCap;

    std::function<std::optional<dunel::capture::VideoFormat>(const dunel::capture::VideoFormats &)> choose;
    std::function<void(dunel::capture::ControlDevice &)> adjust;
    int dialogsRun = 0;
    dunel::capture::VideoFormats offered;
    int offeredIndex = -2;

protected:
    std::optional<dunel::capture::VideoFormat> chooseFormat(const QString &, const dunel::capture::VideoFormats &formats,
                                                            int currentIndex) override
    {
        ++dialogsRun;
        offered = formats;
        offeredIndex = currentIndex;
        return choose ? choose(formats) : std::nullopt;
    }
    void runSourceDialog(const QString &, dunel::capture::ControlDevice &device) override
    {
        ++dialogsRun;
        if (adjust)
            adjust(device);
    }
};
