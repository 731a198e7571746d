/*
 * Checks the format dialog's three linked combo boxes against a fixed list of formats: a pixel
 * format decides the sizes offered, a size decides the rates, and accepting turns the three
 * choices back into one entry of the list. The tests name entries by index, both for the format
 * the dialog opens on and for the expected result. The dialog is never shown; the tests set the
 * combos, then click a button or call accept().
 */
#include "dialogs/format_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

using dunel::dialogs::FormatDialog;
using dunel::capture::VideoFormat;
using dunel::capture::VideoFormats;

namespace {

// The formats overlap only in part: 640 × 480 exists in YUY2 and NV12 but not as JPEG, and 1280 ×
// 720 exists in YUY2 and JPEG at different rates. Reordering the entries breaks the indexes in the
// tests and the expected order of the combo items.
const VideoFormats kFormats{
    {"video/x-raw", "YUY2", 640, 480, 30, 1},       {"video/x-raw", "YUY2", 640, 480, 15, 1},
    {"video/x-raw", "YUY2", 1280, 720, 10, 1},      {"image/jpeg", "", 1280, 720, 30, 1},
    {"image/jpeg", "", 1920, 1080, 30000, 1001},    {"image/jpeg", "", 1920, 1080, 0, 1},
    {"video/x-raw", "NV12", 640, 480, 30, 1},       {"video/x-raw", "NV12", 640, 480, 15, 1},
};

QStringList items(const QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

// Pointers into the dialog, which owns the combos, so a Combos must not outlive it. A combo that
// is not found by its object name is null.
struct Combos {
    QComboBox *format, *size, *rate;
    explicit Combos(const FormatDialog &d)
        : format(d.findChild<QComboBox *>(QStringLiteral("pixelFormat")))
        , size(d.findChild<QComboBox *>(QStringLiteral("frameSize")))
        , rate(d.findChild<QComboBox *>(QStringLiteral("frameRate")))
    {}
};

QPushButton *button(const FormatDialog &d, QDialogButtonBox::StandardButton which)
{
    return d.findChild<QDialogButtonBox *>()->button(which);
}

TEST(FormatDialog, ListsFormatsThenTheSizesAndRatesOfTheChosenOne)
{
    FormatDialog dialog(QStringLiteral("Test Cam"), kFormats, 0);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowTitle().contains(QStringLiteral("Test Cam")));
    const Combos c(dialog);
    ASSERT_TRUE(c.format && c.size && c.rate);
    // Formats are listed once each, in order of first appearance, so eight entries give three
    // items.
    EXPECT_EQ(items(c.format), QStringList({"YUY2", "MJPEG", "NV12"}));
    EXPECT_EQ(items(c.size), QStringList({"640 × 480", "1280 × 720"}));
    EXPECT_EQ(items(c.rate), QStringList({"30 fps", "15 fps"}));

    c.format->setCurrentIndex(1); // MJPEG has no 640 × 480: its first size
    EXPECT_EQ(items(c.size), QStringList({"1280 × 720", "1920 × 1080"}));
    EXPECT_EQ(c.size->currentIndex(), 0);
    EXPECT_EQ(items(c.rate), QStringList({"30 fps"}));
    c.size->setCurrentIndex(1);
    EXPECT_EQ(items(c.rate), QStringList({"29.97 fps", "any"}));
}

TEST(FormatDialog, SwitchingFormatKeepsSizeAndRateWhereOffered)
{
    // current is the entry the dialog opens on; format is an index in the format combo, where 0 is
    // YUY2, 1 MJPEG and 2 NV12.
    struct Case {
        int current, format;
        VideoFormat chosen;
    };
    const Case cases[] = {
        {0, 2, kFormats[6]}, // 640 × 480 at 30 exists in NV12
        {1, 2, kFormats[7]}, // and so does 15, though not first
        {2, 1, kFormats[3]}, // 1280 × 720 exists in MJPEG
        {3, 0, kFormats[2]}, // but not at 30 in YUY2: the first rate
    };
    for (const Case &k : cases) {
        FormatDialog dialog(QStringLiteral("Test Cam"), kFormats, k.current);
        Combos(dialog).format->setCurrentIndex(k.format);
        dialog.accept();
        EXPECT_EQ(dialog.chosenFormat(), k.chosen) << k.current;
    }
}

TEST(FormatDialog, OpensOnTheCurrentFormatAndOkReturnsIt)
{
    for (int i = 0; i < static_cast<int>(kFormats.size()); ++i) {
        FormatDialog dialog(QStringLiteral("Test Cam"), kFormats, i);
        EXPECT_EQ(dialog.chosenFormat(), std::nullopt);
        button(dialog, QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosenFormat(), kFormats[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(FormatDialog, OkReturnsTheChangedSelectionAndCancelNothing)
{
    // Index 1 in each combo means MJPEG, 1920 × 1080 and the rate "any", which is entry 5. The
    // order format, size, rate matters, because each choice refills the combos after it.
    for (const bool ok : {true, false}) {
        FormatDialog dialog(QStringLiteral("Test Cam"), kFormats, 0);
        const Combos c(dialog);
        c.format->setCurrentIndex(1);
        c.size->setCurrentIndex(1);
        c.rate->setCurrentIndex(1);
        button(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(dialog.chosenFormat(), ok ? std::optional(kFormats[5]) : std::nullopt);
    }
}

TEST(FormatDialog, AnEmptyListOffersNothingToAccept)
{
    FormatDialog dialog(QStringLiteral("Test Cam"), {}, 0);
    EXPECT_FALSE(button(dialog, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(Combos(dialog).format->count(), 0);
    // The disabled OK button cannot be clicked, so accept() is called directly; even then no
    // format may come out.
    dialog.accept();
    EXPECT_EQ(dialog.chosenFormat(), std::nullopt);
}

TEST(FormatDialog, Labels)
{
    const std::pair<VideoFormat, const char *> formats[] = {
        {{"video/x-raw", "YUY2"}, "YUY2"},      {{"image/jpeg", ""}, "MJPEG"},
        {{"video/x-h264", ""}, "H.264"},        {{"video/x-bayer", "bggr"}, "Bayer BGGR"},
        {{"video/x-something", ""}, "something"},
    };
    for (const auto &[f, label] : formats)
        EXPECT_EQ(FormatDialog::formatLabel(f), QString::fromUtf8(label));
    // The rate is the first number over the second, with at most two decimals: 30000 / 1001 gives
    // 29.97 and 15 / 2 gives 7.5. A zero numerator has no rate to show and reads "any".
    const std::tuple<int, int, const char *> rates[] = {
        {30, 1, "30 fps"}, {30000, 1001, "29.97 fps"}, {15, 2, "7.5 fps"}, {0, 1, "any"},
    };
    for (const auto &[n, d, label] : rates)
        EXPECT_EQ(FormatDialog::rateLabel(n, d), QString::fromUtf8(label));
}

} // namespace
