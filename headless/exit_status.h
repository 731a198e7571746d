#pragma once

namespace dunel::profile {

// The headless commands' exit status besides 0 (done): 1 a camera, store
// or output that cannot serve, or a refusal; 2 a bad option, control or
// source.
inline constexpr int exitFailure = 1;
inline constexpr int exitBadOption = 2;

} // namespace dunel::profile
