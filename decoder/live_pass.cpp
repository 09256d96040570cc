// live_pass.cpp - New passes after a quiet gap, and the newest 100 frames kept.
#include "live_pass.h"

namespace tirvo {

LiveResult AddLiveFrame(TelemetryStore& store, std::string_view frame, const std::optional<ReceptionTime>& time) {
  if (frame.size() != kFrameLength) {
    StoreCleanedLine(store, frame);
    return LiveResult::kNoFrame;
  }
  LiveResult result = LiveResult::kAdded;
  if (store.FrameCount > 0) {
    const auto& last = store.Frames(store.FrameCount).Received;
    // Only two known times tell a gap; a frame without one continues the pass.
    if (last && time && time->unixSeconds - last->unixSeconds > kNewPassGapSeconds) {
      BeginPass(store);
      result = LiveResult::kNewPass;
    }
  }
  if (store.FrameCount == kFrameCapacity) {
    // Slot n takes slot n + 1's frame; slot 100 keeps its values, which are
    // the previous newest frame's, so a zero field keeps the latest reading.
    for (int n = 1; n < kFrameCapacity; ++n) store.Frames(n) = store.Frames(n + 1);
    --store.FrameCount;
    --store.FrameLinesSeen;  // counted again below
    StoreCleanedLine(store, frame);
    ++store.FrameLinesSeen;
    result = LiveResult::kRolled;
  } else {
    StoreCleanedLine(store, frame);
  }
  store.Frames(store.FrameCount).Received = time;
  return result;
}

}  // namespace tirvo
