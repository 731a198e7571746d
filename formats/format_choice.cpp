/*
 * Chooses among the formats a device offers for a request that may name a size, a pixel format and
 * a rate. Every offer is scored by how many of the requested parts it meets. Offers that meet them
 * all go, in their given order, to preferredStartFormat, which settles whatever the request left
 * open. When there are none, the result carries no format but a message naming the offers that
 * come closest.
 */
#include "formats/format_choice.h"

#include "formats/format_caps.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace dunel::capture {
namespace {

// V4L2's codes where GStreamer names the same layout differently.
const std::map<QString, QString> &gstreamerNames()
{
    // Built once, at the first call. Codes that are the same in both worlds, such as NV12, need no
    // entry, since a code not found is used as it stands.
    static const std::map<QString, QString> names{
        {QStringLiteral("YUYV"), QStringLiteral("YUY2")}, {QStringLiteral("YU12"), QStringLiteral("I420")},
        {QStringLiteral("GREY"), QStringLiteral("GRAY8")}, {QStringLiteral("Y16"), QStringLiteral("GRAY16_LE")},
        {QStringLiteral("RGB3"), QStringLiteral("RGB")},  {QStringLiteral("BGR3"), QStringLiteral("BGR")},
        {QStringLiteral("RGBP"), QStringLiteral("RGB16")}, {QStringLiteral("AR24"), QStringLiteral("BGRA")},
        {QStringLiteral("XR24"), QStringLiteral("BGRx")}, {QStringLiteral("AB24"), QStringLiteral("RGBA")},
        {QStringLiteral("XB24"), QStringLiteral("RGBx")},
    };
    return names;
}

bool pixelFormatMatches(const VideoFormat &format, const QString &code)
{
    // Compressed formats are told by their media type; their pixel format is not looked at.
    if (code == QLatin1String("MJPG") || code == QLatin1String("JPEG"))
        return format.media == QLatin1String("image/jpeg");
    if (code == QLatin1String("H264"))
        return format.media == QLatin1String("video/x-h264");
    const auto alias = gstreamerNames().find(code);
    const QString name = alias == gstreamerNames().end() ? code : alias->second;
    return format.media == QLatin1String("video/x-raw") && format.pixelFormat.compare(name, Qt::CaseInsensitive) == 0;
}

bool rateMatches(const VideoFormat &format, double fps)
{
    // An offer with an open rate does not count as meeting a requested one.
    if (format.rateNumerator <= 0 || format.rateDenominator <= 0)
        return false;
    const double offered = double(format.rateNumerator) / format.rateDenominator;
    // Half a percent either way: a request for 30 allows 0.15, so 30000/1001 (29.97) matches,
    // while 24 does not match a request for 25.
    return std::abs(offered - fps) <= 0.005 * fps;
}

// Parts that were not requested add nothing, so the count equals partsAsked exactly when every
// requested part is met.
int partsMatched(const VideoFormat &format, const FormatRequest &request)
{
    int parts = 0;
    if (request.size && format.width == request.size->width() && format.height == request.size->height())
        ++parts;
    if (!request.pixelFormat.isEmpty() && pixelFormatMatches(format, request.pixelFormat))
        ++parts;
    if (request.rate && rateMatches(format, *request.rate))
        ++parts;
    return parts;
}

int partsAsked(const FormatRequest &request)
{
    // Must test for the same parts in the same way as partsMatched, or a full match would not be
    // recognised.
    return int(request.size.has_value()) + int(!request.pixelFormat.isEmpty()) + int(request.rate.has_value());
}

QString describeRequest(const FormatRequest &request)
{
    QStringList parts;
    if (!request.pixelFormat.isEmpty())
        parts << request.pixelFormat;
    if (request.size)
        parts << QStringLiteral("%1x%2").arg(request.size->width()).arg(request.size->height());
    // Six significant digits keep a rate such as 29.97 as it was asked.
    if (request.rate)
        parts << QStringLiteral("at %1 fps").arg(*request.rate, 0, 'g', 6);
    return parts.join(QLatin1Char(' '));
}

} // namespace

FormatChoice chooseFormat(const VideoFormats &offered, const FormatRequest &request)
{
    const int asked = partsAsked(request);
    VideoFormats matching;
    int bestPartial = 0;
    for (const auto &format : offered) {
        const int parts = partsMatched(format, request);
        // An empty request asks 0 parts, so every offer matches and the usual start format is
        // chosen.
        if (parts == asked)
            matching.push_back(format);
        else
            bestPartial = std::max(bestPartial, parts);
    }
    // With nothing in matching this yields no value, and the rest of the function only builds the
    // message.
    if (const auto chosen = preferredStartFormat(matching))
        return {chosen, {}};

    if (offered.empty())
        return {std::nullopt, QStringLiteral("no format %1: the device offers none").arg(describeRequest(request))};
    // The offers that have most of what was asked, those nearest the size
    // asked first; all of them when none has any part.
    VideoFormats near;
    // For YUYV 1920×1080 at 60, both YUY2 1920×1080 at 5 and YUY2 640×480 at 60 score 2 and are
    // kept. A best score of 0 keeps all offers.
    for (const auto &format : offered)
        if (partsMatched(format, request) == bestPartial)
            near.push_back(format);
    if (request.size) {
        const auto distance = [&](const VideoFormat &f) {
            return std::abs(std::int64_t{f.width} * f.height - std::int64_t{request.size->width()} * request.size->height());
        };
        // Stable, so offers equally far from the requested area stay in the device list's order.
        std::stable_sort(near.begin(), near.end(),
                         [&](const VideoFormat &a, const VideoFormat &b) { return distance(a) < distance(b); });
    }
    constexpr qsizetype mostListed = 12;
    QStringList nearest;
    for (const auto &format : near) {
        const QString text = describeFormat(format);
        // Rates are rounded in the text, so different formats can read the same; each text is
        // listed once.
        if (!nearest.contains(text))
            nearest << text;
    }
    QString list = nearest.mid(0, mostListed).join(QStringLiteral(", "));
    // Counts texts, not formats: 15 different texts show 12 and then "and 3 more".
    if (nearest.size() > mostListed)
        list += QStringLiteral(" and %1 more").arg(nearest.size() - mostListed);
    return {std::nullopt, QStringLiteral("no format %1 among the device's; nearest: %2").arg(describeRequest(request), list)};
}

} // namespace dunel::capture
