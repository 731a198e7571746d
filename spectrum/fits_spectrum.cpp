/*
 * Reads and writes one-dimensional spectra as FITS images, calling cfitsio through the object that
 * cfitsio() returns. Reader opens a file, checks the shape of its image, builds the wavelengths
 * from the linear axis in the header and hands back air nanometres in rising order.
 * writeFitsSpectrum goes the other way: it checks the grid, writes the axis for a plain or a Raman
 * spectrum into a partial file, and renames that into place. needCfitsio comes before the first
 * library call on both paths, so that a library that cannot be loaded is reported under the file's
 * name.
 */
#include "spectrum/fits_spectrum.h"

#include "spectrum/cfitsio_library.h"
#include "spectrum/raman_shift.h"
#include "spectrum/read_error.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace dunel::spectrum {

namespace {

constexpr double angstromsPerNm = 10;
// Checked before the pixel buffer is allocated; at this length the buffer takes 80 MB.
constexpr long mostPoints = 10'000'000;

// Closes with a status of its own, as a deleter has nowhere to report an error. unique_ptr does
// not call it for a null handle, so a failed open needs no special case.
struct FitsCloser {
    void operator()(fitsfile *file) const
    {
        int status = 0;
        cfitsio().closeFile(file, &status);
    }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

// cfitsio keeps a stack of messages beside the status; clearing it here keeps this failure's
// messages from turning up with a later one.
std::string cfitsioMessage(int status)
{
    char text[FLEN_STATUS] = {};
    cfitsio().statusText(status, text);
    cfitsio().clearMessages();
    return text;
}

// The library is opened on first use; that it is missing is this file's
// failure like any other.
void needCfitsio(const std::string &name)
{
    try {
        cfitsio();
    } catch (const std::runtime_error &missing) {
        throw SpectrumReadError(name, 0, missing.what());
    }
}

// Header values are printable ASCII.
std::string ascii(const std::string &text)
{
    std::string out;
    for (const char c : text)
        out += (c >= 32 && c <= 126) ? c : '?';
    return out;
}

// Holds one file open from construction to destruction. The helpers query the header of the open
// image and throw with name_, so read() can use their results without checking again.
class Reader {
public:
    explicit Reader(const std::filesystem::path &path) : name_(path.string())
    {
        needCfitsio(name_);
        fitsfile *raw = nullptr;
        int status = 0;
        cfitsio().openDiskFile(&raw, name_.c_str(), READONLY, &status);
        // The handle gets its owner before the status is checked. If check throws, the destructor
        // of Reader does not run, but that of file_ does and closes whatever was opened.
        file_.reset(raw);
        check(status, "cannot be opened as FITS");
    }

    // The shape of the image is settled first, then the pixels are read, then the axis and the
    // other keywords, and last the pixels are turned into points.
    SpectrumFile read()
    {
        int status = 0;
        int axes = 0;
        cfitsio().imageAxes(file_.get(), &axes, &status);
        check(status, "has no image");
        if (axes != 1)
            fail("holds an image of " + std::to_string(axes) + " axes, not a one-dimensional spectrum");
        long length = 0;
        cfitsio().imageSize(file_.get(), 1, &length, &status);
        check(status, "has no image size");
        if (length < 2 || length > mostPoints)
            fail("holds " + std::to_string(length) + " points, not a spectrum");
        std::vector<double> pixels(static_cast<std::size_t>(length));
        long first = 1;
        int anyBlank = 0;
        // cfitsio puts this value in place of undefined pixels, so blanks of integer and of
        // floating-point images meet in the one isnan test below.
        double blank = std::nan("");
        cfitsio().readPixels(file_.get(), TDOUBLE, &first, length, &blank, pixels.data(), &anyBlank, &status);
        check(status, "cannot be read");

        const double crval = key("CRVAL1");
        // CD1_1 is the step in the matrix form of the WCS keywords. NaN stands for neither keyword
        // being there; it cannot come from the file, because optionalKey refuses values that are
        // not finite.
        const double cdelt = optionalKey("CDELT1").value_or(optionalKey("CD1_1").value_or(std::nan("")));
        if (!std::isfinite(cdelt))
            fail("has no CDELT1, so its wavelengths are not known");
        // Without CRPIX1 the reference is pixel 1, so CRVAL1 belongs to the first pixel.
        const double crpix = optionalKey("CRPIX1").value_or(1);
        // Tests how CTYPE1 begins; with any other beginning, or no CTYPE1 at all, the axis is read
        // as wavelength.
        const bool wavenumbers = text("CTYPE1").rfind("WAVN", 0) == 0;
        // Just the factor that fits the axis is worked out, because the other function would throw
        // on the unit: "cm-1" is no wavelength unit.
        const double toNm = wavenumbers ? 0 : unitToNm();
        const double perCm = wavenumbers ? unitToPerCm() : 0;

        SpectrumFile spectrum;
        spectrum.units = text("BUNIT");
        // The laser is kept beside the axis and takes no part in the conversion below.
        if (const auto laser = optionalKey("LASERNM")) {
            if (!isLaserWavelength(*laser))
                fail("LASERNM = " + std::to_string(*laser) + " is not a laser's wavelength in nm");
            spectrum.laserNm = laser;
        }
        // text() gives an empty string for a keyword that is missing, and such a one leaves no
        // metadata entry.
        for (const char *name : {"OBJECT", "DATE-OBS", "EXPTIME"}) {
            if (const std::string value = text(name); !value.empty())
                spectrum.metadata.emplace_back(name, value);
        }
        std::vector<double> nm, values;
        for (long i = 0; i < length; ++i) {
            const double value = pixels[static_cast<std::size_t>(i)];
            // x is computed from the pixel's index, so leaving a blank out makes a gap and does
            // not shift the points after it.
            if (std::isnan(value))
                continue;
            // FITS counts pixels from 1, hence i + 1. With CRVAL1 = 4000, CDELT1 = 2 and CRPIX1 =
            // 1, i = 1 gives 4002 Angstrom, which toNm makes 400.2 nm.
            const double x = crval + (static_cast<double>(i + 1) - crpix) * cdelt;
            // Zero would divide by zero below. For a good value, 2000000 m-1 times a perCm of 0.01
            // is 20000 cm-1, and 1e7 / 20000 is 500 nm in vacuum before vacuumToAir.
            if (wavenumbers && !(x > 0))
                fail("a wavenumber that is not positive at pixel " + std::to_string(i + 1));
            // WCS's wavenumbers are in vacuum; dunel's wavelengths in air.
            nm.push_back(wavenumbers ? vacuumToAir(1e7 / (x * perCm)) : x * toNm);
            values.push_back(value);
        }
        // A wavenumber axis that rises falls in wavelength, and CDELT1 may be negative. The axis
        // is linear, so its two ends tell the direction; both arrays turn together to keep the
        // pairs.
        if (nm.size() >= 2 && nm.front() > nm.back()) {
            std::reverse(nm.begin(), nm.end());
            std::reverse(values.begin(), values.end());
        }
        try {
            spectrum.spectrum = Spectrum(std::move(nm), std::move(values));
        } catch (const InvalidSpectrum &invalid) {
            fail(invalid.what());
        }
        return spectrum;
    }

private:
    [[noreturn]] void fail(const std::string &reason) const { throw SpectrumReadError(name_, 0, reason); }

    void check(int status, const std::string &what) const
    {
        if (status != 0)
            fail(what + " (" + cfitsioMessage(status) + ")");
    }

    std::optional<double> optionalKey(const char *name) const
    {
        double value = 0;
        int status = 0;
        cfitsio().readKey(file_.get(), TDOUBLE, name, &value, nullptr, &status);
        // A missing keyword is an ordinary answer here, but cfitsio has still put a message on its
        // stack, which must go. A keyword that is there and does not read as a number fails the
        // file instead.
        if (status == KEY_NO_EXIST) {
            cfitsio().clearMessages();
            return std::nullopt;
        }
        check(status, std::string(name) + " is not a number");
        if (!std::isfinite(value))
            fail(std::string(name) + " is not a finite number");
        return value;
    }

    double key(const char *name) const
    {
        const auto value = optionalKey(name);
        if (!value)
            fail(std::string("has no ") + name + ", so its wavelengths are not known");
        return *value;
    }

    // A missing keyword and one that cannot be read both give "". The unit functions below take
    // that as no unit given and use their default.
    std::string text(const char *name) const
    {
        char value[FLEN_VALUE] = {};
        int status = 0;
        cfitsio().readKey(file_.get(), TSTRING, name, value, nullptr, &status);
        cfitsio().clearMessages();
        return status == 0 ? std::string(value) : std::string();
    }

    // The factor from CUNIT1 to nm: 5000 Angstrom times 1 / 10 is 500. The comparison is in lower
    // case, so "Angstrom" and "ANGSTROM" are one unit.
    double unitToNm() const
    {
        std::string unit = text("CUNIT1");
        std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
        if (unit.empty() || unit == "angstrom" || unit == "angstroms" || unit == "a")
            return 1 / angstromsPerNm;
        if (unit == "nm")
            return 1;
        if (unit == "um")
            return 1e3;
        if (unit == "m")
            return 1e9;
        fail("CUNIT1 = '" + unit + "' is not a wavelength unit dunel reads");
    }

    // The factor from CUNIT1 to cm-1. No unit means m-1, and 100 m-1 are 1 cm-1, hence 0.01;
    // writeRamanAxis writes cm-1, so it has to state its unit.
    double unitToPerCm() const
    {
        std::string unit = text("CUNIT1");
        std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
        if (unit.empty() || unit == "m-1" || unit == "m^-1" || unit == "m**-1" || unit == "1/m")
            return 0.01;
        if (unit == "cm-1" || unit == "cm^-1" || unit == "cm**-1" || unit == "1/cm")
            return 1;
        fail("CUNIT1 = '" + unit + "' is not a wavenumber unit dunel reads");
    }

    std::string name_;
    FitsFile file_;
};

// Takes the step from the two ends, which holds because the caller has checked that the grid is
// uniform. 400 to 500 nm in 101 points has 100 steps, so CRVAL1 is 4000 and CDELT1 is 10 Angstrom.
// The values are local variables because cfitsio takes them by non-const pointer.
void writeWavelengthAxis(fitsfile *out, const Spectrum &s, int &status)
{
    double first = s.firstNm() * angstromsPerNm;
    double step = (s.lastNm() - s.firstNm()) / static_cast<double>(s.size() - 1) * angstromsPerNm;
    double pixel = 1;
    char wave[] = "WAVE", angstrom[] = "Angstrom";
    cfitsio().writeKey(out, TDOUBLE, "CRVAL1", &first, "wavelength of the reference pixel", &status);
    cfitsio().writeKey(out, TDOUBLE, "CDELT1", &step, "wavelength step per pixel", &status);
    cfitsio().writeKey(out, TDOUBLE, "CRPIX1", &pixel, "reference pixel", &status);
    cfitsio().writeKey(out, TSTRING, "CTYPE1", wave, "wavelength axis", &status);
    cfitsio().writeKey(out, TSTRING, "CUNIT1", angstrom, "unit of the axis", &status);
}

// A Raman shift evenly spaced is a vacuum wavenumber evenly spaced (the
// laser's less the shift): the axis is WCS's linear WAVN, and the shift the
// same pixels' alternate description A, linear too.
void writeRamanAxis(fitsfile *out, const Spectrum &s, double laserNm, int &status)
{
    const double laserWavenumber = 1e7 / airToVacuum(laserNm);
    double firstShift = ramanShift(laserNm, s.firstNm());
    double shiftStep = (ramanShift(laserNm, s.lastNm()) - firstShift) / static_cast<double>(s.size() - 1);
    // For a laser at 18792 cm-1 and shifts from 100 to 3100 in 301 points, shiftStep is 10, the
    // first wavenumber 18692 and its step -10. The wavenumbers fall while shift and wavelength
    // rise, so pixels keep the order of the spectrum.
    double firstWavenumber = laserWavenumber - firstShift;
    double wavenumberStep = -shiftStep;
    double pixel = 1;
    double laser = laserNm;
    char wavn[] = "WAVN", raman[] = "RAMAN", perCm[] = "cm-1", name[] = "Raman shift";
    cfitsio().writeKey(out, TDOUBLE, "CRVAL1", &firstWavenumber, "vacuum wavenumber of the reference pixel", &status);
    cfitsio().writeKey(out, TDOUBLE, "CDELT1", &wavenumberStep, "wavenumber step per pixel", &status);
    cfitsio().writeKey(out, TDOUBLE, "CRPIX1", &pixel, "reference pixel", &status);
    cfitsio().writeKey(out, TSTRING, "CTYPE1", wavn, "wavenumber axis", &status);
    cfitsio().writeKey(out, TSTRING, "CUNIT1", perCm, "unit of the axis", &status);
    cfitsio().writeKey(out, TSTRING, "WCSNAMEA", name, "the alternate axis", &status);
    cfitsio().writeKey(out, TDOUBLE, "CRVAL1A", &firstShift, "Raman shift of the reference pixel", &status);
    cfitsio().writeKey(out, TDOUBLE, "CDELT1A", &shiftStep, "Raman shift step per pixel", &status);
    cfitsio().writeKey(out, TDOUBLE, "CRPIX1A", &pixel, "reference pixel", &status);
    cfitsio().writeKey(out, TSTRING, "CTYPE1A", raman, "Raman shift, Stokes positive", &status);
    cfitsio().writeKey(out, TSTRING, "CUNIT1A", perCm, "unit of the alternate axis", &status);
    // Reader takes the laser back from this keyword; the two axes alone do not restore laserNm.
    cfitsio().writeKey(out, TDOUBLE, "LASERNM", &laser, "[nm] laser wavelength in air", &status);
}

} // namespace

SpectrumFile readFitsSpectrum(const std::filesystem::path &path)
{
    return Reader(path).read();
}

void writeFitsSpectrum(const std::filesystem::path &path, const SpectrumFile &file, const FitsHeader &header)
{
    const Spectrum &s = file.spectrum;
    // Stands before the grid check, which uses the laser. Both checks throw before anything on
    // disk is touched.
    if (file.laserNm && !isLaserWavelength(*file.laserNm))
        throw InvalidSpectrum("a Raman spectrum's laser must lie within 200 to 2000 nm");
    if (s.empty() || !(file.laserNm ? isUniformInShift(s, *file.laserNm) : isUniform(s)))
        throw InvalidSpectrum(file.laserNm ? "a FITS Raman spectrum needs a grid uniform in shift"
                                           : "a FITS spectrum needs a uniform grid");
    const std::string name = path.string();
    needCfitsio(name);
    // The partial file lies in the same directory as path, so the rename does not have to cross
    // file systems.
    const std::filesystem::path partial = path.string() + ".partial";
    // The disk-file calls take the name as it is (no cfitsio filename
    // syntax), and refuse to replace a file: one left by an earlier failure
    // goes first.
    const std::string target = partial.string();
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    // One status runs through the calls below. A cfitsio call that is given a status other than 0
    // returns without doing its work, so the first error survives and one check after the block is
    // enough, even when creation failed and the handle is null.
    int status = 0;
    {
        fitsfile *raw = nullptr;
        cfitsio().createDiskFile(&raw, target.c_str(), &status);
        FitsFile out(raw);
        long length = static_cast<long>(s.size());
        cfitsio().createImage(out.get(), DOUBLE_IMG, 1, &length, &status);
        if (file.laserNm)
            writeRamanAxis(out.get(), s, *file.laserNm, status);
        else
            writeWavelengthAxis(out.get(), s, status);
        // Copies in ASCII, which also give cfitsio the writable pointers it takes. OBJECT is
        // written even when empty; the date, the exposure and the unit are left out when there is
        // none.
        std::string object = ascii(header.object), date = ascii(header.dateObs), units = ascii(file.units);
        cfitsio().writeKey(out.get(), TSTRING, "OBJECT", object.data(), "what was measured", &status);
        if (!date.empty())
            cfitsio().writeKey(out.get(), TSTRING, "DATE-OBS", date.data(), "start of the measurement (UTC)", &status);
        if (header.exposureSeconds) {
            double seconds = *header.exposureSeconds;
            cfitsio().writeKey(out.get(), TDOUBLE, "EXPTIME", &seconds, "[s] exposure time", &status);
        }
        if (!units.empty())
            cfitsio().writeKey(out.get(), TSTRING, "BUNIT", units.data(), "unit of the values", &status);
        char origin[] = "dunel";
        cfitsio().writeKey(out.get(), TSTRING, "ORIGIN", origin, "written by", &status);
        // Metadata goes out as COMMENT cards of "key: content"; Reader does not turn these back
        // into metadata.
        for (const auto &[key, content] : file.metadata)
            cfitsio().writeComment(out.get(), ascii(key + ": " + content).c_str(), &status);
        std::vector<double> values = s.values();
        cfitsio().writeImage(out.get(), TDOUBLE, 1, length, values.data(), &status);
        // Closing writes out what is still buffered, so a full disk may show up no earlier than
        // here. release() keeps FitsCloser from closing a second time, and an earlier error takes
        // precedence over one from closing.
        int closing = 0;
        cfitsio().closeFile(out.release(), &closing);
        if (status == 0)
            status = closing;
    }
    // path itself has not been touched yet, so a file already there stays as it was.
    if (status != 0) {
        std::filesystem::remove(partial, ignored);
        throw SpectrumReadError(name, 0, "cannot be written as FITS (" + cfitsioMessage(status) + ")");
    }
    std::error_code renamed;
    // Replaces a file already at path. The block above has closed the partial file by now, so its
    // content is complete.
    std::filesystem::rename(partial, path, renamed);
    if (renamed) {
        std::filesystem::remove(partial, ignored);
        throw SpectrumReadError(name, 0, "cannot be written: " + renamed.message());
    }
}

} // namespace dunel::spectrum
