// decode_outputs.h - The command line's CSV and JSON Lines for the sample logs and for tables of beacon lines.
#pragma once

#include <string>

namespace tirvo::selfcheck {

// Decodes every sample log in `samplesDir` and the tables of lines below
// into `outDir`, one .csv and one .jsonl each (and each table as .txt),
// read and written through the platform files. Returns the number of faults, each said on standard output.
int WriteDecodeOutputs(const std::string& samplesDir, const std::string& outDir);

}  // namespace tirvo::selfcheck
