// network_decode.h - The SatNOGS network's observations of a pass, fetched into the cache and decoded together.
#pragma once

#include <cstdio>

#include "decode_command.h"

namespace tirvo {

// Lists the observations of options.network's satellite and span, downloads
// each one's audio that the cache does not hold, and decodes them as
// RunPassDecode decodes recordings named on the command line. Its exit
// status, or 1 when the listing failed or nothing could be fetched, or 4
// when the rest decoded but some observations were skipped.
int RunNetworkDecode(const DecodeOptions& options, std::FILE* errors);

}  // namespace tirvo
