// fuzz_line_cleaner.cpp - Fuzzes LineCleaner: a line fed in pieces of any size cleans as
// the plain definition says.
//
// The first byte sets the piece size; the rest is one line. The cleaned text
// must be the frame exactly when the definition gives 15 characters, and
// decoding it must fill a slot exactly as DecodeBeaconLine does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/check.h"
#include "decoder/line_cleaner.h"
#include "decoder/telemetry.h"
#include "tests/support/reference_clean.h"

namespace {
void Check(bool ok, const char* what) { tirvo::fuzz::Check(ok, "fuzz_line_cleaner", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 17 + 1;
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

  tirvo::LineCleaner cleaner;
  for (std::size_t at = 0; at < line.size(); at += piece) cleaner.Feed(std::string_view(line).substr(at, piece));
  const std::string_view cleaned = cleaner.Finish();

  const std::string expected = tirvo::reference::Clean(line);
  if (expected.size() == tirvo::kFrameLength) {
    Check(cleaned == expected, "frame differs from its definition");
  } else {
    Check(cleaned.empty(), "a line that is no frame came out as one");
  }
  Check(cleaner.TooLong() == (expected.size() > tirvo::kFrameLength), "too long reported wrongly");

  tirvo::TelemetryStore streamed, whole;
  tirvo::StoreCleanedLine(streamed, cleaned);
  tirvo::DecodeBeaconLine(whole, line);
  Check(streamed.FrameCount == whole.FrameCount, "pieces decode differently from the whole line");
  if (whole.FrameCount == 1) {
    for (int k = 1; k <= tirvo::kChannelCount; ++k)
      Check(streamed.Frames(1).Value(k) == whole.Frames(1).Value(k), "a value differs between pieces and the whole line");
  }
  return 0;
}
