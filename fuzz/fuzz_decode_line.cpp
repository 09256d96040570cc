// fuzz_decode_line.cpp - Fuzzes DecodeBeaconLine on one store that lives across inputs.
//
// Each input is one line. The cleaned text is checked against the plain
// definition, the counts against each other, and a full store must keep
// every slot exactly as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/check.h"
#include "decoder/telemetry.h"
#include "tests/support/reference_clean.h"

namespace {
void Check(bool ok, const char* what) { tirvo::fuzz::Check(ok, "fuzz_decode_line", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tirvo::TelemetryStore store;
  static tirvo::TelemetryStore before;
  const std::string line(reinterpret_cast<const char*>(data), size);

  // Start a new pass now and then, so that the store fills and empties again.
  if (store.FrameLinesSeen > 250) tirvo::BeginPass(store);
  const bool full = store.FrameCount == tirvo::kFrameCapacity;
  if (full) before.Frames = store.Frames;
  const long long seen = store.FrameLinesSeen;

  tirvo::DecodeBeaconLine(store, line);

  const std::string expected = tirvo::reference::Clean(line);
  const bool frame = expected.size() == tirvo::kFrameLength;
  Check(store.FrameLinesSeen == seen + (frame ? 1 : 0), "frame lines counted wrongly");
  Check(store.FrameCount >= 0 && store.FrameCount <= tirvo::kFrameCapacity, "FrameCount outside the store");
  Check(store.FrameCount == std::min<long long>(store.FrameLinesSeen, tirvo::kFrameCapacity), "FrameCount and frame lines disagree");
  Check(frame ? store.CurrentLine == expected : store.CurrentLine.empty(), "cleaned text differs from its definition");
  if (full) Check(std::memcmp(&store.Frames, &before.Frames, sizeof store.Frames) == 0, "a full store changed a slot");
  return 0;
}
