// frames_csv.h - The frames of the latest pass as CSV text (RFC 4180).
#pragma once

#include <string>
#include <string_view>

#include "telemetry.h"

namespace tirvo {

// A header row ("Frame", then each channel's name with its unit in
// brackets), then one row for each frame 1..FrameCount: analog values to six
// significant digits (SixDigits), "." as the separator;
// status channels as their words; last, "UTC": when the frame was received,
// in ISO 8601 with "Z", empty when that is not known. Rows end in CR LF; a
// field holding a comma, a quote or a line break is quoted.
std::string FramesCsv(const TelemetryStore& store);

// One CSV field, quoted when it holds a comma, a quote or a line break.
void AppendCsvField(std::string& out, std::string_view field);

// A frame's characters are bytes, each read as the Latin-1 character it is
// (as JSON Lines writes them): as UTF-8 text, for a CSV cell.
std::string FrameCharsToUtf8(std::string_view frame);

// The frame characters a CSV cell stands for: UTF-8 of Latin-1 characters
// read back as their bytes; any other cell (one written before every output
// was UTF-8) as it is.
std::string FrameCharsFromCell(std::string_view cell);

// The shortest text that reads back as the same value at six significant
// digits ("4.12316", "10.68", "0.016"): the calibrations are not exact past
// that, and further digits are only the noise of binary arithmetic.
std::string SixDigits(double value);

}  // namespace tirvo
