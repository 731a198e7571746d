/*
 * Feeds scripted raw profiles through Measurement and compares the last result, raw profile and
 * held dark with worked values. One table supplies options, captures and a sequence to a shared
 * loop, which captures the dark, then the reference, then calls restart() so that the filters
 * begin afresh on the sequence. A second test follows one dark through its capture, its
 * replacement and a change of column count. The last feeds RunningMean directly, long enough for
 * rounding errors to show.
 */
#include "measure/dark_reference.h"
#include "measure/measurement.h"
#include "measure/time_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace dunel::measure;

namespace {

const double nan = noValue;

// NaN does not compare equal even to itself, so a missing value is matched with isnan and the rest
// within 1e-9. The size check comes first because the loop indexes actual by the length of
// expected; when it fails, it leaves this helper but not the calling test.
void expectProfile(const Profile &actual, const Profile &expected, const std::string &label)
{
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << label << " column " << i << " is " << actual[i];
        else
            EXPECT_NEAR(actual[i], expected[i], 1e-9) << label << " column " << i;
    }
}

// A scripted sequence of raw profiles through one set of options; the last
// result is checked. Dark and reference are captured first, from their own
// profiles, when given.
struct Case {
    const char *name;
    ProcessingOptions options;
    std::vector<Profile> dark;
    std::vector<Profile> reference;
    std::vector<Profile> sequence;
    Profile expected;
};

ProcessingOptions with(auto change)
{
    ProcessingOptions options;
    change(options);
    return options;
}

TEST(Measurement, ProcessingTable)
{
    // Worked values: the mean of 3 drops the first profile, giving (3+6+9)/3 = 6 in column one.
    // Smoothing by 0.5 goes {0,8}, {4,4}, {6,2}. Two darks average to {11,21,30}, and 29-30 stays
    // at -1 instead of being cut to 0. Transmittance takes the dark off both sides:
    // (60-10)/(110-10) is 50 percent, while a reference at or below the dark gives no value.
    // Absorbance is log10(200/20) = 1.
    const Case cases[] = {
        {"defaults pass raw through", {}, {}, {}, {{1, 2, 3}, {4, 5, 6}}, {4, 5, 6}},
        {"mean of the last 3", with([](auto &o) { o.meanCount = 3; }), {}, {},
         {{100, 0, 9}, {3, 6, 9}, {6, 6, 9}, {9, 12, 0}}, {6, 8, 6}},
        {"mean skips missing values", with([](auto &o) { o.meanCount = 2; }), {}, {},
         {{nan, 4, nan}, {2, nan, nan}}, {2, 4, nan}},
        {"smoothing by a half", with([](auto &o) { o.smoothing = 0.5; }), {}, {}, {{0, 8}, {8, 0}, {8, 0}},
         {6, 2}},
        {"peak hold keeps each column's highest", with([](auto &o) { o.peakHold = true; }), {}, {},
         {{1, 9, 3}, {5, 2, 3}, {2, 2, 7}}, {5, 9, 7}},
        {"freeze keeps the result", with([](auto &o) { o.freeze = true; }), {}, {}, {{1, 2}, {7, 7}, {9, 9}},
         {1, 2}},
        {"dark averaged over 2 and subtracted", {}, {{10, 20, 30}, {12, 22, 30}}, {}, {{50, 21, 29}},
         {39, 0, -1}},
        {"dark kept but not subtracted", with([](auto &o) { o.subtractDark = false; }), {{10, 20}}, {},
         {{50, 21}}, {50, 21}},
        {"transmittance over the dark", with([](auto &o) { o.result = ResultKind::Transmittance; }), {{10, 10, 10, 10}},
         {{110, 60, 10, 5}}, {{60, 60, 60, 60}}, {50, 100, nan, nan}},
        {"absorbance", with([](auto &o) { o.result = ResultKind::Absorbance; }), {}, {{200, 200, 200, 0}},
         {{20, 200, 0, 5}}, {1, 0, nan, nan}},
        {"transmittance without a reference stays the signal",
         with([](auto &o) { o.result = ResultKind::Transmittance; }), {}, {}, {{20, 30}}, {20, 30}},
        {"mean, dark and hold together", with([](auto &o) {
             // The hold comes after the mean: less the dark of 1, the means of two run {4,2},
             // {2,5}, {0,4}, so the peaks are {4,5}. Holding single profiles would give 8 in the
             // second column.
             o.meanCount = 2;
             o.peakHold = true;
         }),
         {{1, 1}}, {}, {{5, 3}, {1, 9}, {1, 1}}, {4, 5}},
    };
    for (const Case &c : cases) {
        Measurement measurement;
        measurement.setOptions(c.options);
        if (!c.dark.empty()) {
            measurement.dark().start(static_cast<int>(c.dark.size()));
            for (const Profile &p : c.dark)
                measurement.add(p);
        }
        if (!c.reference.empty()) {
            // The reference's own frames go through a dark already held.
            measurement.reference().start(static_cast<int>(c.reference.size()));
            for (const Profile &p : c.reference)
                measurement.add(p);
        }
        measurement.restart(); // what the captures fed is not part of the sequence
        for (const Profile &p : c.sequence)
            measurement.add(p);
        expectProfile(measurement.last().result, c.expected, c.name);
        // A frozen measurement still takes the first profile after restart() and then keeps both
        // its raw and its result, hence front().
        expectProfile(measurement.last().raw, c.options.freeze ? c.sequence.front() : c.sequence.back(), c.name);
    }
}

TEST(Measurement, CapturesCarryTheirTimeAndAreDroppedWithTheRegion)
{
    Measurement measurement;
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime second = first.addSecs(1);
    measurement.dark().start(2);
    measurement.add({4, 4}, first);
    EXPECT_TRUE(measurement.dark().collecting());
    EXPECT_FALSE(measurement.dark().ready());
    measurement.add({6, 8}, second);
    ASSERT_TRUE(measurement.dark().ready());
    EXPECT_EQ(measurement.dark().taken(), second);
    EXPECT_EQ(measurement.dark().frames(), 2);
    // The dark is the mean of {4,4} and {6,8}, which is {5,6}. It already applies to the frame
    // that completes it: {6,8} less {5,6} is {1,2}.
    expectProfile(measurement.last().dark, {5, 6}, "held dark");
    expectProfile(measurement.last().result, {1, 2}, "dark applied to the completing frame");

    // A new capture leaves the held one in use until it is complete.
    measurement.dark().start(3);
    expectProfile(measurement.add({5, 6}).result, {0, 0}, "old dark while the new one collects");

    measurement.add({1, 2, 3});
    EXPECT_FALSE(measurement.dark().ready()) << "a dark of two columns cannot serve three";
    expectProfile(measurement.last().dark, {}, "no dark after the region changed");

    measurement.dark().clear();
    EXPECT_FALSE(measurement.dark().collecting());
}

TEST(RunningMean, StaysExactOverManyProfiles)
{
    // 0.1 has no exact binary form, so a sum kept by adding and subtracting could drift; 20000
    // profiles would bring that out against the 1e-9 tolerance.
    RunningMean mean(3);
    Profile last;
    for (int i = 0; i < 20000; ++i)
        last = mean.add({0.1 * (i % 7), 255});
    // The last three were i = 19997..19999: i % 7 = 5, 6, 0.
    expectProfile(last, {(0.5 + 0.6 + 0.0) / 3, 255}, "after 20000 profiles");
    mean.setCount(1);
    expectProfile(mean.add({2, 2}), {2, 2}, "shrunk to one");
}

} // namespace
