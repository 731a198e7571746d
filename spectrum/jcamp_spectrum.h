#pragma once

// JCAMP-DX 4.24 spectra.
//
// Reading: one block with ##XYDATA=(X++(Y..Y)) (AFFN or the compressed
// ASDF forms SQZ, DIF and DUP, with DIF's Y checks) or ##XYPOINTS=(XY..XY),
// ##XUNITS in NANOMETERS, MICROMETERS, 1/CM or METERS; ##END= required.
// Labels are compared as the standard says, ignoring case, spaces, '-',
// '/' and '_'. A wavenumber or falling axis is turned to rising nm. A
// ##DATA TYPE=RAMAN SPECTRUM in 1/CM is Raman shift: it needs the laser,
// ##$LASER WAVELENGTH in nm (air), and is taken to nm through it; any
// other 1/CM axis is an absolute wavenumber.
//
// Writing: ##DATA TYPE=UV/VIS SPECTRUM, ##XUNITS=NANOMETERS, the values as
// integers times ##YFACTOR (nine significant digits) in X++(Y..Y) lines of
// at most 80 characters on the spectrum's uniform grid, the metadata as
// ##$ labels. The spectrum must be on a uniform grid (resample first). With
// a laser, ##DATA TYPE=RAMAN SPECTRUM, ##XUNITS=1/CM, the Raman shift
// rising, ##$LASER WAVELENGTH, on a grid uniform in shift
// (onUniformShiftGrid). JCAMP-DX 4.24 has no label of its own for the
// laser; ##$ is its place for the ones a writer adds.

#include "spectrum/spectrum_file.h"

#include <string>
#include <string_view>

namespace dunel::spectrum {

SpectrumFile parseJcampSpectrum(std::string_view text, const std::string &source);

struct JcampTitle {
    std::string title;
    std::string origin = "dunel";
    std::string owner;
};

// Throws InvalidSpectrum for a spectrum not on a uniform grid.
std::string jcampSpectrumText(const SpectrumFile &file, const JcampTitle &title);

// The ##YUNITS text for dunel's units words.
std::string jcampYUnits(const std::string &units);

} // namespace dunel::spectrum
