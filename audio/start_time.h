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

// "2026-12-13T10:15:00Z" (the Z may be left out; a space may stand for the T).
std::optional<std::int64_t> ParseStartOption(std::string_view text);

}  // namespace tirvo::audio
