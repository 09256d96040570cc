// history_export.h - The stored frames of a span written as the command line writes frames (CSV or JSON Lines).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "decoder/frame_rows.h"
#include "station_database.h"

namespace tirvo {

// Writes the frames received in [fromMs, toMs], oldest first, numbered from
// 1, with the command line's columns: every channel when `channel` is 0,
// otherwise only "Frame", that channel, "UTC" and "Line" (the frame's line or
// offset in its source). The text goes to `write` in pieces of bounded size,
// the header first; `write` returns false to stop. Value: the frames written.
DbResult<long long> WriteHistoryRows(StationDatabase& db, std::int64_t fromMs, std::int64_t toMs, RowFormat format,
                                     int channel, const std::function<bool(std::string_view)>& write);

}  // namespace tirvo
