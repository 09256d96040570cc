// frames_csv.cpp - CSV export of the decoded frames.
#include "frames_csv.h"

#include <charconv>

#include "display_text.h"

namespace tirvo {

void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string SixDigits(double value) {
  // As printf's %.6g: six significant digits, correctly rounded, trailing
  // zeros and a trailing point left out.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, result.ptr);
}

std::string FramesCsv(const TelemetryStore& store) {
  std::string out = "Frame";
  for (int k = 1; k <= kChannelCount; ++k) {
    out += ',';
    AppendCsvField(out, ChartTitle(store.Channels(k)));
  }
  out += ",UTC\r\n";
  for (int n = 1; n <= store.FrameCount; ++n) {
    out += std::to_string(n);
    for (int k = 1; k <= kChannelCount; ++k) {
      const double value = store.Frames(n).Value(k);
      out += ',';
      AppendCsvField(out, IsAnalogChannel(k) ? SixDigits(value) : StateWord(k, value));
    }
    out += ',';
    if (const auto& received = store.Frames(n).Received) out += IsoUtc(*received);
    out += "\r\n";
  }
  return out;
}

}  // namespace tirvo
