// pass_decode.h - Several recordings of the same passes, each heard by its own decoder, combined into one frame per beacon.
#pragma once

#include <cstdio>

#include "decode_command.h"

namespace tirvo {

// True when the decode is of several recordings: more than one input, or a folder.
bool IsPassDecode(const DecodeOptions& options);

// Decodes every recording named (a folder stands for the recordings in it).
// Recordings whose spans overlap in UTC (each from the stamp in its name, or
// --start for a single one) are one pass: each is heard by its own decoder
// and each beacon comes out once, its characters chosen on what every
// station heard of it, with how many stations heard it and the best any one
// of them did. A recording without a known start is decoded alone, and said
// so. The exit status is RunDecode's.
int RunPassDecode(const DecodeOptions& options, std::FILE* errors);

}  // namespace tirvo
