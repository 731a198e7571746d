/*
 * Runs the colour subcommand from arguments to exit status. The arguments are parsed completely
 * before the file is opened, then the file is read, its metrics computed, and the whole report
 * built as one string before it goes to stdout. Failures go to stderr, so stdout carries only the
 * report or the help text.
 */
#include "colour_command/colour_command.h"

#include "colour/colour_metrics.h"
#include "colour_command/colour_report.h"
#include "spectrum/read_error.h"
#include "spectrum/spectrum_file.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace dunel::colour_command {

namespace {

constexpr const char *usage = "usage: dunel colour FILE [--format=table|json]\n"
                              "  FILE: CSV with a wavelength_nm column, a CGATS .sp file, or JCAMP-DX (also FITS)\n";

struct Options {
    bool json = false;
};

int fail(const std::string &message)
{
    std::fprintf(stderr, "dunel colour: %s\n", message.c_str());
    return 2;
}

} // namespace

int runColourCommand(int argc, char **argv)
{
    Options options;
    std::optional<std::string> file;
    bool onlyFiles = false;
    // argv[0] is the program and argv[1] the subcommand, so its own arguments start at 2.
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // After -- each argument is a file name, so "-- -x.csv" reads a file called -x.csv.
        if (!onlyFiles && argument == "--") {
            onlyFiles = true;
        } else if (!onlyFiles && (argument == "--help" || argument == "-h")) {
            std::fputs(usage, stdout);
            return 0;
        } else if (!onlyFiles && argument.rfind("--format=", 0) == 0) {
            // 9 is the length of "--format=". When the option is repeated, the last one counts.
            const std::string_view format = argument.substr(9);
            if (format != "json" && format != "table")
                return fail("--format is table or json, not \"" + std::string(format) + "\"");
            options.json = format == "json";
        } else if (!onlyFiles && argument.size() > 1 && argument.front() == '-') {
            // A lone "-" is too short to get here and is taken as the file name.
            return fail("unknown option " + std::string(argument));
        } else if (file) {
            return fail("one spectrum file at a time");
        } else {
            file = std::string(argument);
        }
    }
    if (!file)
        return fail("no spectrum file given");

    spectrum::SpectrumFile spectrum;
    try {
        spectrum = spectrum::readSpectrumFile(*file);
    } catch (const spectrum::SpectrumReadError &error) {
        return fail(error.what());
    }
    // Kept apart from the try block above because both steps throw the same type: there it means
    // the user's file and exit 2, here the tables and exit 1.
    colour::ColourMetrics metrics;
    try {
        metrics = colour::colourMetrics(spectrum.spectrum);
    } catch (const spectrum::SpectrumReadError &error) {
        // The CIE tables, not the user's file: an installation fault.
        std::fprintf(stderr, "dunel colour: the CIE tables cannot be read (is colord-data installed?): %s\n",
                     error.what());
        return 1;
    }
    const std::string text = options.json ? metricsJson(metrics, *file, spectrum.units) : metricsTable(metrics);
    std::fputs(text.c_str(), stdout);
    // stdout is buffered, so a failed write, to a full disk for instance, may show only at the
    // flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace dunel::colour_command
