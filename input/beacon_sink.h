// beacon_sink.h - Decodes the lines a LineSplitter hands over, whole or in pieces, into a store.
#pragma once

#include <string_view>

#include "decoder/line_cleaner.h"
#include "decoder/telemetry.h"

namespace tirvo {

// A LineSplitter sink that keeps nothing of a line: a whole line goes
// straight to DecodeBeaconLine, the pieces of a longer one through a
// LineCleaner, so a line of any length costs no memory.
class BeaconSink {
 public:
  explicit BeaconSink(TelemetryStore& store) : store_(store) {}
  void Line(std::string_view text) { DecodeBeaconLine(store_, text); }
  void Part(std::string_view text) { cleaner_.Feed(text); }
  void End() {
    StoreCleanedLine(store_, cleaner_.Finish());
    cleaner_.Reset();
  }

 private:
  TelemetryStore& store_;
  LineCleaner cleaner_;
};

}  // namespace tirvo
