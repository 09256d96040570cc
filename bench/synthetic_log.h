// synthetic_log.h - A deterministic receiving-station log for benchmarks and memory checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tirvo {

// About `bytes` of log text with CR LF endings: some 60% frame lines in mixed
// case, with and without call sign and name and with blanks between fields,
// and 40% other lines (times, signal reports, notes, empty lines). The same
// seed always gives the same text.
std::string MakeSyntheticLog(std::size_t bytes, std::uint32_t seed = 2012);

}  // namespace tirvo
