#pragma once

namespace dunel::profile {

// The two line formats of a profile stream: CSV with '#' metadata lines, or
// JSON Lines with a metadata object first.
enum class OutputFormat { Csv, JsonLines };

} // namespace dunel::profile
