// real_keying_bench.h - The audio benchmark's tables of keying as real transmitters and receivers make it.
#pragma once

#include <filesystem>
#include <string>

namespace tirvo::audio {

// Runs every real-keying table with `beacons` beacons a row, prints each row
// as it is done, and writes the tables as Markdown into `out`.
void RunRealKeyingTables(int beacons, const std::filesystem::path& out, const std::string& only);

}  // namespace tirvo::audio
