#pragma once

#include "controls/control_device.h"
#include "handles/gst_ptr.h"

#include <array>
#include <optional>

namespace dunel::capture {

// The test pattern's control list, in the same terms as a camera's: the
// picture controls (brightness, contrast, saturation, hue) act on the
// pipeline's videobalance, the "Test Pattern" menu picks videotestsrc's
// pattern. Ids and classes are V4L2's own for these controls, so the source
// dialog groups and names them as it would a camera's. Integer controls are
// the element's floating-point property times 100 (brightness -100..100 for
// -1.0..1.0); ranges and defaults are read from the elements themselves.
class PatternControls : public ControlDevice {
public:
    // Keeps its own references to both elements; changes apply live.
    PatternControls(GstElement *pattern, GstElement *balance);

    std::vector<ControlInfo> controls() override;
    std::vector<MenuEntry> menu(std::uint32_t id) override;
    std::int64_t value(std::uint32_t id) override;
    void setValue(std::uint32_t id, std::int64_t value) override;

private:
    struct Binding {
        std::uint32_t id;
        const char *name;
        GstElement *element;
        const char *property;
    };
    const Binding &binding(std::uint32_t id) const;
    GParamSpec *spec(const Binding &b) const;

    GstElementPtr pattern_;
    GstElementPtr balance_;
    std::array<Binding, 5> bindings_;
    std::optional<gint> writtenPattern_;
};

} // namespace dunel::capture
