// live_pass.h - A pass that grows as a followed capture brings frames, across many passes of the satellite.
#pragma once

#include <optional>
#include <string_view>

#include "telemetry.h"

namespace tirvo {

// A quiet gap longer than this between two frames means the satellite has
// set and a new pass has begun: the store starts again at frame 1. Passes of
// a low orbit are about 90 minutes apart and last at most about 15 minutes,
// while a beacon comes every minute or so.
inline constexpr long long kNewPassGapSeconds = 20 * 60;

enum class LiveResult {
  kNoFrame,   // the beacon was no frame: nothing changed but CurrentLine
  kAdded,     // the next slot was filled
  kNewPass,   // the frame came after a long gap and began a new pass as frame 1
  kRolled,    // the store was full: every frame moved down a slot, the oldest left, this one is frame 100
};

// Adds the cleaned text of one beacon of a followed capture, received at
// `time` (absent when nothing says when): a 15-character frame fills the next slot exactly as a line's frame
// does, and carries its time. A pass never stops showing new frames: once
// 100 are held, the oldest gives way. FrameLinesSeen counts every frame of
// the pass, so the window can say how many came before the 100 shown.
LiveResult AddLiveFrame(TelemetryStore& store, std::string_view frame, const std::optional<ReceptionTime>& time);

}  // namespace tirvo
