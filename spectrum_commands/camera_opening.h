#pragma once

// What the measuring commands that store or need entries open before any
// light is read: the instrument store, then the camera.

#include "instrument/instrument_store.h"
#include "spectrum_commands/command_output.h"
#include "spectrum_commands/measure_options.h"
#include "spectrum_commands/measurement.h"

#include <variant>

namespace dunel::spectrum_commands {

// A failure already said on stderr, with the exit status it gives.
struct SaidFailure {
    int exitCode;
};

struct StoreAndCamera {
    instrument::InstrumentStore store;
    OpenedCamera camera;
};

// The store first: a damaged one is said before the camera is kept busy.
std::variant<StoreAndCamera, SaidFailure> openStoreAndCamera(const MeasureOptions &options, const Said &said);

} // namespace dunel::spectrum_commands
