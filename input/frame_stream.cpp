// frame_stream.cpp - Logs line by line, captures beacon by beacon, frames handed on.
#include "frame_stream.h"

#include <array>

#include "decoder/telemetry.h"

namespace tirvo {

void FrameStream::LogSink::Line(std::string_view text) {
  ++stream->line_;
  std::array<char, kFrameLength> frame;
  // The frame views this local array, so a receiver that keeps it past the callback must copy it.
  if (CleanToFrame(text, frame)) stream->onFrame_({std::string_view(frame.data(), frame.size()), nullptr, stream->line_, {}});
}

// Ends a line that came through Part; the cleaner is emptied last so that nothing of this line
// leaks into the next long one.
void FrameStream::LogSink::End() {
  ++stream->line_;
  const std::string_view frame = stream->cleaner_.Finish();
  if (!frame.empty()) stream->onFrame_({frame, nullptr, stream->line_, {}});
  stream->cleaner_.Reset();
}

void FrameStream::Feed(std::string_view chunk, std::optional<std::int64_t> arrival) {
  if (kind_ == Kind::kLog) {
    // The sink holds only a pointer; a line cut between chunks lives on in the stream's members,
    // so each call can make its own.
    LogSink sink{this};
    splitter_.Feed(chunk, sink);
    return;
  }
  cutter_.Feed(chunk, arrival, [this](const CapturedBeacon& b) { Beacon(b); });
}

void FrameStream::Finish() {
  if (kind_ == Kind::kLog) {
    LogSink sink{this};
    splitter_.Finish(sink);
    return;
  }
  cutter_.Finish([this](const CapturedBeacon& b) { Beacon(b); });
}

void FrameStream::Quiet() {
  if (kind_ == Kind::kCapture) cutter_.EndComplete([this](const CapturedBeacon& b) { Beacon(b); });
}

void FrameStream::Restart() {
  splitter_ = LineSplitter();
  cleaner_.Reset();
  // Log lines are counted before use, so the first is again 1. The garbled count is kept.
  line_ = 0;
  cutter_.Reset();
}

void FrameStream::Beacon(const CapturedBeacon& beacon) {
  if (beacon.garbled) ++garbled_;
  // Garbled beacons and unmarked text both stop here, but only the former were counted.
  if (beacon.frame.empty()) return;
  const std::optional<ReceptionTime> time = BeaconTime(beacon);
  onFrame_({beacon.frame, time ? &*time : nullptr, beacon.line, beacon.text});
}

}  // namespace tirvo
