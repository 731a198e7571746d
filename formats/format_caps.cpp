/*
 * Turns GStreamer caps into a flat, sorted list of video formats without duplicates, turns one
 * format back into caps, and picks, finds and words entries of such a list. Each accepted caps
 * structure is read field by field into small lists of sizes, rates and pixel formats, whose cross
 * product gives the entries. A missing field travels as a neutral value (0 for a side, 0/1 for a
 * rate, an empty pixel format), and the way back to caps leaves such fields out. Rates are reduced
 * wherever they are read, so equal rates have equal numbers. preferredStartFormat relies on the
 * order formatsFromCaps sorts into, so the two must change together.
 */
#include "formats/format_caps.h"

#include "device/gst_runtime.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <numeric>

namespace dunel::capture {

namespace {

// Sizes and rates offered from inside a range: what cameras and users
// commonly pick.
constexpr std::array<std::array<int, 2>, 16> commonSizes{{
    {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 360}, {640, 480},
    {800, 600}, {960, 540}, {1024, 768}, {1280, 720}, {1280, 960}, {1280, 1024},
    {1600, 1200}, {1920, 1080}, {2560, 1440}, {3840, 2160},
}};
constexpr std::array<int, 10> commonRates{5, 10, 15, 20, 24, 25, 30, 50, 60, 120};
// A range maximum above these is a placeholder ("anything"), not something a
// device really delivers, so it is not offered as an entry of its own.
constexpr int largestRealSide = 8192;
constexpr int fastestRealRate = 240;

// The default 0/1 stands for "no rate given" throughout.
struct Fraction {
    int num = 0;
    int den = 1;
};

// With a positive denominator, in lowest terms. Worked in 64 bits: a device
// may answer with the extremes of int, whose negation does not fit; what
// still does not fit afterwards is saturated.
Fraction reduced(int num, int den)
{
    // A zero denominator becomes 0/1, the same as a missing rate, so nothing later divides by
    // zero.
    if (den == 0)
        return {0, 1};
    // 60/2 becomes 30/1, and 30/-1 becomes -30/1: the sign moves to the numerator, where
    // addFraction can test it.
    std::int64_t n = num, d = den;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // gcd(0, d) is d, so 0/5 becomes 0/1 and zero has a single form.
    if (const std::int64_t divisor = std::gcd(n, d); divisor > 1) {
        n /= divisor;
        d /= divisor;
    }
    constexpr std::int64_t most = std::numeric_limits<int>::max();
    // INT_MIN/-1 gives 2147483648 after the sign change, one more than an int holds, and is cut to
    // 2147483647.
    return {static_cast<int>(std::clamp(n, -most, most)), static_cast<int>(std::min(d, most))};
}

// a < b for fractions with positive denominators.
bool lessThan(Fraction a, Fraction b)
{
    // Cross-multiplied, so no rounding: 30000/1001 is below 30/1 because 30000 < 30030. Two ints
    // multiplied always fit 64 bits. A negative denominator would turn the comparison round.
    return std::int64_t{a.num} * b.den < std::int64_t{b.num} * a.den;
}

// What one integer field allows: a set of values or a range with a step.
struct IntChoice {
    // Read only when isRange is false; min, max and step count only when it is true.
    std::vector<int> values;
    bool isRange = false;
    int min = 0;
    int max = 0;
    int step = 1;

    bool allows(int v) const
    {
        if (!isRange)
            return std::find(values.begin(), values.end(), v) != values.end();
        // Steps count from min: with min 160 and step 16, 176 is allowed and 170 is not. The
        // 64-bit subtraction keeps a very negative min from overflowing, and a step below 1 is
        // taken as 1 to avoid a division by zero.
        return v >= min && v <= max && (std::int64_t{v} - min) % std::max(step, 1) == 0;
    }
    int largest() const
    {
        // An empty set answers 0, which sizesOf refuses as a side.
        return isRange ? max : (values.empty() ? 0 : *std::max_element(values.begin(), values.end()));
    }
};

// A field of a type not handled here leaves the set empty, and then sizesOf finds no size in the
// structure.
IntChoice intChoice(const GstStructure *s, const char *field)
{
    IntChoice choice;
    const GValue *value = gst_structure_get_value(s, field);
    if (!value) {
        // One 0 rather than an empty set: crossing with an empty set would lose every format of a
        // structure that just doesn't state its size.
        choice.values = {0};
    } else if (G_VALUE_HOLDS_INT(value)) {
        choice.values = {g_value_get_int(value)};
    } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
        choice.isRange = true;
        choice.min = gst_value_get_int_range_min(value);
        choice.max = gst_value_get_int_range_max(value);
        choice.step = gst_value_get_int_range_step(value);
    } else if (GST_VALUE_HOLDS_LIST(value) || GST_VALUE_HOLDS_ARRAY(value)) {
        const guint n = GST_VALUE_HOLDS_LIST(value) ? gst_value_list_get_size(value)
                                                    : gst_value_array_get_size(value);
        for (guint i = 0; i < n; ++i) {
            const GValue *item = GST_VALUE_HOLDS_LIST(value) ? gst_value_list_get_value(value, i)
                                                             : gst_value_array_get_value(value, i);
            if (G_VALUE_HOLDS_INT(item))
                choice.values.push_back(g_value_get_int(item));
        }
    }
    return choice;
}

std::vector<std::array<int, 2>> sizesOf(const GstStructure *s)
{
    const IntChoice widths = intChoice(s, "width");
    const IntChoice heights = intChoice(s, "height");
    std::vector<std::array<int, 2>> sizes;
    // Two plain sets are crossed in full: widths 640 and 1280 with heights 480 and 720 give four
    // sizes. A 0 passes, since it means "not given".
    if (!widths.isRange && !heights.isRange) {
        // A negative side is a driver's garbage, not a picture to offer.
        for (int w : widths.values)
            for (int h : heights.values)
                if (w >= 0 && h >= 0)
                    sizes.push_back({w, h});
        return sizes;
    }
    // One range is enough to come here. A fixed width of 640 with heights 120 to 480 in steps of 1
    // picks 640×360 and 640×480.
    for (const auto &size : commonSizes)
        if (widths.allows(size[0]) && heights.allows(size[1]))
            sizes.push_back(size);
    // Both maxima together make one more entry, so a camera reaching 2592×1944 can still be used
    // at full size. The search keeps a maximum that is already a common size from appearing twice.
    const std::array<int, 2> largest{widths.largest(), heights.largest()};
    if (largest[0] > 0 && largest[1] > 0 && largest[0] <= largestRealSide
        && largest[1] <= largestRealSide
        && std::find(sizes.begin(), sizes.end(), largest) == sizes.end())
        sizes.push_back(largest);
    return sizes;
}

void addFraction(std::vector<Fraction> &out, const GValue *value)
{
    if (!GST_VALUE_HOLDS_FRACTION(value))
        return;
    const Fraction f = reduced(gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value));
    if (f.num >= 0) // a negative rate is a driver's garbage
        out.push_back(f);
}

std::vector<Fraction> ratesOf(const GstStructure *s)
{
    const GValue *value = gst_structure_get_value(s, "framerate");
    std::vector<Fraction> rates;
    if (!value) {
        // Keeps a structure without a framerate in the cross product, as one entry with an open
        // rate.
        rates.push_back({0, 1});
    } else if (GST_VALUE_HOLDS_FRACTION(value)) {
        addFraction(rates, value);
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i)
            addFraction(rates, gst_value_list_get_value(value, i));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        std::vector<Fraction> ends;
        addFraction(ends, gst_value_get_fraction_range_min(value));
        addFraction(ends, gst_value_get_fraction_range_max(value));
        // addFraction drops an end that is negative, and a range left with fewer than two ends
        // offers no rates.
        if (ends.size() == 2) {
            for (int rate : commonRates) {
                const Fraction f{rate, 1};
                if (!lessThan(f, ends[0]) && !lessThan(ends[1], f))
                    rates.push_back(f);
            }
            // For 0/1 to 30000/1001 the loop stops at 25, as 30 lies above the end, and the end
            // itself is added here. A maximum of 2147483647/1 is not added, but the common rates
            // up to 120 still are.
            const Fraction top = ends[1];
            const bool realTop = top.num > 0 && !lessThan(Fraction{fastestRealRate, 1}, top);
            // Comparing the parts is enough because both sides are in lowest terms.
            const bool listed = std::any_of(rates.begin(), rates.end(), [&](Fraction f) {
                return f.num == top.num && f.den == top.den;
            });
            if (realTop && !listed)
                rates.push_back(top);
        }
    }
    return rates;
}

std::vector<QString> pixelFormatsOf(const GstStructure *s)
{
    const GValue *value = gst_structure_get_value(s, "format");
    std::vector<QString> formats;
    if (!value) {
        // JPEG caps, for instance, usually carry no such field; the one empty name keeps their
        // sizes and rates in the list.
        formats.emplace_back();
    } else if (G_VALUE_HOLDS_STRING(value)) {
        formats.push_back(QString::fromUtf8(g_value_get_string(value)));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            const GValue *item = gst_value_list_get_value(value, i);
            if (G_VALUE_HOLDS_STRING(item))
                formats.push_back(QString::fromUtf8(g_value_get_string(item)));
        }
    }
    return formats;
}

// Pictures in ordinary memory: a DMABuf or GL structure describes the same
// format again, and our pipeline could not take it anyway.
bool inSystemMemory(const GstCapsFeatures *features)
{
    // GStreamer takes caps without features as system memory, and ANY features include it.
    return !features || gst_caps_features_is_any(features)
        || gst_caps_features_contains(features, GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY);
}

// Returns the key's position in seen, appending it at first sight. A list filled beforehand
// therefore fixes the lowest ranks, and the rest follow in order of appearance.
int rankOf(std::vector<QString> &seen, const QString &key)
{
    const auto it = std::find(seen.begin(), seen.end(), key);
    if (it != seen.end())
        return static_cast<int>(it - seen.begin());
    seen.push_back(key);
    return static_cast<int>(seen.size()) - 1;
}

} // namespace

VideoFormats formatsFromCaps(const GstCaps *caps)
{
    VideoFormats formats;
    // ANY caps name no concrete format, so they give an empty list just as null does.
    if (!caps || gst_caps_is_any(caps))
        return formats;
    const guint count = gst_caps_get_size(caps);
    for (guint i = 0; i < count; ++i) {
        if (!inSystemMemory(gst_caps_get_features(caps, i)))
            continue;
        const GstStructure *s = gst_caps_get_structure(caps, i);
        const QString media = QString::fromUtf8(gst_structure_get_name(s));
        if (!media.startsWith(QLatin1String("video/")) && !media.startsWith(QLatin1String("image/")))
            continue;
        const auto sizes = sizesOf(s);
        const auto rates = ratesOf(s);
        // If one of the three lists is empty, the structure adds nothing.
        for (const QString &pixelFormat : pixelFormatsOf(s))
            for (const auto &size : sizes)
                for (const Fraction rate : rates) {
                    const VideoFormat f{media, pixelFormat, size[0], size[1], rate.num, rate.den};
                    // Structures may overlap. The first appearance is kept, and the pixel format
                    // ranks below are built on that order.
                    if (std::find(formats.begin(), formats.end(), f) == formats.end())
                        formats.push_back(f);
                }
    }

    // Ranks by first appearance keep the device's own preference among pixel
    // formats; raw video and JPEG, the formats a camera is mostly used in,
    // come before anything else.
    std::vector<QString> mediaSeen{QStringLiteral("video/x-raw"), QStringLiteral("image/jpeg")};
    std::vector<QString> pixelSeen;
    struct Keyed {
        int media, pixel;
        std::int64_t area;
        VideoFormat format;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(formats.size());
    // The pixel key includes the media name, so the same pixel format under two media types is
    // ranked separately. The area is worked in 64 bits because two large sides can overflow an
    // int.
    for (const auto &f : formats)
        keyed.push_back({rankOf(mediaSeen, f.media), rankOf(pixelSeen, f.media + QLatin1Char('/') + f.pixelFormat),
                         std::int64_t{f.width} * f.height, f});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.media != b.media)
            return a.media < b.media;
        if (a.pixel != b.pixel)
            return a.pixel < b.pixel;
        if (a.area != b.area)
            return a.area < b.area;
        // Sizes of equal area, such as 640×480 and 480×640, are kept apart here; otherwise their
        // rates would be mixed together.
        if (a.format.width != b.format.width)
            return a.format.width < b.format.width;
        // Fastest first; "whatever the source gives" (0/1) after every real rate.
        const Fraction ra{a.format.rateNumerator, a.format.rateDenominator};
        const Fraction rb{b.format.rateNumerator, b.format.rateDenominator};
        if ((ra.num == 0) != (rb.num == 0))
            return rb.num == 0;
        // The swapped arguments make the order descending: 60, 30, 15.
        return lessThan(rb, ra);
    });
    formats.clear();
    for (auto &k : keyed)
        formats.push_back(std::move(k.format));
    return formats;
}

GstCapsPtr capsForFormat(const VideoFormat &format)
{
    // GST_TYPE_FRACTION is only registered once GStreamer has started.
    initGStreamer();
    // The bytes need a named variable, as the pointer passed on is valid only while they live.
    const QByteArray media = format.media.isEmpty() ? QByteArray("video/x-raw") : format.media.toUtf8();
    GstCapsPtr caps(gst_caps_new_empty_simple(media.constData()), HasRef);
    // The structure belongs to the caps. It may be changed in place because these caps are new and
    // not shared yet.
    GstStructure *s = gst_caps_get_structure(caps.get(), 0);
    if (!format.pixelFormat.isEmpty()) {
        const QByteArray pixel = format.pixelFormat.toUtf8();
        gst_structure_set(s, "format", G_TYPE_STRING, pixel.constData(), nullptr);
    }
    if (format.width > 0)
        gst_structure_set(s, "width", G_TYPE_INT, format.width, nullptr);
    if (format.height > 0)
        gst_structure_set(s, "height", G_TYPE_INT, format.height, nullptr);
    if (format.rateNumerator > 0 && format.rateDenominator > 0)
        gst_structure_set(s, "framerate", GST_TYPE_FRACTION, format.rateNumerator,
                          format.rateDenominator, nullptr);
    return caps;
}

std::optional<VideoFormat> formatFromCaps(const GstCaps *caps)
{
    // The check for empty caps must come before structure 0 is asked for.
    if (!caps || gst_caps_is_any(caps) || gst_caps_is_empty(caps))
        return std::nullopt;
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    VideoFormat format;
    format.media = QString::fromUtf8(gst_structure_get_name(s));
    if (const gchar *pixel = gst_structure_get_string(s, "format"))
        format.pixelFormat = QString::fromUtf8(pixel);
    // A field that is absent or not a single int leaves the member at its default.
    gst_structure_get_int(s, "width", &format.width);
    gst_structure_get_int(s, "height", &format.height);
    int num = 0;
    int den = 1;
    if (gst_structure_get_fraction(s, "framerate", &num, &den)) {
        // Reduced like the list's entries, so that 60/2 from a device can be found as 30/1 by
        // indexOfFormat.
        const Fraction f = reduced(num, den);
        format.rateNumerator = f.num;
        format.rateDenominator = f.den;
    }
    return format;
}

std::optional<VideoFormat> preferredStartFormat(const VideoFormats &formats)
{
    // The cycle reads row 120 at columns 0 to 320: a smaller picture would
    // leave most of the profile empty, so sizes that hold it come first.
    const auto holdsProfile = [](const VideoFormat &f) { return f.width >= 321 && f.height >= 121; };
    const auto ofMedia = [&](const char *media, bool needProfile) {
        VideoFormats some;
        for (const auto &f : formats)
            if ((!media || f.media == QLatin1String(media)) && (!needProfile || holdsProfile(f)))
                some.push_back(f);
        return some;
    };
    VideoFormats candidates;
    // Size outranks media: with raw video only at 320×240 and JPEG at 640×480, JPEG is taken. The
    // null media accepts everything, so the last pass fails only for an empty list.
    for (const bool needProfile : {true, false}) {
        for (const char *media : {"video/x-raw", "image/jpeg", static_cast<const char *>(nullptr)}) {
            candidates = ofMedia(media, needProfile);
            if (!candidates.empty())
                break;
        }
        if (!candidates.empty())
            break;
    }
    if (candidates.empty())
        return std::nullopt;

    constexpr std::int64_t wantedArea = 640 * 480;
    // Measured in pixels of area: 800×600 is 172800 away and 320×240 is 230400, so the larger one
    // is nearer.
    const auto distance = [&](const VideoFormat &f) {
        const std::int64_t area = std::int64_t{f.width} * f.height;
        return area > wantedArea ? area - wantedArea : wantedArea - area;
    };
    // Candidates keep the dialog order (pixel formats in device order, then
    // fastest first), so the first best size found is the one to take.
    const VideoFormat *best = &candidates.front();
    for (const auto &f : candidates) {
        const auto d = distance(f), b = distance(*best);
        // Includes the pixel format, so a later one cannot win by a faster rate alone: YUY2 at 30
        // fps stays ahead of an equally large NV12 at 60.
        const bool sameSize = f.width == best->width && f.height == best->height && f.pixelFormat == best->pixelFormat;
        // A nearer size wins, then the larger of two equally near ones, then a faster rate at the
        // same size and pixel format.
        if (d < b || (d == b && std::int64_t{f.width} * f.height > std::int64_t{best->width} * best->height)
            || (sameSize && lessThan(Fraction{best->rateNumerator, best->rateDenominator},
                                     Fraction{f.rateNumerator, f.rateDenominator})))
            best = &f;
    }
    return *best;
}

int indexOfFormat(const VideoFormats &formats, const VideoFormat &format)
{
    const auto it = std::find(formats.begin(), formats.end(), format);
    return it == formats.end() ? -1 : static_cast<int>(it - formats.begin());
}

QString describeFormat(const VideoFormat &format)
{
    QString kind = format.pixelFormat;
    if (kind.isEmpty()) {
        // Other media without a pixel format show their full name, such as video/x-h264.
        kind = format.media == QLatin1String("image/jpeg") ? QStringLiteral("JPEG") : format.media;
    }
    QString text = kind;
    if (format.width > 0 && format.height > 0)
        text += QStringLiteral(" %1×%2").arg(format.width).arg(format.height);
    if (format.rateNumerator > 0 && format.rateDenominator > 0) {
        const double fps = double(format.rateNumerator) / format.rateDenominator;
        // Four significant digits: 30000/1001 reads 29.97 and 30/1 reads 30.
        text += QStringLiteral(" at %1 fps").arg(fps, 0, 'g', 4);
    }
    return text;
}

} // namespace dunel::capture
