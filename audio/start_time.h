// start_time.h - When a recording started: a UTC stamp in its file name, or one given on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tirvo::audio {

// The first "YYYY-MM-DDTHH-MM-SS" anywhere in a file name (as SatNOGS names
// its audio: "satnogs_1234567_2026-12-13T10-15-00.ogg"), as seconds since
// 1970 in UTC. Only the name counts: no stamp gives no time.
std::optional<std::int64_t> StartFromFileName(std::string_view name);

// A start given as an option, in milliseconds since 1970 UTC: any form ReadUtcText reads
// ("2026-12-13T10:15:00Z", "2026-12-13T10:15Z", "2026-12-13 10:15:00.250", "2026-12-13"...).
std::optional<std::int64_t> ParseStartOption(std::string_view text);

}  // namespace tirvo::audio
