#pragma once

// One-dimensional FITS spectra through cfitsio, as amateur spectroscopy
// databases take them: a primary image of NAXIS = 1 whose axis is given by
// CRVAL1, CDELT1, CRPIX1 with CTYPE1 = 'WAVE' and CUNIT1 = 'Angstrom'.
//
// Reading takes CUNIT1 of Angstrom, nm, um or m (Angstrom when absent, the
// convention of those databases); blank (NaN) pixels have no value and are
// left out. CTYPE1 = 'WAVN' is a vacuum wavenumber (CUNIT1 m-1 or cm-1),
// read as air nm; LASERNM, when there, is the laser of a Raman spectrum.
//
// A Raman spectrum (a laser in the file) is written on its grid uniform in
// shift as CTYPE1 = 'WAVN' in cm-1 (the laser's vacuum wavenumber less the
// shift, falling), the shift itself as the alternate axis A (CTYPE1A =
// 'RAMAN', CUNIT1A = 'cm-1', WCSNAMEA = 'Raman shift') and LASERNM, the
// laser's air wavelength in nm.

#include "spectrum/spectrum_file.h"

#include <filesystem>
#include <optional>
#include <string>

namespace dunel::spectrum {

struct FitsHeader {
    std::string object;                    // OBJECT
    std::string dateObs;                   // DATE-OBS, "YYYY-MM-DDThh:mm:ss" (UTC)
    std::optional<double> exposureSeconds; // EXPTIME, left out when not known
};

SpectrumFile readFitsSpectrum(const std::filesystem::path &path);

// Writes path whole or not at all (a file beside it, renamed into place).
// Throws InvalidSpectrum for a spectrum not on a uniform grid and
// SpectrumReadError naming path for a file that cannot be written.
void writeFitsSpectrum(const std::filesystem::path &path, const SpectrumFile &file, const FitsHeader &header);

} // namespace dunel::spectrum
