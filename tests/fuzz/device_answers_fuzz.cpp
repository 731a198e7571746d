// Plays a camera that answers oddly: the bytes are the device's answers to
// the control enumeration (through the same --wrap=ioctl fake as the control
// device's test) and the format list as GStreamer's v4l2src hands it over
// (caps built from fuzzed enumeration answers). The source dialog and the
// format dialog are built from them. A CaptureError is an answer; a crash, a
// hang, a sanitizer report, unbounded memory or any other exception is a
// finding.
//
// Input: a first byte splits the rest into the ioctl answers and the format
// answers.

#include "device/capture_error.h"
#include "formats/format_caps.h"
#include "device/gst_runtime.h"
#include "controls/v4l2_control_device.h"
#include "dialogs/format_dialog.h"
#include "dialogs/source_dialog.h"
#include "handles/gst_ptr.h"

#include "fixtures/played_driver.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gst/gst.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Reads answers off the input; past its end every answer is 0, which ends
// an enumeration.
class Answers {
public:
    // Keeps only a pointer, so the input must outlive the reader.
    Answers(const std::uint8_t *data, std::size_t size)
        : data_(data)
        , size_(size)
    {
    }
    template <typename T>
    T take()
    {
        // The value starts zeroed because the copy may be short: with three bytes left, an
        // eight-byte value gets those three and zeros for the rest. The position never passes the
        // size, so the subtraction below cannot wrap around.
        T value{};
        const std::size_t n = std::min(sizeof value, size_ - pos_);
        std::memcpy(&value, data_ + pos_, n);
        pos_ += n;
        return value;
    }
    void bytes(void *to, std::size_t n)
    {
        const std::size_t got = std::min(n, size_ - pos_);
        std::memcpy(to, data_ + pos_, got);
        // Overwrites the whole target even when the input runs short, so no stale bytes remain in
        // the caller's field.
        std::memset(static_cast<char *>(to) + got, 0, n - got);
        pos_ += got;
    }
    bool empty() const { return pos_ >= size_; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Extreme values are what cheap devices get wrong; make them common.
std::int64_t wide(Answers &a)
{
    // Five of the eight cases give a fixed value and use up one byte; the other three draw eight
    // more. Once the input has run out the selector is 0, so the result is the 64-bit minimum, not
    // 0.
    switch (a.take<std::uint8_t>() % 8) {
    case 0:
        return std::numeric_limits<std::int64_t>::min();
    case 1:
        return std::numeric_limits<std::int64_t>::max();
    case 2:
        return 0;
    case 3:
        return std::numeric_limits<std::int32_t>::max();
    case 4:
        return std::numeric_limits<std::int32_t>::min();
    default:
        return a.take<std::int64_t>();
    }
}

// Fails the way ioctl does, with -1 returned and the reason in errno, so a case can return it
// directly.
int fail(int err)
{
    errno = err;
    return -1;
}

int answer(Answers &a, unsigned long request, void *arg)
{
    // Each enumeration request draws a selector byte first. An exhausted input yields 0 there,
    // which both enumerations answer with EINVAL, so a caller that stops at EINVAL finishes
    // however short the input is.
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *caps = static_cast<v4l2_capability *>(arg);
        caps->capabilities = V4L2_CAP_VIDEO_CAPTURE;
        return 0;
    }
    case VIDIOC_QUERY_EXT_CTRL: {
        auto *q = static_cast<v4l2_query_ext_ctrl *>(arg);
        const auto how = a.take<std::uint8_t>();
        if (how % 16 == 0)
            return fail(EINVAL); // end of the list
        if (how % 16 == 1)
            return fail(EIO);
        // The request carries the last id together with the "next" flags. The bare id has to be
        // saved before the structure is cleared below. With the top bit of the selector clear, the
        // new id lies 1 to 8 above it: selector 0x32 after id 100 gives 100 + 1 + 3 = 104.
        const std::uint32_t asked = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        *q = v4l2_query_ext_ctrl{};
        // Mostly the next id up, sometimes anything (the same, a smaller one).
        q->id = how & 0x80 ? a.take<std::uint32_t>() : asked + 1 + (how >> 4);
        q->type = a.take<std::uint8_t>() % 10;
        a.bytes(q->name, sizeof q->name); // not always terminated
        q->minimum = wide(a);
        q->maximum = wide(a);
        q->step = static_cast<std::uint64_t>(wide(a));
        q->default_value = wide(a);
        q->flags = a.take<std::uint16_t>();
        q->elems = a.take<std::uint8_t>() & 1 ? 0 : 1;
        q->nr_of_dims = a.take<std::uint8_t>() % 4 == 0;
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto *m = static_cast<v4l2_querymenu *>(arg);
        const auto how = a.take<std::uint8_t>();
        if (how % 4 == 0)
            return fail(EINVAL); // a hole
        if (how % 4 == 1)
            return fail(EIO);
        // Name and value share a union in this structure, so only one of them is filled; bit 0x10
        // of the selector chooses which.
        if (how & 0x10)
            m->value = wide(a);
        else
            a.bytes(m->name, sizeof m->name);
        return 0;
    }
    case VIDIOC_G_EXT_CTRLS: {
        auto *cs = static_cast<v4l2_ext_controls *>(arg);
        const auto how = a.take<std::uint8_t>();
        if (how % 4 == 0)
            return fail(how & 0x10 ? EACCES : EINVAL);
        // Fills the first control only, whichever id it asks for, and the count check keeps an
        // empty request from being written to.
        if (cs->count > 0) {
            cs->controls[0].value64 = wide(a);
        }
        return 0;
    }
    case VIDIOC_S_EXT_CTRLS:
        // An odd byte accepts the write and an even one refuses it, so writes are refused once the
        // input is used up.
        return a.take<std::uint8_t>() % 2 ? 0 : fail(ERANGE);
    default:
        // ENOTTY is what the kernel reports for a request a device does not support.
        return fail(ENOTTY);
    }
}

} // namespace

namespace {

QTemporaryDir *nodeDir = nullptr;
QByteArray node;

void setInt(GstStructure *s, const char *field, Answers &a)
{
    GValue value = G_VALUE_INIT;
    const auto how = a.take<std::uint8_t>();
    // Narrowing to int keeps the low 32 bits: the 64-bit minimum becomes 0 and the maximum becomes
    // -1, while the 32-bit limits come through unchanged.
    const int first = static_cast<int>(wide(a));
    if (how % 3 == 0) {
        g_value_init(&value, G_TYPE_INT);
        g_value_set_int(&value, first);
    } else if (how % 3 == 1) {
        // Stepwise sizes; v4l2src hands over only ranges GStreamer accepts.
        int last = static_cast<int>(wide(a));
        int step = static_cast<int>(a.take<std::uint16_t>());
        // GStreamer requires a range to rise and both ends to be multiples of a positive step. The
        // step is tested before the divisions so that a zero never reaches them. For 10 to 35 with
        // step 10, 35 is no multiple, so the step becomes 1.
        if (first >= last || step <= 0 || first % step || last % step)
            step = 1;
        // A falling or empty range is widened to first and first + 1. At the largest int there is
        // no room above, so both ends stay equal and a plain integer is stored further down.
        if (first >= last)
            last = first == std::numeric_limits<int>::max() ? first : first + 1;
        g_value_init(&value, GST_TYPE_INT_RANGE);
        if (first < last)
            gst_value_set_int_range_step(&value, first, last, step);
        else {
            // A GValue must be unset before it can be initialised with another type.
            g_value_unset(&value);
            g_value_init(&value, G_TYPE_INT);
            g_value_set_int(&value, first);
        }
    } else {
        g_value_init(&value, GST_TYPE_LIST);
        // The count may be 0, so an empty list is among the answers.
        const int count = a.take<std::uint8_t>() % 16;
        for (int i = 0; i < count; ++i) {
            GValue item = G_VALUE_INIT;
            g_value_init(&item, G_TYPE_INT);
            g_value_set_int(&item, i == 0 ? first : static_cast<int>(wide(a)));
            gst_value_list_append_and_take_value(&value, &item);
        }
    }
    // The structure takes over the value, so it must not be unset here.
    gst_structure_take_value(s, field, &value);
}

void setFraction(GValue *value, Answers &a)
{
    // GStreamer's fractions (and so v4l2src's) stay within -G_MAXINT..G_MAXINT.
    g_value_init(value, GST_TYPE_FRACTION);
    // The smallest int lies one below -G_MAXINT and is raised to it; the same goes for the
    // denominator, where 0 also becomes 1.
    const int num = std::max(static_cast<int>(wide(a)), -G_MAXINT);
    int den = std::max(static_cast<int>(wide(a)), -G_MAXINT);
    if (den == 0)
        den = 1;
    gst_value_set_fraction(value, num, den);
}

void setRate(GstStructure *s, Answers &a)
{
    GValue value = G_VALUE_INIT;
    const auto how = a.take<std::uint8_t>();
    if (how % 3 == 0) {
        setFraction(&value, a);
    } else if (how % 3 == 1) {
        GValue low = G_VALUE_INIT, high = G_VALUE_INIT;
        setFraction(&low, a);
        setFraction(&high, a);
        // A fraction range needs its low end strictly below its high end. Equal, reversed or
        // incomparable ends give the low fraction alone.
        if (gst_value_compare(&low, &high) == GST_VALUE_LESS_THAN) {
            g_value_init(&value, GST_TYPE_FRACTION_RANGE);
            gst_value_set_fraction_range(&value, &low, &high);
        } else {
            g_value_init(&value, GST_TYPE_FRACTION);
            g_value_copy(&low, &value);
        }
        // The range or the copy holds its own data, so both ends are released here in either case.
        g_value_unset(&low);
        g_value_unset(&high);
    } else {
        g_value_init(&value, GST_TYPE_LIST);
        const int count = a.take<std::uint8_t>() % 16;
        for (int i = 0; i < count; ++i) {
            GValue item = G_VALUE_INIT;
            setFraction(&item, a);
            gst_value_list_append_and_take_value(&value, &item);
        }
    }
    gst_structure_take_value(s, "framerate", &value);
}

dunel::capture::GstCapsPtr formatAnswers(Answers &a)
{
    static const char *const media[] = {"video/x-raw", "image/jpeg", "video/x-h264", "video/x-bayer"};
    static const char *const pixels[] = {"YUY2", "BGRx", "NV12", "I420", "GRAY8", "RGB", "UYVY", "Y42B"};
    dunel::capture::GstCapsPtr caps(gst_caps_new_empty(), dunel::capture::HasRef);
    const int count = a.take<std::uint8_t>() % 24;
    // Stops at the end of the input; otherwise the remaining count would be filled with structures
    // made from nothing but zeros.
    for (int i = 0; i < count && !a.empty(); ++i) {
        const auto kind = a.take<std::uint8_t>();
        GstStructure *s = gst_structure_new_empty(media[kind % 4]);
        // The low two bits choose the media type and, for raw video, the next three the pixel
        // format: 12 gives 12 % 4 = 0, raw, and 12 >> 2 = 3, I420.
        if (kind % 4 == 0)
            gst_structure_set(s, "format", G_TYPE_STRING, pixels[(kind >> 2) % 8], nullptr);
        setInt(s, "width", a);
        setInt(s, "height", a);
        setRate(s, a);
        // The caps take ownership of the structure.
        gst_caps_append_structure(caps.get(), s);
    }
    return caps;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt reads the platform when the application object is constructed, so this has to come first.
    // The offscreen platform lets the dialogs be built without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    dunel::capture::initGStreamer();
    nodeDir = new QTemporaryDir;
    node = QFile::encodeName(nodeDir->filePath(QStringLiteral("video0")));
    // Creates an empty ordinary file at the node's path; the answers to control requests come from
    // the played driver, not from it.
    QFile file(QFile::decodeName(node));
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte counts in units of eight and is capped by what follows it. With 101 bytes and
    // a first byte of 5, controls get 40 bytes and formats 60.
    const std::size_t split = std::min<std::size_t>(size - 1, std::size_t{data[0]} * 8);
    Answers controls(data + 1, split);
    Answers formats(data + 1 + split, size - 1 - split);

    // The driver refers to a local reader, so it is cleared below before that reader goes away.
    // The source and the dialog live inside the try block and are destroyed while the driver is
    // still set.
    playedDriver = [&controls](unsigned long request, void *arg) { return answer(controls, request, arg); };
    try {
        dunel::capture::V4l2ControlDevice source(node);
        dunel::dialogs::SourceDialog dialog(QStringLiteral("Fuzzed camera"), source);
        dialog.resetToDefaults();
    } catch (const dunel::capture::CaptureError &) {
        // A device that stops answering is told, not a finding.
    }
    playedDriver = nullptr;

    const dunel::capture::GstCapsPtr caps = formatAnswers(formats);
    const dunel::capture::VideoFormats offered = dunel::capture::formatsFromCaps(caps.get());
    // Bounded: ranges become the common sizes and rates inside them.
    if (offered.size() > 24 * 16 * 16 * 16 * 2) {
        std::fprintf(stderr, "device_answers_fuzz: %zu formats from %zu bytes\n", offered.size(), size);
        std::abort();
    }
    // Draws from what the format answers left over. With no formats the index is -1, which also
    // avoids a remainder by zero.
    const int current = offered.empty() ? -1 : static_cast<int>(formats.take<std::uint16_t>() % offered.size());
    dunel::dialogs::FormatDialog dialog(QStringLiteral("Fuzzed camera"), offered, current);
    (void)dunel::capture::preferredStartFormat(offered);
    return 0;
}
