// combining_bench.h - The audio benchmark's table of one pass heard by several stations: this decoder's combination against an ideal combiner.
#pragma once

#include <filesystem>

namespace tirvo::audio {

// Runs the combining table with `beacons` beacons a point, prints each point
// as it is done, and writes the table as Markdown into `out`.
void RunCombiningTable(int beacons, const std::filesystem::path& out);

}  // namespace tirvo::audio
