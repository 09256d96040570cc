// frame_stream.h - Every frame of a log or a capture, in input order, with no store and no limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "capture_cutter.h"
#include "decoder/line_cleaner.h"
#include "decoder/reception_time.h"
#include "line_splitter.h"

namespace tirvo {

// One frame found in the input.
struct StreamFrame {
  std::string_view frame;     // the cleaned 15 characters
  const ReceptionTime* utc;   // when it was received, or null when unknown
  long long line;             // the input line on which its beacon ended (1-based)
  std::string_view text;      // a capture's beacon as received (empty for a log's line)
};

// Cuts input fed in chunks into beacons and hands on each one that is a
// frame. A station's log has one beacon per line (lines end at CR LF, CR or
// LF); a decoder's capture is cut as CaptureCutter does, with its stamps.
// Memory stays bounded whatever the line length.
class FrameStream {
 public:
  enum class Kind { kLog, kCapture };
  using OnFrame = std::function<void(const StreamFrame&)>;

  FrameStream(Kind kind, OnFrame onFrame) : kind_(kind), onFrame_(std::move(onFrame)) {}

  // The next chunk. `arrival` is when it was read (seconds since 1970, UTC)
  // when it arrived while followed: a capture's beacon that ends in it takes
  // that as its reception time. Without it, only a stamp close before a
  // beacon dates it (BeaconTime).
  void Feed(std::string_view chunk, std::optional<std::int64_t> arrival = std::nullopt);
  // The end of the input.
  void Finish();
  // A followed capture has been quiet for kQuietMs: its last beacon, when
  // it holds its characters, ends without waiting for the blank after it.
  void Quiet();
  // A capture's garbled beacons so far.
  long long Garbled() const { return garbled_; }
  // The input starts again from its beginning (a truncated capture).
  void Restart();

 private:
  struct LogSink {
    FrameStream* stream;
    void Line(std::string_view text);
    void Part(std::string_view text) { stream->cleaner_.Feed(text); }
    void End();
  };
  void Beacon(const CapturedBeacon& beacon);

  Kind kind_;
  OnFrame onFrame_;
  long long garbled_ = 0;
  // A log's lines.
  LineSplitter splitter_;
  LineCleaner cleaner_;
  long long line_ = 0;
  // A capture's beacons.
  CaptureCutter cutter_;
};

}  // namespace tirvo
