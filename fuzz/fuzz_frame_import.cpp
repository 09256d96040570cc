// fuzz_frame_import.cpp - Fuzzes the files of frames a user imports (CSV, JSON Lines, SatNOGS exports)
// and the times written in them: whatever the bytes, every frame is 15 characters that pack and unpack
// to themselves, and cutting the input into other pieces changes nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "station/frame_file_parser.h"
#include "station/packed_frame.h"

namespace {
void Check(bool ok, const char* what) { tirvo::fuzz::Check(ok, "fuzz_frame_import", what); }

struct Seen {
  std::string frame;
  long long ms;
  bool timed, minuteOnly;
  long long line;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Parse(std::string_view text, tirvo::FrameFileFormat format, std::size_t piece, long long& bad,
                        long long& skipped) {
  std::vector<Seen> out;
  tirvo::FrameFileParser parser(
      [&](const tirvo::ParsedFrame& f) {
        out.push_back({std::string(f.Frame()), f.utc ? f.utc->ms : 0, f.utc.has_value(), f.utc && f.utc->minuteOnly, f.line});
      },
      format);
  for (std::size_t at = 0; at < text.size(); at += piece) parser.Feed(text.substr(at, piece));
  parser.Finish();
  bad = parser.BadLines();
  skipped = parser.Skipped();
  Check(parser.Lines() >= static_cast<long long>(out.size()) + bad + skipped - 1, "more rows than lines");
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the format and the size of the pieces.
  const auto format = static_cast<tirvo::FrameFileFormat>(data[0] % 4);
  const std::size_t piece = 1 + data[0] / 4;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  long long badWhole = 0, skippedWhole = 0, badPieces = 0, skippedPieces = 0;
  const auto whole = Parse(text, format, text.size() + 1, badWhole, skippedWhole);
  const auto pieces = Parse(text, format, piece, badPieces, skippedPieces);
  Check(whole == pieces && badWhole == badPieces && skippedWhole == skippedPieces, "the pieces change what is read");

  long long lastLine = 0;
  for (const Seen& s : whole) {
    Check(s.frame.size() == tirvo::kFrameLength, "a frame that is not 15 characters");
    Check(s.line > lastLine, "frames out of line order");
    lastLine = s.line;
    const tirvo::PackedFrame packed = tirvo::PackFrame(s.frame);
    std::array<char, tirvo::kFrameLength> back{};
    Check(tirvo::UnpackFrame(packed.packed, packed.other, back) &&
              std::memcmp(back.data(), s.frame.data(), tirvo::kFrameLength) == 0,
          "a frame does not pack and unpack to itself");
  }
  // A time read from text is one the calendar has.
  if (const auto t = tirvo::ParseUtc(text.substr(0, 40))) {
    Check(t->ms >= -62167219200000LL && t->ms < 253402300800000LL, "a time outside the years 0000..9999");
  }
  return 0;
}
