// frames_csv.cpp - CSV export of the decoded frames.
#include "frames_csv.h"

#include <charconv>

#include "display_text.h"

namespace tirvo {

// Builds the CSV text of the stored frames, and converts frame characters between raw bytes and
// UTF-8 cells. FramesCsv writes the header and then each row over the same channel order, which
// keeps the columns aligned, and passes titles and values through AppendCsvField onto one growing
// string. A field that needs quoting has its inner quotes doubled, so a"b becomes "a""b".
// FrameCharsFromCell undoes FrameCharsToUtf8 byte for byte.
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

std::string FrameCharsToUtf8(std::string_view frame) {
  std::string text;
  text.reserve(frame.size() * 2);
  for (const char c : frame) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      text += c;
    } else {
      // Two bits go into the lead byte and six into the second: 0xE9 becomes 0xC3 0xA9.
      text += static_cast<char>(0xC0 | (u >> 6));
      text += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return text;
}

std::string FrameCharsFromCell(std::string_view cell) {
  std::string bytes;
  bytes.reserve(cell.size());
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const auto u = static_cast<unsigned char>(cell[i]);
    if (u < 0x80) {
      bytes += cell[i];
      continue;
    }
    // Only the two-byte forms of U+0080..U+00FF are Latin-1 characters.
    const auto next = i + 1 < cell.size() ? static_cast<unsigned char>(cell[i + 1]) : 0;
    if ((u == 0xC2 || u == 0xC3) && (next & 0xC0) == 0x80) {
      bytes += static_cast<char>(((u & 0x03) << 6) | (next & 0x3F));
      ++i;
      continue;
    }
    // One unfit sequence, a lead byte at the very end included, returns the whole cell unchanged
    // and drops the bytes converted so far.
    return std::string(cell);
  }
  return bytes;
}

std::string SixDigits(double value) {
  // As printf's %.6g: six significant digits, correctly rounded, trailing
  // zeros and a trailing point left out.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  // to_chars writes no terminating zero, so the length has to come from result.ptr.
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
