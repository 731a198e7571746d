/*
 * Turns control ids into property reads and writes on two GStreamer elements. A fixed table ties
 * each id to an element and a property name; menu(), value() and setValue() find their row there,
 * while controls() walks the whole table. The property's GParamSpec, fetched from the element's
 * class, then decides the path: a double is exposed as an integer in hundredths, anything else is
 * handled as an enum menu. The pattern takes an extra step, since a write to a playing element is
 * deferred to its streaming thread and remembered here meanwhile. A refused write throws before
 * the element or the remembered pattern changes.
 */
#include "test_pattern/pattern_controls.h"

#include "device/capture_error.h"

#include <linux/videodev2.h>

#include <cmath>
#include <string>

namespace dunel::capture {

namespace {

constexpr double scale = 100.0;

std::int64_t scaled(double v)
{
    // Rounded, not truncated: 0.29 * 100 comes out just under 29 in binary floating point, and a
    // plain cast would give 28.
    return static_cast<std::int64_t>(std::llround(v * scale));
}

// videotestsrc remakes its drawing state when its pattern changes, unguarded:
// a change from another thread while it draws a frame crashes it now and then
// (inside its frame mapping). A probe on its output runs on the streaming
// thread between two frames, so the change is made there.
void setPatternBetweenFrames(GstElement *source, gint pattern)
{
    const GstPadPtr pad(gst_element_get_static_pad(source, "src"), HasRef);
    if (!pad)
        return;
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *output, GstPadProbeInfo *, gpointer data) {
            // The parent comes with a reference of its own, released when this callback ends; with
            // no parent left, the change is dropped.
            const GstElementPtr element(gst_pad_get_parent_element(output), HasRef);
            if (element)
                g_object_set(element.get(), "pattern", *static_cast<gint *>(data), nullptr);
            // Removing the probe makes it act on one buffer only, and has GStreamer run the
            // destroy callback that frees the number.
            return GST_PAD_PROBE_REMOVE;
        },
        new gint(pattern), [](gpointer data) { delete static_cast<gint *>(data); });
}

} // namespace

// The table holds bare element pointers, kept valid by pattern_ and balance_. Those two must stay
// declared before bindings_, as members are initialised in declaration order.
PatternControls::PatternControls(GstElement *pattern, GstElement *balance)
    : pattern_(pattern, NeedsRef)
    , balance_(balance, NeedsRef)
    , bindings_{{
          {V4L2_CID_BRIGHTNESS, "Brightness", balance_.get(), "brightness"},
          {V4L2_CID_CONTRAST, "Contrast", balance_.get(), "contrast"},
          {V4L2_CID_SATURATION, "Saturation", balance_.get(), "saturation"},
          {V4L2_CID_HUE, "Hue", balance_.get(), "hue"},
          {V4L2_CID_TEST_PATTERN, "Test Pattern", pattern_.get(), "pattern"},
      }}
{
    if (!pattern_ || !balance_)
        throw CaptureError("The test pattern is not running.");
}

const PatternControls::Binding &PatternControls::binding(std::uint32_t id) const
{
    for (const auto &b : bindings_)
        if (b.id == id)
            return b;
    throw CaptureError("The test pattern has no control with id " + std::to_string(id) + ".");
}

GParamSpec *PatternControls::spec(const Binding &b) const
{
    // The class owns the returned spec, so callers must not free it.
    GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(b.element), b.property);
    if (!pspec)
        throw CaptureError(std::string("The test pattern element has no property \"") + b.property + "\".");
    return pspec;
}

std::vector<ControlInfo> PatternControls::controls()
{
    std::vector<ControlInfo> list;
    for (const auto &b : bindings_) {
        GParamSpec *pspec = spec(b);
        ControlInfo info;
        info.id = b.id;
        info.name = QString::fromLatin1(b.name);
        if (G_IS_PARAM_SPEC_DOUBLE(pspec)) {
            const auto *d = G_PARAM_SPEC_DOUBLE(pspec);
            info.type = ControlType::Integer;
            info.controlClass = V4L2_CTRL_CLASS_USER;
            info.className = QStringLiteral("User Controls");
            info.minimum = scaled(d->minimum);
            info.maximum = scaled(d->maximum);
            info.defaultValue = scaled(d->default_value);
        } else {
            // Reached for whatever is not a double, so a new row in the table must name a double
            // or an enum property, or this cast is wrong.
            const auto *e = G_PARAM_SPEC_ENUM(pspec);
            info.type = ControlType::Menu;
            info.controlClass = V4L2_CTRL_CLASS_IMAGE_PROC;
            info.className = QStringLiteral("Image Processing Controls");
            info.minimum = e->enum_class->minimum;
            info.maximum = e->enum_class->maximum;
            info.defaultValue = e->default_value;
        }
        // One step is 0.01 of a double property.
        info.step = 1;
        list.push_back(info);
    }
    return list;
}

std::vector<MenuEntry> PatternControls::menu(std::uint32_t id)
{
    const Binding &b = binding(id);
    GParamSpec *pspec = spec(b);
    // A known id that is no menu gives an empty list, whereas an unknown one has already thrown in
    // binding().
    if (!G_IS_PARAM_SPEC_ENUM(pspec))
        return {};
    const GEnumClass *klass = G_PARAM_SPEC_ENUM(pspec)->enum_class;
    std::vector<MenuEntry> entries;
    // Entries carry the enum's value, not its index, because setValue() expects that value.
    for (guint i = 0; i < klass->n_values; ++i)
        entries.push_back({klass->values[i].value, QString::fromUtf8(klass->values[i].value_name)});
    return entries;
}

std::int64_t PatternControls::value(std::uint32_t id)
{
    const Binding &b = binding(id);
    GParamSpec *pspec = spec(b);
    if (G_IS_PARAM_SPEC_DOUBLE(pspec)) {
        double v = 0;
        g_object_get(b.element, b.property, &v, nullptr);
        return scaled(v);
    }
    // A pattern written is in force from the next frame on; until then the
    // element still reports the old one.
    if (b.id == V4L2_CID_TEST_PATTERN && writtenPattern_)
        return *writtenPattern_;
    gint v = 0;
    g_object_get(b.element, b.property, &v, nullptr);
    return v;
}

void PatternControls::setValue(std::uint32_t id, std::int64_t value)
{
    const Binding &b = binding(id);
    GParamSpec *pspec = spec(b);
    const auto refuse = [&] {
        throw CaptureError(std::string(b.name) + ": " + std::to_string(value) + " is out of range.");
    };
    if (G_IS_PARAM_SPEC_DOUBLE(pspec)) {
        const auto *d = G_PARAM_SPEC_DOUBLE(pspec);
        // Compared in hundredths, the same limits controls() reports: with a property range of
        // -1.0 to 1.0, 100 passes and 101 is refused.
        if (value < scaled(d->minimum) || value > scaled(d->maximum))
            refuse();
        g_object_set(b.element, b.property, static_cast<double>(value) / scale, nullptr);
        return;
    }
    GEnumClass *klass = G_PARAM_SPEC_ENUM(pspec)->enum_class;
    // The range test must come before the cast: 4294967296 would narrow to 0 and could pass as a
    // valid pattern. The lookup then refuses gaps inside the range.
    if (value < klass->minimum || value > klass->maximum || !g_enum_get_value(klass, static_cast<gint>(value)))
        refuse();
    writtenPattern_ = static_cast<gint>(value);
    GstState state = GST_STATE_NULL;
    // A timeout of 0 reads the current state without waiting for a pending state change.
    gst_element_get_state(b.element, &state, nullptr, 0);
    if (state == GST_STATE_PLAYING)
        setPatternBetweenFrames(b.element, *writtenPattern_);
    else
        g_object_set(b.element, b.property, *writtenPattern_, nullptr);
}

} // namespace dunel::capture
