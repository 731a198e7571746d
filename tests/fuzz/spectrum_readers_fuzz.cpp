// The spectrum readers (CSV, CGATS, JCAMP-DX) on arbitrary bytes: each
// either refuses with SpectrumReadError or gives a sound spectrum, and the
// colour metrics of whatever was read never throw. Any other exception
// escapes and is a finding.

#include "colour/colour_metrics.h"
#include "spectrum/cgats_spectra.h"
#include "spectrum/csv_spectrum.h"
#include "spectrum/jcamp_spectrum.h"
#include "spectrum/read_error.h"
#include "spectrum/spectrum_file.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void checkSound(const dunel::spectrum::Spectrum &s)
{
    const auto &nm = s.wavelengths();
    if (nm.size() < 2 || nm.size() != s.values().size())
        std::abort();
    for (std::size_t i = 0; i < nm.size(); ++i) {
        if (!std::isfinite(nm[i]) || !(nm[i] > 0) || !std::isfinite(s.values()[i]) || (i > 0 && !(nm[i] > nm[i - 1])))
            std::abort();
    }
    // Measuring spectra of any shape must not throw; coarse ones only, to
    // keep the runs fast.
    if (nm.size() <= 64)
        (void)dunel::colour::colourMetrics(s);
}

template <typename Read> void attempt(Read read)
{
    try {
        read();
    } catch (const dunel::spectrum::SpectrumReadError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    attempt([&] { checkSound(dunel::spectrum::parseCsvSpectrum(text, "fuzz.csv").spectrum); });
    attempt([&] { checkSound(dunel::spectrum::parseJcampSpectrum(text, "fuzz.jdx").spectrum); });
    attempt([&] {
        for (const auto &set : dunel::spectrum::parseCgatsSpectra(text, "fuzz.sp"))
            checkSound(set.spectrum);
    });
    attempt([&] { checkSound(dunel::spectrum::parseSpectrumText(text, "fuzz").spectrum); });
    return 0;
}
