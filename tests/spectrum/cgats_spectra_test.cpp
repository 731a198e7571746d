/*
 * Checks the CIE tables loaded by name and the parser for CGATS spectral text, which mostly gets
 * its input as strings. parseCgatsSpectra takes a text and a file name and gives back one named
 * Spectrum for each set. When it refuses a text, a SpectrumReadError carries that file name, a
 * line counted from 1 and a reason; the last test pins these three for a table of broken inputs.
 */
#include "spectrum/cgats_spectra.h"
#include "spectrum/colord_data.h"
#include "spectrum/read_error.h"

#include <gtest/gtest.h>

#include <string>

using namespace dunel::spectrum;

// The axis comes from the keywords, the values from the SPEC_ fields; the
// checks are facts of the CIE tables (normalisations, sample count), not the
// files' bytes.
TEST(ColordData, TheCieTablesReadOnTheirOwnAxes)
{
    // 107 points are steps of 5 nm: (830 − 300) / 5 + 1. The illuminant comes back scaled so that
    // the table's 100 at 560 nm reads as 1.
    const Spectrum d65 = colordIlluminant("D65");
    EXPECT_EQ(d65.size(), 107u);
    EXPECT_DOUBLE_EQ(d65.firstNm(), 300);
    EXPECT_DOUBLE_EQ(d65.lastNm(), 830);
    EXPECT_DOUBLE_EQ(d65.valueAt(560), 1.0); // D65 is normalised to 100 at 560 nm

    const Spectrum a = colordIlluminant("A");
    EXPECT_EQ(a.size(), 531u); // 1 nm steps
    EXPECT_NEAR(a.valueAt(560), 1.0, 1e-6);

    const auto &observer = cie1931Observer();
    EXPECT_DOUBLE_EQ(observer.y.valueAt(555), 1.0); // ȳ peaks at 1 at 555 nm
    EXPECT_DOUBLE_EQ(observer.z.valueAt(700), 0.0);
    EXPECT_EQ(cie1964Observer().x.size(), observer.x.size());

    const auto &samples = cieTestColourSamples();
    // Stops here on a wrong count, since front() and back() of an empty vector are undefined.
    ASSERT_EQ(samples.size(), 15u);
    EXPECT_EQ(samples.front().name, "TCS01");
    EXPECT_EQ(samples.back().name, "TCS15");
    // Unlike the illuminants, these keep the scale of 100 at 560 nm. S1 is 0 there, so its weight
    // in a daylight mix does not move the value at 560 nm.
    EXPECT_DOUBLE_EQ(cieDaylightComponents().s0.valueAt(560), 100.0);
    EXPECT_DOUBLE_EQ(cieDaylightComponents().s1.valueAt(560), 0.0);

    // A name that climbs into another folder has to fail just as an unknown one does.
    EXPECT_THROW(colordIlluminant("../cmf/CIE1931-2deg-XYZ"), SpectrumReadError);
    EXPECT_THROW(colordIlluminant("NOSUCH"), SpectrumReadError);
}

TEST(CgatsSpectra, ReadsSetsNamedByIdOrDisplay)
{
    // Mixes separators on purpose: a tab after a keyword, a CRLF line end, a quoted id and a
    // second set that runs over two lines. The axis is 400 + i · (500 − 400) / (3 − 1), so 400,
    // 450 and 500.
    const std::string text = "CGATS.17\n"
                             "# a comment\n"
                             "DISPLAY \"two lamps\"\n"
                             "SPECTRAL_START_NM 400\nSPECTRAL_END_NM\t500\nSPECTRAL_BANDS 3\n"
                             "NUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID SPEC_400 SPEC_450 SPEC_500\n"
                             "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n"
                             "one 1 2 3\r\n\"two\" 4 5\n6\nEND_DATA\n";
    const auto sets = parseCgatsSpectra(text, "lamps.sp");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, "one");
    EXPECT_EQ(sets[0].spectrum, Spectrum({400, 450, 500}, {1, 2, 3}));
    EXPECT_EQ(sets[1].name, "two");
    EXPECT_EQ(sets[1].spectrum.values(), (std::vector<double>{4, 5, 6}));

    // Without a SAMPLE_ID field the set takes its name from DISPLAY; in the text above the ids win
    // over DISPLAY "two lamps".
    const auto single = parseCgatsSpectra("SPECT\nDISPLAY \"lamp\"\nSPECTRAL_START_NM 400\nSPECTRAL_END_NM 410\n"
                                          "SPECTRAL_BANDS 2\nBEGIN_DATA_FORMAT\nSPEC_400 SPEC_410\nEND_DATA_FORMAT\n"
                                          "BEGIN_DATA\n1 2\nEND_DATA\n",
                                          "lamp.sp");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].name, "lamp");

    // Sections are words between their begin and end words, lines or not.
    const auto oneLine = parseCgatsSpectra("SPECT\nSPECTRAL_START_NM 400\nSPECTRAL_END_NM 410\nSPECTRAL_BANDS 2\n"
                                           "BEGIN_DATA_FORMAT SPEC_400 SPEC_410 END_DATA_FORMAT\n"
                                           "BEGIN_DATA 1 2 END_DATA\n",
                                           "lamp.sp");
    ASSERT_EQ(oneLine.size(), 1u);
    EXPECT_EQ(oneLine[0].spectrum, Spectrum({400, 410}, {1, 2}));
}

TEST(CgatsSpectra, BadFilesNameTheLineAtFault)
{
    const std::string head = "SPECT\nSPECTRAL_START_NM 400\nSPECTRAL_END_NM 410\nSPECTRAL_BANDS 2\n"; // lines 1-4
    const std::string format = "BEGIN_DATA_FORMAT\nSPEC_400 SPEC_410\nEND_DATA_FORMAT\n";                // lines 5-7
    struct Case {
        const char *what;
        std::string text;
        std::size_t line;
        const char *reason;
    } cases[] = {
        {"empty", "", 1, "empty"},
        {"only comments", "# nothing\n\n", 1, "empty"},
        {"numbers, not CGATS", "400,1\n410,2\n", 1, "not a CGATS file"},
        {"no format", head, 4, "no BEGIN_DATA_FORMAT"},
        {"format not closed", head + "BEGIN_DATA_FORMAT\nSPEC_400\n", 5, "without END_DATA_FORMAT"},
        {"no data", head + format, 7, "no BEGIN_DATA"},
        {"data not closed", head + format + "BEGIN_DATA\n1 2\n", 8, "without END_DATA"},
        {"empty data", head + format + "BEGIN_DATA\nEND_DATA\n", 8, "no data"},
        {"not a number", head + format + "BEGIN_DATA\n1\nx2\nEND_DATA\n", 10, "SPEC_410 is not a number: \"x2\""},
        {"a set cut short", head + format + "BEGIN_DATA\n1 2\n3\nEND_DATA\n", 10, "whole sets"},
        {"bands disagree", "SPECT\nSPECTRAL_START_NM 400\nSPECTRAL_END_NM 410\nSPECTRAL_BANDS 3\n" + format
                               + "BEGIN_DATA\n1 2\nEND_DATA\n", 6, "2 SPEC_ fields but SPECTRAL_BANDS says 3"},
        {"one band", "SPECT\nSPECTRAL_START_NM 400\nSPECTRAL_END_NM 410\nSPECTRAL_BANDS 1\n"
                         "BEGIN_DATA_FORMAT\nSPEC_400\nEND_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n", 4, "fewer than two"},
        {"decreasing axis", "SPECT\nSPECTRAL_START_NM 410\nSPECTRAL_END_NM 400\nSPECTRAL_BANDS 2\n" + format
                                + "BEGIN_DATA\n1 2\nEND_DATA\n", 3, "not above SPECTRAL_START_NM"},
        {"no start", "SPECT\nSPECTRAL_END_NM 410\nSPECTRAL_BANDS 2\n" + format + "BEGIN_DATA\n1 2\nEND_DATA\n", 7,
         "no SPECTRAL_START_NM"},
        {"start not a number", "SPECT\nSPECTRAL_START_NM 4OO\nSPECTRAL_END_NM 410\nSPECTRAL_BANDS 2\n" + format
                                   + "BEGIN_DATA\n1 2\nEND_DATA\n", 2, "not a number: \"4OO\""},
        {"infinite value", head + format + "BEGIN_DATA\n1 inf\nEND_DATA\n", 9, "not a number"},
        {"quote not closed", "SPECT\nDISPLAY \"lamp\n", 2, "not closed"},
        {"sets miscounted", head + "NUMBER_OF_SETS 2\n" + format + "BEGIN_DATA\n1 2\nEND_DATA\n", 5,
         "NUMBER_OF_SETS says 2"},
    };
    for (const auto &c : cases) {
        try {
            // A return means that a bad text was accepted. An exception of another type is not
            // caught here, so it fails the whole test and the later cases do not run.
            parseCgatsSpectra(c.text, "bad.sp");
            ADD_FAILURE() << c.what << ": read";
        } catch (const SpectrumReadError &e) {
            EXPECT_EQ(e.file(), "bad.sp") << c.what;
            EXPECT_EQ(e.line(), c.line) << c.what << ": " << e.what();
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.what << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.what;
        }
    }
    EXPECT_THROW(readCgatsSpectra("/nonexistent/lamp.sp"), SpectrumReadError);
}
