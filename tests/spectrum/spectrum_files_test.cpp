/*
 * Writes spectra as CSV, JCAMP-DX and FITS, reads them back through readSpectrumFile and compares
 * axis, values, units and laser. A round trip alone would not notice a mistake shared by writer
 * and reader, so JCAMP-DX and FITS files also go through outside programs started with
 * std::system. The fixture gives each of its tests a temporary folder, and the helpers make the
 * spectra and the tolerances. Raman spectra follow the same path with a laser wavelength and an
 * axis even in shift. The last tests cover refused files and resampling, which needs no files.
 */
#include "spectrum/csv_spectrum.h"
#include "spectrum/fits_spectrum.h"
#include "spectrum/jcamp_spectrum.h"
#include "spectrum/raman_shift.h"
#include "spectrum/read_error.h"
#include "spectrum/spectrum_file.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>

using namespace dunel::spectrum;

namespace {

class SpectrumFiles : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string &name, const std::string &text)
    {
        const auto path = std::filesystem::path(dir_.path().toStdString()) / name;
        // Binary mode writes the bytes as given, with no translation of line ends. The unnamed
        // stream is closed at the end of the statement, so the file is complete when its path goes
        // to a reader.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path path(const std::string &name) const
    {
        return std::filesystem::path(dir_.path().toStdString()) / name;
    }

    QTemporaryDir dir_;
};

// Lines and a bump, with negative values too, on a uniform grid.
Spectrum lamp(double first, double last, double step)
{
    const auto grid = uniformGrid(first, last, step);
    std::vector<double> values;
    for (const double nm : grid)
        values.push_back(1000 * std::exp(-std::pow((nm - 546.1) / 1.5, 2)) + 40 * std::sin(nm / 17) - 3);
    return Spectrum(grid, values);
}

// Half of ##YFACTOR: how close integers times the factor come to the values.
double writtenPrecision(const std::string &jcamp)
{
    // Rounding to whole multiples of the factor is off by at most half of it: a factor of 0.5
    // gives 0.25. The 1e-12 covers rounding in the arithmetic. The 10 skips the label itself.
    // Without the label the result is 0, which demands equal values.
    const auto at = jcamp.find("##YFACTOR=");
    return at == std::string::npos ? 0 : std::stod(jcamp.substr(at + 10)) / 2 * (1 + 1e-12);
}

std::string readAll(const std::filesystem::path &path)
{
    // A missing file gives an empty string, so this can stand in a failure message without hiding
    // the failure itself.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lines on both sides of a 532.3 nm laser and its own line, on a grid even
// in Raman shift.
constexpr double laser = 532.3;
SpectrumFile ramanLamp()
{
    // 801 points from 520 to 600 nm: the laser line at 532.3, a Stokes line at 547.5 (a shift of
    // about 521 cm⁻¹) and a small sine. The regridding at the end keeps the count but makes the
    // steps even in shift, as jcampSpectrumText throws InvalidSpectrum for a Raman spectrum that
    // is even in nm.
    std::vector<double> nm, values;
    for (int i = 0; i <= 800; ++i) {
        nm.push_back(520 + 0.1 * i);
        values.push_back(1000 * std::exp(-std::pow((nm.back() - laser) / 0.4, 2))
                         + 80 * std::exp(-std::pow((nm.back() - 547.5) / 0.5, 2)) + 5 * std::sin(nm.back()));
    }
    return {onUniformShiftGrid(Spectrum(nm, values), laser), "counts", {{"device", "Raman box"}}, laser};
}

// The Raman shift without dunel's conversion: vacuum wavenumbers from air
// wavelengths through a constant index of air (1.000278 in the visible;
// its change over 520–600 nm moves a shift by less than 0.02 cm⁻¹).
double plainShift(double nm)
{
    // 520 nm gives about −444.2 cm⁻¹ and 600 nm about 2119.1, the two ends used below.
    return (1e7 / laser - 1e7 / nm) / 1.000278;
}

std::string fitsText(const std::filesystem::path &file, const char *key)
{
    // CFITSIO calls do nothing once status is above zero, so one test at the end covers both open
    // and read.
    fitsfile *raw = nullptr;
    int status = 0;
    fits_open_diskfile(&raw, file.string().c_str(), READONLY, &status);
    char value[FLEN_VALUE] = {};
    fits_read_key(raw, TSTRING, key, value, nullptr, &status);
    // Closing gets a status of its own, so that the read alone decides what is returned. In a
    // numeric check "(none)" makes std::stod throw, which fails the test.
    int closing = 0;
    fits_close_file(raw, &closing);
    return status == 0 ? value : "(none)";
}

} // namespace

TEST_F(SpectrumFiles, CsvRoundTripKeepsEveryDigitAndTheUnits)
{
    SpectrumFile file{lamp(380, 780, 0.37), "relative irradiance", {{"device", "Lamp\nbox"}, {"exposure", "1/30"}}};
    const std::string text = csvSpectrumText(file);
    // rfind from position 0 tests for a prefix. The line break in the device name has become a
    // space, since a raw one would push the rest out of its # line.
    EXPECT_EQ(text.rfind("# units: relative irradiance\n# device: Lamp box\n", 0), 0u);
    const auto back = readSpectrumFile(write("lamp.csv", text));
    EXPECT_EQ(back.spectrum, file.spectrum);
    EXPECT_EQ(back.units, "relative irradiance");
    ASSERT_EQ(back.metadata.size(), 2u);
    EXPECT_EQ(back.metadata[1], (std::pair<std::string, std::string>{"exposure", "1/30"}));
}

// The window's export: a column number, the wavelength and four values per
// point, some of them empty; its result column is the spectrum.
TEST_F(SpectrumFiles, CsvOfTheWindowsExportReadsItsResult)
{
    // The row at 401 nm has an empty result and is dropped, so two points remain. The result
    // column is taken although raw has a value in every row.
    const auto back = parseSpectrumText("# program: dunel 0.1.0\n# unit: counts\ncolumn,wavelength_nm,raw,dark,reference,result\n"
                                        "10,400.5,12,,,12\n11,401,13,,,\n12,401.5,14,,,14.5\n",
                                        "export.csv");
    EXPECT_EQ(back.spectrum, Spectrum({400.5, 401.5}, {12, 14.5}));
    EXPECT_THROW(parseSpectrumText("wavelength_nm,a,b\n400,1,2\n401,1,2\n", "two.csv"), SpectrumReadError);
    // Tabs work as well as commas.
    EXPECT_EQ(parseSpectrumText("wavelength_nm\tvalue\n400\t1\n401\t2\n", "tab.csv").spectrum.values(),
              (std::vector<double>{1, 2}));
}

TEST_F(SpectrumFiles, JcampRoundTripWithinTheWrittenPrecision)
{
    SpectrumFile file{lamp(380, 780, 0.5), "relative irradiance", {{"exposure s", "0.033"}}};
    const std::string text = jcampSpectrumText(file, {"a lamp", "dunel", "lab"});
    // Each label is matched with its line end, so ##NPOINTS=801 cannot match 8010. The count
    // follows from the grid: (780 − 380) / 0.5 + 1 = 801.
    for (const char *label : {"##JCAMP-DX=4.24\n", "##DATA TYPE=UV/VIS SPECTRUM\n", "##XUNITS=NANOMETERS\n",
                              "##YUNITS=RELATIVE IRRADIANCE\n", "##NPOINTS=801\n", "##XYDATA=(X++(Y..Y))\n",
                              "##$EXPOSURE S=0.033\n", "##FIRSTX=380\n", "##LASTX=780\n", "##DELTAX=0.5\n"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    // Measures the longest line without its line break; text after the last break would not be
    // counted. JCAMP-DX limits lines to 80 characters.
    std::size_t longest = 0, start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        longest = std::max(longest, end - start);
    EXPECT_LE(longest, 80u);
    const auto back = readSpectrumFile(write("lamp.jdx", text));
    ASSERT_EQ(back.spectrum.size(), file.spectrum.size());
    const double precision = writtenPrecision(text);
    for (std::size_t i = 0; i < back.spectrum.size(); ++i) {
        EXPECT_NEAR(back.spectrum.wavelengths()[i], file.spectrum.wavelengths()[i], 1e-9);
        EXPECT_NEAR(back.spectrum.values()[i], file.spectrum.values()[i], precision);
    }
    EXPECT_EQ(back.units, "RELATIVE IRRADIANCE");
    // One step has to serve the whole (X++(Y..Y)) table; 400, 401, 403 has steps of 1 and 2 and is
    // refused on writing.
    EXPECT_THROW(jcampSpectrumText({Spectrum({400, 401, 403}, {1, 2, 3}), "", {}}, {}), InvalidSpectrum);
}

// The same file through an independent reader, the jcampconverter package
// from the npm registry (tools/install-npm-packages puts it and, where the
// system's is older, Node 20 outside the tree).
TEST_F(SpectrumFiles, JcampReadByAnIndependentReader)
{
    const std::string install = std::string(DUNEL_SOURCE_DIR) + "/tools/install-npm-packages > '"
        + path("npm.txt").string() + "' 2> '" + path("npm.err").string() + "'";
    ASSERT_EQ(std::system(install.c_str()), 0) << readAll(path("npm.err"));
    std::string dir = readAll(path("npm.txt"));
    // Drops trailing line ends, which would otherwise become part of the path. With nothing but
    // line ends find_last_not_of gives npos, npos + 1 is 0 and the string is emptied.
    dir.erase(dir.find_last_not_of('\n') + 1);
    // The file found holds the node program on its first line and the readers path after it: from
    // "N\nR\n" come N and R. rfind cuts off the last line end.
    const std::string found = readAll(std::filesystem::path(dir) / "found");
    const std::string node = found.substr(0, found.find('\n'));
    const std::string readers = found.substr(found.find('\n') + 1, found.rfind('\n') - found.find('\n') - 1);

    SpectrumFile file{lamp(380, 780, 0.25), "relative irradiance", {{"exposure s", "0.033"}}};
    const std::string text = jcampSpectrumText(file, {"a lamp", "dunel", "lab"});
    const auto written = write("lamp.jdx", text);
    const std::string run = "'" + node + "' '" + std::string(DUNEL_SOURCE_DIR) + "/tests/spectrum/read_jcamp.mjs' '"
        + readers + "' '" + written.string() + "' > '" + path("read.json").string() + "' 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0) << readAll(path("read.json"));
    // Text that is no JSON gives an empty object here; the size checks below then stop the test
    // before an index is used.
    const QJsonObject read = QJsonDocument::fromJson(QByteArray::fromStdString(readAll(path("read.json")))).object();
    EXPECT_GE(read["node"].toString().section('.', 0, 0).toInt(), 20);
    EXPECT_EQ(read["dataType"].toString(), "UV/VIS SPECTRUM");
    EXPECT_EQ(read["xUnits"].toString(), "NANOMETERS");
    EXPECT_EQ(read["yUnits"].toString(), "RELATIVE IRRADIANCE");
    const QJsonArray x = read["x"].toArray(), y = read["y"].toArray();
    ASSERT_EQ(static_cast<std::size_t>(x.size()), file.spectrum.size());
    ASSERT_EQ(static_cast<std::size_t>(y.size()), file.spectrum.size());
    const double precision = writtenPrecision(text);
    for (std::size_t i = 0; i < file.spectrum.size(); ++i) {
        const auto at = static_cast<qsizetype>(i);
        EXPECT_NEAR(x[at].toDouble(), file.spectrum.wavelengths()[i], 1e-9) << i;
        EXPECT_NEAR(y[at].toDouble(), file.spectrum.values()[i], precision * 1.001) << i;
    }

    // A Raman spectrum: its x are the shifts, its laser a label.
    const SpectrumFile raman = ramanLamp();
    const std::string ramanText = jcampSpectrumText(raman, {"Raman", "dunel", ""});
    const std::string runRaman = "'" + node + "' '" + std::string(DUNEL_SOURCE_DIR) + "/tests/spectrum/read_jcamp.mjs' '"
        + readers + "' '" + write("raman.jdx", ramanText).string() + "' > '" + path("raman.json").string() + "' 2>&1";
    ASSERT_EQ(std::system(runRaman.c_str()), 0) << readAll(path("raman.json"));
    const QJsonObject ramanRead = QJsonDocument::fromJson(QByteArray::fromStdString(readAll(path("raman.json")))).object();
    EXPECT_EQ(ramanRead["dataType"].toString(), "RAMAN SPECTRUM");
    EXPECT_EQ(ramanRead["xUnits"].toString(), "1/CM");
    EXPECT_EQ(ramanRead["meta"].toObject()["LASER WAVELENGTH"].toVariant().toString(), "532.3")
        << QJsonDocument(ramanRead["meta"].toObject()).toJson().toStdString();
    const QJsonArray shifts = ramanRead["x"].toArray(), ramanY = ramanRead["y"].toArray();
    ASSERT_EQ(static_cast<std::size_t>(shifts.size()), raman.spectrum.size());
    const double ramanPrecision = writtenPrecision(ramanText);
    // Steps of 40 over 801 points take 21 of them, both ends included. The 0.05 cm⁻¹ leaves room
    // for plainShift's constant index, while the values keep their tight tolerance.
    for (std::size_t i = 0; i < raman.spectrum.size(); i += 40) {
        const auto at = static_cast<qsizetype>(i);
        EXPECT_NEAR(shifts[at].toDouble(), plainShift(raman.spectrum.wavelengths()[i]), 0.05) << i;
        EXPECT_NEAR(ramanY[at].toDouble(), raman.spectrum.values()[i], ramanPrecision * 1.001) << i;
    }
}

// Compressed data as other programs write it: SQZ, DIF with its Y check on
// the next line, DUP, and a wavenumber axis turned into rising nm.
TEST_F(SpectrumFiles, JcampCompressedFormsAndOtherAxes)
{
    // A0 is 10, then K and L add 2 and 3 (12, 15), % adds 0, T makes that step count twice, and N
    // adds 5 to reach 20. On the next line B0 repeats 20 as the check and yields no point; J adds
    // 1. Times the factor 0.5 that is 5, 6, 7.5, 7.5, 7.5, 10, 10.5: seven points, as ##NPOINTS
    // says.
    const auto dif = parseJcampSpectrum("##TITLE=t\n##JCAMP-DX=4.24\n##XUNITS=NANOMETERS\n##YFACTOR=0.5\n"
                                        "##FIRSTX=400\n##LASTX=406\n##NPOINTS=7\n##XYDATA=(X++(Y..Y))\n"
                                        "400A0KL%TN $$ a comment\n405B0J\n##END=\n",
                                        "dif.jdx");
    EXPECT_EQ(dif.spectrum.values(), (std::vector<double>{5, 6, 7.5, 7.5, 7.5, 10, 10.5}));
    EXPECT_EQ(dif.spectrum.wavelengths().back(), 406);

    // A sign starts a new number just as a comma does, so the line holds 15, −2 and 4. At 20000,
    // 22500 and 25000 cm⁻¹ these lie at 500, 444.4 and 400 nm by plain 1e7 / x, and both vectors
    // are turned round because wavelengths must rise.
    const auto affn = parseJcampSpectrum("##TITLE=t\n##JCAMP-DX=5.01\n##XUNITS=1/CM\n##FIRSTX=20000\n"
                                         "##LASTX=25000\n##NPOINTS=3\n##XYDATA=(X++(Y..Y))\n20000 1.5E1-2,4\n##END=\n",
                                         "wavenumber.jdx");
    EXPECT_EQ(affn.spectrum.wavelengths(), (std::vector<double>{400, 1e7 / 22500, 500}));
    EXPECT_EQ(affn.spectrum.values(), (std::vector<double>{4, -2, 15}));

    // Here each x stands in the text, so no ##NPOINTS or ##FIRSTX is given. A semicolon or a line
    // end parts the pairs, and micrometres become nm by a factor of 1000.
    const auto pairs = parseJcampSpectrum("##TITLE=t\n##XUNITS=MICROMETERS\n##XYPOINTS=(XY..XY)\n"
                                          "0.4, 1; 0.5, 2\n0.6,3\n##END=\n",
                                          "pairs.jdx");
    EXPECT_EQ(pairs.spectrum, Spectrum({400, 500, 600}, {1, 2, 3}));
}

TEST_F(SpectrumFiles, FitsRoundTripCheckedByFitsverify)
{
    SpectrumFile file{lamp(380, 780, 0.5), "relative irradiance", {{"device", "Lamp box"}}};
    const auto target = path("lamp.fits");
    writeFitsSpectrum(target, file, {"Hg lamp", "2026-12-21T12:00:00", 0.033});
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".partial"));
    const auto back = readSpectrumFile(target);
    ASSERT_EQ(back.spectrum.size(), file.spectrum.size());
    for (std::size_t i = 0; i < back.spectrum.size(); ++i) {
        EXPECT_NEAR(back.spectrum.wavelengths()[i], file.spectrum.wavelengths()[i], 1e-9);
        EXPECT_EQ(back.spectrum.values()[i], file.spectrum.values()[i]); // doubles, written as doubles
    }
    EXPECT_EQ(back.units, "relative irradiance");
    // These come from the writer's third argument; the spectrum's own device entry does not come
    // back as metadata.
    const std::vector<std::pair<std::string, std::string>> header{
        {"OBJECT", "Hg lamp"}, {"DATE-OBS", "2026-12-21T12:00:00"}, {"EXPTIME", "0.033"}};
    EXPECT_EQ(back.metadata, header);

    // Debian's FITS checker: no errors, no warnings.
    const std::string command = "fitsverify '" + target.string() + "' > '" + path("verify.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream report(path("verify.txt"));
    const std::string said((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Verification found 0 warning(s) and 0 error(s)."), std::string::npos) << said;
}

// A Raman spectrum in each format: its axis in cm⁻¹ as the shift (Stokes
// positive), the laser named, and read back as the same shift with its
// laser, not as an absolute wavenumber.
TEST_F(SpectrumFiles, RamanSpectraReadBackAsShiftWithTheirLaser)
{
    const SpectrumFile file = ramanLamp();
    const std::vector<double> shifts = ramanShifts(laser, file.spectrum.wavelengths());

    const std::string jcamp = jcampSpectrumText(file, {"Raman", "dunel", ""});
    for (const char *label : {"##DATA TYPE=RAMAN SPECTRUM\n", "##XUNITS=1/CM\n", "##$LASER WAVELENGTH=532.3\n",
                              "##$DEVICE=Raman box\n", "##NPOINTS=801\n"})
        EXPECT_NE(jcamp.find(label), std::string::npos) << label;
    // Both positions are asserted before use: npos + 9 would wrap round to 8 and read from the
    // wrong place. The 9 and 8 below are the lengths of the labels.
    const auto firstX = jcamp.find("##FIRSTX="), lastX = jcamp.find("##LASTX=");
    ASSERT_NE(firstX, std::string::npos);
    ASSERT_NE(lastX, std::string::npos);
    EXPECT_NEAR(std::stod(jcamp.substr(firstX + 9)), plainShift(520), 0.05) << "anti-Stokes first, negative";
    EXPECT_NEAR(std::stod(jcamp.substr(lastX + 8)), plainShift(600), 0.05);

    writeFitsSpectrum(path("raman.fits"), file, {"Raman box", "2026-12-21T12:00:00", std::nullopt});
    // The file describes one axis twice: the main description is vacuum wavenumber, the alternate
    // A the Raman shift. At 520 nm these are about 19225.4 and −444.2 cm⁻¹.
    EXPECT_EQ(fitsText(path("raman.fits"), "CTYPE1"), "WAVN");
    EXPECT_EQ(fitsText(path("raman.fits"), "CUNIT1"), "cm-1");
    EXPECT_EQ(fitsText(path("raman.fits"), "CTYPE1A"), "RAMAN");
    EXPECT_NEAR(std::stod(fitsText(path("raman.fits"), "CRVAL1A")), plainShift(520), 0.05);
    EXPECT_NEAR(std::stod(fitsText(path("raman.fits"), "CRVAL1")), 1e7 / 1.000278 / 520, 0.05)
        << "the vacuum wavenumber of the first pixel";
    const std::string verify = "fitsverify '" + path("raman.fits").string() + "' > '" + path("verify.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0) << readAll(path("verify.txt"));
    EXPECT_NE(readAll(path("verify.txt")).find("0 warning(s) and 0 error(s)"), std::string::npos) << readAll(path("verify.txt"));

    // WCSLIB's own reading of the axes (Debian's wcslib-tools): the first
    // and last pixel's vacuum wavenumber (in m⁻¹) and, on the alternate
    // description, their Raman shift.
    const auto worlds = [&](const char *alternate) {
        // Asks for pixels 1 and 801, as FITS counts from 1. Each call overwrites wcs.txt, so a
        // failed size check below prints the output of the last call.
        const std::string run = "printf '1\\n801\\n' | wcsware " + std::string(alternate) + " -x '"
            + path("raman.fits").string() + "' > '" + path("wcs.txt").string() + "' 2>&1";
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this lambda has to return one.
        EXPECT_EQ(std::system(run.c_str()), 0) << readAll(path("wcs.txt"));
        std::vector<double> found;
        const std::string said = readAll(path("wcs.txt"));
        for (std::size_t at = 0; (at = said.find("World:", at)) != std::string::npos; at += 6)
            found.push_back(std::stod(said.substr(at + 6)));
        return found;
    };
    const auto wavenumbers = worlds(""), ramanWorlds = worlds("-aA");
    ASSERT_EQ(wavenumbers.size(), 2u) << readAll(path("wcs.txt"));
    ASSERT_EQ(ramanWorlds.size(), 2u) << readAll(path("wcs.txt"));
    // In m⁻¹ the numbers are a hundred times those in cm⁻¹, so 5 here is as strict as the 0.05 of
    // the CRVAL1 check. The Raman axis is compared in cm⁻¹.
    EXPECT_NEAR(wavenumbers[0], 1e9 / 1.000278 / 520, 5);
    EXPECT_NEAR(wavenumbers[1], 1e9 / 1.000278 / 600, 5);
    EXPECT_NEAR(ramanWorlds[0], plainShift(520), 0.05);
    EXPECT_NEAR(ramanWorlds[1], plainShift(600), 0.05);

    const std::string csv = csvSpectrumText(file);
    EXPECT_NE(csv.find("# laser_nm: 532.3 in air\n"), std::string::npos) << csv.substr(0, 200);
    EXPECT_NE(csv.find("wavelength_nm,raman_shift_cm-1,value\n"), std::string::npos);

    // The list reads raman.fits, so it has to come after writeFitsSpectrum. A precision of 0 asks
    // for equal values: CSV and FITS keep each double, while JCAMP-DX rounds to its factor.
    struct Read {
        const char *format;
        SpectrumFile back;
        double valuePrecision;
        double nmPrecision; // JCAMP-DX's FIRSTX and LASTX have ten digits
    } reads[] = {
        {"JCAMP-DX", readSpectrumFile(write("raman.jdx", jcamp)), writtenPrecision(jcamp), 1e-8},
        {"FITS", readSpectrumFile(path("raman.fits")), 0, 1e-9},
        {"CSV", readSpectrumFile(write("raman.csv", csv)), 0, 1e-9},
    };
    for (const auto &[format, back, precision, nmPrecision] : reads) {
        ASSERT_TRUE(back.laserNm) << format;
        EXPECT_EQ(*back.laserNm, laser) << format;
        ASSERT_EQ(back.spectrum.size(), file.spectrum.size()) << format;
        const auto backShifts = ramanShifts(*back.laserNm, back.spectrum.wavelengths());
        for (std::size_t i = 0; i < shifts.size(); ++i) {
            // 1e-8 nm at 520 nm is a shift of 1e7 / 520² · 1e-8, about 4e-7 cm⁻¹, so 1e-6 suits
            // even the coarsest of the three axes.
            EXPECT_NEAR(backShifts[i], shifts[i], 1e-6) << format << " " << i;
            EXPECT_NEAR(back.spectrum.wavelengths()[i], file.spectrum.wavelengths()[i], nmPrecision) << format << " " << i;
            EXPECT_NEAR(back.spectrum.values()[i], file.spectrum.values()[i], precision) << format << " " << i;
        }
        for (const auto &[key, value] : back.metadata)
            EXPECT_EQ(key.find("LASER"), std::string::npos) << format << ": the laser is read as the laser, not kept twice";
    }
    EXPECT_THROW(jcampSpectrumText(SpectrumFile(lamp(520, 600, 0.1), "", {}, laser), {}), InvalidSpectrum)
        << "a grid even in nm is not even in shift";
}

// A file that cannot be read names itself and, for the text formats, the
// line; nothing is half read.
TEST_F(SpectrumFiles, BadFilesAreRefusedWithFileAndLine)
{
    // A two-dimensional FITS image.
    const auto image = path("image.fits");
    {
        fitsfile *raw = nullptr;
        int status = 0;
        // A leading ! tells CFITSIO to overwrite a file of that name. One status passes through
        // all the calls and is checked once, after closing.
        const std::string name = "!" + image.string();
        fits_create_file(&raw, name.c_str(), &status);
        long axes[2] = {4, 3};
        fits_create_img(raw, FLOAT_IMG, 2, axes, &status);
        std::vector<float> pixels(12, 1.0f);
        fits_write_img(raw, TFLOAT, 1, 12, pixels.data(), &status);
        fits_close_file(raw, &status);
        ASSERT_EQ(status, 0);
    }
    const std::string jcampHead = "##TITLE=t\n##JCAMP-DX=4.24\n##FIRSTX=400\n##LASTX=402\n##NPOINTS=3\n"
                                  "##XYDATA=(X++(Y..Y))\n";
    // The line is 0 where a fault belongs to no single line: the FITS image, and the CGATS file
    // with two sets where one spectrum is wanted. For image.fits the text stays empty, as that
    // file has been written above.
    struct Case {
        const char *what;
        std::string name, text;
        std::size_t line;
        const char *reason;
    } cases[] = {
        {"empty", "empty.csv", "", 1, "no header"},
        {"text", "text.csv", "This is a letter,\nnot a spectrum.\n", 1, "no wavelength_nm column"},
        {"not numbers", "words.csv", "wavelength_nm,value\n400,1\n401,one\n", 3, "value is not a number: \"one\""},
        {"one point", "one.csv", "wavelength_nm,value\n400,1\n", 2, "at least two points"},
        {"decreasing", "down.csv", "wavelength_nm,value\n400,1\n402,1\n401,1\n", 4, "401 nm does not follow"},
        {"repeated", "twice.csv", "wavelength_nm,value\n400,1\n400,2\n", 3, "does not follow"},
        {"short row", "short.csv", "wavelength_nm,value\n400\n", 2, "1 cells where the header has 2"},
        {"not 1-D FITS", "image.fits", "", 0, "2 axes"},
        {"JCAMP without ##END=", "cut.jdx", jcampHead + "400 1 2 3\n", 7, "no ##END="},
        {"JCAMP count wrong", "count.jdx", jcampHead + "400 1 2\n##END=\n", 5, "##NPOINTS says 3"},
        {"JCAMP not numbers", "words.jdx", jcampHead + "400 1 two 3\n##END=\n", 7, "not a number"},
        {"JCAMP not JCAMP", "label.jdx", "##NOTITLE=x\n##END=\n", 1, "not ##TITLE"},
        {"JCAMP Raman without its laser", "raman.jdx",
         "##TITLE=t\n##DATA TYPE=RAMAN SPECTRUM\n##XUNITS=1/CM\n" + jcampHead.substr(10) + "100 1 2 3\n##END=\n", 3,
         "without ##$LASER WAVELENGTH"},
        {"JCAMP Raman laser not a wavelength", "green.jdx",
         "##TITLE=t\n##DATA TYPE=RAMAN SPECTRUM\n##$LASER WAVELENGTH=green\n##XUNITS=1/CM\n" + jcampHead.substr(10)
             + "100 1 2 3\n##END=\n",
         3, "is not a laser's wavelength"},
        {"CGATS of many sets", "tcs.sp", "SPECT\nSPECTRAL_START_NM 400\nSPECTRAL_END_NM 410\nSPECTRAL_BANDS 2\n"
                                         "BEGIN_DATA_FORMAT\nSPEC_400 SPEC_410\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2\n3 4\n"
                                         "END_DATA\n", 0, "holds 2 spectra"},
    };
    for (const auto &c : cases) {
        const auto file = c.name == "image.fits" ? image : write(c.name, c.text);
        try {
            readSpectrumFile(file);
            ADD_FAILURE() << c.what << ": read";
        } catch (const SpectrumReadError &e) {
            EXPECT_EQ(e.file(), file.string()) << c.what;
            EXPECT_EQ(e.line(), c.line) << c.what << ": " << e.what();
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
    }
    EXPECT_THROW(readSpectrumFile(path("missing.csv")), SpectrumReadError);
}

// A known function on an uneven axis, brought to 1 nm: the error of linear
// interpolation, h²/8·max|f''|, and nothing outside the range.
TEST(Resampling, OneNanometreGridOfAKnownFunction)
{
    // The step grows with i: from one point to the next it is 0.35 + 1e-5 · (2i + 1), and the last
    // point is near 814.33 nm.
    std::vector<double> nm, values;
    for (int i = 0; i < 1200; ++i) {
        nm.push_back(380.3 + 0.35 * i + 1e-5 * i * i);
        values.push_back(std::sin(nm.back() / 20));
    }
    const Spectrum s = resampledToStep(Spectrum(nm, values), 1);
    // The grid takes multiples of the step inside the data: the first whole nm above 380.3 is 381,
    // and the last one is 814.
    EXPECT_EQ(s.firstNm(), 381);
    EXPECT_EQ(s.lastNm(), std::floor(nm.back()));
    EXPECT_TRUE(isUniform(s));
    // 0.374 nm is just above the widest step, 0.37397. With |f''| at most 1/400 the bound is
    // 0.374² / 8 / 400, about 4.4e-5, and the 1.01 leaves a margin for rounding.
    const double h = 0.35 + 2e-5 * 1200;
    for (std::size_t i = 0; i < s.size(); ++i)
        EXPECT_NEAR(s.values()[i], std::sin(s.wavelengths()[i] / 20), h * h / 8 / 400 * 1.01) << s.wavelengths()[i];
}
