// fuzz_capture.cpp - Fuzzes CaptureCutter: any chunking cuts the same beacons, every frame
// is 15 hexadecimal digits and the cleaning of its own received text, and a garbled
// beacon is never a frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "input/capture_cutter.h"
#include "tests/support/reference_clean.h"

namespace {
void Check(bool ok, const char* what) { tirvo::fuzz::Check(ok, "fuzz_capture", what); }

// Runs the text through a fresh cutter and returns one string per reported beacon, in order, so
// that two runs compare with a plain ==. A piece of 0 would keep the feeding loop from ever
// advancing.
std::vector<std::string> Cut(std::string_view text, std::size_t piece) {
  std::vector<std::string> out;
  tirvo::CaptureCutter cutter;
  auto keep = [&out](const tirvo::CapturedBeacon& b) {
    Check(b.text.size() <= tirvo::kKeptBeaconText, "kept text over its bound");
    Check(!(b.garbled && !b.frame.empty()), "a garbled beacon gave a frame");
    if (!b.frame.empty()) {
      Check(b.frame.size() == tirvo::kFrameLength, "a frame of the wrong length");
      for (const char c : b.frame) Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "a frame with a character that is no hexadecimal digit");
      // Text that was cut lacks part of what was received, so only text kept whole can be cleaned
      // again and held against the frame.
      if (!b.textCut) Check(tirvo::reference::Clean(std::string(b.text)) == b.frame, "frame is not the cleaning of the beacon's text");
    }
    std::string described(b.frame);
    described += b.garbled ? "?" : "";
    described += '|' + std::to_string(b.line) + '|' + (b.stamp ? tirvo::IsoUtc(*b.stamp) + '/' + std::to_string(b.stamp->placeInLine) : "");
    out.push_back(described);
  };
  for (std::size_t at = 0; at < text.size(); at += piece) cutter.Feed(text.substr(at, piece), 0, keep);
  cutter.Finish(keep);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Gives 1..23, never 0: a first byte of 50 makes pieces of 5.
  const std::size_t piece = data[0] % 23 + 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The second run's piece exceeds the text, so any text arrives in a single Feed, as the
  // reference for the pieces.
  Check(Cut(text, piece) == Cut(text, text.size() + 1), "chunking changed the beacons");
  return 0;
}
