// frame_file_parser.h - Reads files of received frames: the command line's CSV and JSON Lines,
// and SatNOGS DB's telemetry export ("timestamp|frame", the frame in hexadecimal).
//
// Fed in chunks of any size, a line at a time, with bounded memory: a line
// longer than kMaxImportLine is a bad line and is not kept.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/telemetry.h"

namespace tirvo {

enum class FrameFileFormat { kUnknown, kCsv, kJsonLines, kSatnogs };

inline constexpr std::size_t kMaxImportLine = 64 * 1024;

// A reception time as written in these files.
struct ParsedTime {
  std::int64_t ms = 0;      // since 1970 UTC
  bool minuteOnly = false;  // "2026-12-13T10:15Z": a stamp's minute
};

// "2026-12-13T10:15Z", "2026-12-13T10:15:32Z", "2026-12-13 10:15:32.250",
// with "Z", "+00:00" or nothing after it (always UTC); nullopt otherwise.
std::optional<ParsedTime> ParseUtc(std::string_view text);

struct ParsedFrame {
  std::array<char, kFrameLength> frame{};
  std::optional<ParsedTime> utc;
  long long line = 0;  // the line of the file (1-based)
  std::string heard;   // the beacon's text, when the file gives it (SatNOGS)
  std::string_view Frame() const { return {frame.data(), frame.size()}; }
};

class FrameFileParser {
 public:
  using OnFrame = std::function<void(const ParsedFrame&)>;
  // kUnknown: the format is told by the first line that is not empty.
  explicit FrameFileParser(OnFrame onFrame, FrameFileFormat format = FrameFileFormat::kUnknown);

  void Feed(std::string_view chunk);
  void Finish();

  FrameFileFormat Format() const { return format_; }
  long long Lines() const { return line_; }
  // Rows read well that carry no frame's characters (a CSV without a Raw
  // column, a JSON object without "raw"): they cannot be imported.
  long long Skipped() const { return skipped_; }
  // Lines that could not be read: broken CSV or JSON, a bad time, a frame
  // that is no frame, a line too long.
  long long BadLines() const { return bad_; }
  // The first few bad lines' numbers, for the message.
  const std::vector<long long>& FirstBadLines() const { return firstBad_; }
  // Of the bad lines, those whose time cannot be a reception's: before 1957,
  // or more than a day after the clock (SetClock; the computer's by default).
  long long ImplausibleTimes() const { return implausible_; }
  const std::vector<long long>& FirstImplausibleLines() const { return firstImplausible_; }
  void SetClock(std::int64_t nowMs) { nowMs_ = nowMs; }

 private:
  void Line(std::string_view text);
  void Bad();
  void CsvHeader(std::string_view text);
  void CsvRow(std::string_view text);
  void JsonRow(std::string_view text);
  void SatnogsRow(std::string_view text);
  // Emits a frame from the characters of a cell (cleaned as a beacon line is).
  bool Emit(std::string_view raw, std::optional<ParsedTime> utc, std::string heard);

  OnFrame onFrame_;
  FrameFileFormat format_;
  std::string pending_;
  bool overlong_ = false;
  bool headerSeen_ = false;
  long long line_ = 0;
  long long skipped_ = 0;
  long long bad_ = 0;
  std::vector<long long> firstBad_;
  long long implausible_ = 0;
  std::vector<long long> firstImplausible_;
  std::int64_t nowMs_;
  int rawColumn_ = -1, utcColumn_ = -1;
  ParsedFrame frame_;
};

}  // namespace tirvo
