/*
 * Opens the instrument store, then the camera, and stops at the first failure; openStore has
 * already said its reason, so only the camera's is said here, with its own exit code.
 */
#include "spectrum_commands/camera_opening.h"

namespace dunel::spectrum_commands {

std::variant<StoreAndCamera, SaidFailure> openStoreAndCamera(const MeasureOptions &options, const Said &said)
{
    auto store = openStore(said);
    if (!store)
        return SaidFailure{exitFailure};
    auto opened = openCamera(options);
    if (auto *failure = std::get_if<profile::SetupFailure>(&opened))
        return SaidFailure{said.fail(failure->exitCode, failure->message)};
    return StoreAndCamera{std::move(*store), std::move(std::get<OpenedCamera>(opened))};
}

} // namespace dunel::spectrum_commands
