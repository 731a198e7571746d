/*
 * Checks how a stored entry is judged against the instrument in use, and how its age is put into
 * words. checkEntry is given the entry's kind, key and provenance together with the present
 * settings, and answers with a refusal and its reason, an acceptance with warnings, or a plain
 * acceptance. One baseline entry is held against several settings, so each table row shows what a
 * difference means for one kind. ageText takes the present time as an argument, which keeps its
 * test independent of the clock.
 */
#include "instrument/applicability.h"

#include <gtest/gtest.h>

using namespace dunel::instrument;
using dunel::profile::Channel;
using dunel::profile::ProfileRegion;

namespace {

// Both column bounds are included: the defaults 0 to 639 span 640 columns, the left half of a
// 1280-wide frame.
ProfileRegion region(int row, Channel channel, int first = 0, int last = 639)
{
    ProfileRegion r;
    r.row = row;
    r.firstColumn = first;
    r.lastColumn = last;
    r.channel = channel;
    return r;
}

} // namespace

TEST(CheckEntry, RefusesAnotherInstrumentAndWarnsOfOtherSettings)
{
    const QString sim = QStringLiteral("Simulated spectrometer");
    const InstrumentKey made{sim, {1280, 720}};
    const Provenance at100{QDateTime::currentDateTimeUtc(), QStringLiteral("test"),
                           {100.0, 100.0, region(120, Channel::Red)}};
    // The region ends at column 639 and still fits this smaller frame, so the frame size is the
    // sole difference.
    const CurrentSettings now640{{sim, {640, 480}}, 100.0, 100.0, region(120, Channel::Red)};
    const CurrentSettings nowOther{{QStringLiteral("Test pattern"), {1280, 720}}, 100.0, 100.0, region(120, Channel::Red)};
    const CurrentSettings nowExposure{made, 300.0, 100.0, region(120, Channel::Red)};
    const CurrentSettings nowGreen{made, 100.0, 100.0, region(120, Channel::Green)};
    const CurrentSettings nowRow{made, 100.0, 100.0, region(200, Channel::Red)};
    const CurrentSettings same{made, 100.0, 100.0, region(120, Channel::Red)};
    const CurrentSettings unknownExposure{made, std::nullopt, std::nullopt, region(120, Channel::Red)};
    // The kind decides how much a change matters. Going from red to green refuses a response but
    // only warns for a dark, and exposure 300 instead of 100 warns for a dark but draws no remark
    // on a calibration or tone curve.
    const struct {
        const char *what;
        EntryKind kind;
        const CurrentSettings &now;
        bool applies;
        const char *said; // in the reason when refused, else in the warnings; empty: no word at all
    } cases[] = {
        {"response at another frame size", EntryKind::Response, now640, false,
         "the response was made at 1280x720, the frame is 640x480"},
        {"dark at another frame size", EntryKind::Dark, now640, false, "made at 1280x720, the frame is 640x480"},
        {"calibration at another frame size", EntryKind::Calibration, now640, false, "1280x720"},
        {"response of another device", EntryKind::Response, nowOther, false,
         "made for \"Simulated spectrometer\", this is \"Test pattern\""},
        {"dark at another exposure", EntryKind::Dark, nowExposure, true, "made at exposure 100, now 300"},
        {"calibration at another exposure", EntryKind::Calibration, nowExposure, true, ""},
        {"tone curve at another exposure", EntryKind::ToneCurve, nowExposure, true, ""},
        {"response on another channel", EntryKind::Response, nowGreen, false, "red channel, this is green"},
        {"dark on another channel", EntryKind::Dark, nowGreen, true, "red channel, now green"},
        {"response on another row", EntryKind::Response, nowRow, true, "row 120"},
        {"dark as it was made", EntryKind::Dark, same, true, ""},
        {"exposure not known now", EntryKind::Dark, unknownExposure, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Applicability result = checkEntry(c.kind, made, at100, c.now);
        EXPECT_EQ(result.applies, c.applies);
        const QString said = QString::fromUtf8(c.said);
        if (!c.applies) {
            EXPECT_TRUE(result.reason.contains(said)) << result.reason.toStdString();
        } else if (said.isEmpty()) {
            // This needs a branch of its own: a search for an empty text succeeds in any string,
            // so the check below would let a stray warning pass.
            EXPECT_TRUE(result.warnings.isEmpty()) << result.warnings.join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_EQ(result.warnings.size(), 1);
            EXPECT_TRUE(result.warnings.join(QLatin1Char('|')).contains(said))
                << result.warnings.join(QLatin1Char('|')).toStdString();
        }
    }
    // A dark over part of the region: the rest is said to have no value.
    const CurrentSettings wide{made, 100.0, 100.0, region(120, Channel::Red, 0, 1279)};
    // The last argument gives the columns the dark has values for. The region asked for runs to
    // 1279, so columns 640 to 1279 are left without one.
    const auto partial = checkEntry(EntryKind::Dark, made, at100, wide, std::pair{0, 639});
    EXPECT_TRUE(partial.applies);
    EXPECT_TRUE(partial.warnings.join(QLatin1Char('|')).contains(QStringLiteral("covers columns 0-639 only")));
}

TEST(AgeText, SaysHowLongAgoInTheLargestFittingUnit)
{
    const QDateTime now(QDate(2026, 12, 21), QTime(15, 0), Qt::UTC);
    // A remainder is not mentioned: 3 * 3600 + 59 seconds is still "3 h". The negative row puts
    // the entry 60 seconds after now, as a clock set back would.
    const struct {
        qint64 secondsAgo;
        const char *said;
    } cases[] = {{5, "5 s"}, {600, "10 min"}, {3 * 3600 + 59, "3 h"}, {3 * 86400, "3 days"}, {-60, "later than now"}};
    for (const auto &c : cases)
        EXPECT_TRUE(ageText(now.addSecs(-c.secondsAgo), now).contains(QString::fromUtf8(c.said))) << c.said;
    EXPECT_EQ(ageText(QDateTime(), now), QStringLiteral("of unknown age"));
}
