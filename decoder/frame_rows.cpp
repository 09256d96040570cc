// frame_rows.cpp - Cell tables and rows for CSV and JSON Lines.
#include "frame_rows.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <stdexcept>

#include "display_text.h"
#include "frames_csv.h"

namespace tirvo {
namespace {

// A JSON string of UTF-8 text: quote, backslash and control characters
// escaped (a recording's name may hold any of them).
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escaped;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The upper-case hexadecimal digits. Every row asks of each character of
// its frame, and digits and letters come in no order a branch could guess:
// a table and no branch keep the check off the CSV writer's time.
constexpr std::array<bool, 256> kHexDigit = [] {
  std::array<bool, 256> digit{};
  for (unsigned char c = '0'; c <= '9'; ++c) digit[c] = true;
  for (unsigned char c = 'A'; c <= 'F'; ++c) digit[c] = true;
  return digit;
}();

bool Hexadecimal(std::string_view frame) {
  bool all = true;
  for (const char c : frame) all &= kHexDigit[static_cast<unsigned char>(c)];
  return all;
}

// The frame's characters as a cell. Nearly always 15 hexadecimal digits,
// copied as they are; any other frame is quoted for CSV, or escaped for JSON,
// with bytes past ASCII as the Latin-1 characters that read back as them
// (in UTF-8 for CSV), so that every output is UTF-8.
char* PutRaw(char* p, std::string_view frame, bool csv) {
  if (Hexadecimal(frame)) {
    if (!csv) *p++ = '"';
    std::memcpy(p, frame.data(), frame.size());
    p += frame.size();
    if (!csv) *p++ = '"';
    return p;
  }
  std::string cell;
  if (csv) {
    AppendCsvField(cell, FrameCharsToUtf8(frame));
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    cell += '"';
    for (const char c : frame) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        cell += '\\';
        cell += c;
      } else if (u < 0x20 || u >= 0x7F) {
        cell += "\\u00";
        cell += kHex[u >> 4];
        cell += kHex[u & 15];
      } else {
        cell += c;
      }
    }
    cell += '"';
  }
  std::memcpy(p, cell.data(), cell.size());
  return p + cell.size();
}

}  // namespace

template <std::size_t N>
FrameRowWriter::Cell<N> FrameRowWriter::MakeCell(const std::string& text) {
  // The titles and words are fixed and short; a slot too small is a fault of
  // this program, not of any input.
  if (text.size() > N) throw std::logic_error("a cell does not fit its slot: " + text);
  Cell<N> cell{};
  std::memcpy(cell.text, text.data(), text.size());
  cell.size = static_cast<std::uint8_t>(text.size());
  return cell;
}

FrameRowWriter::FrameRowWriter(RowFormat format, bool withStations, bool withRecording)
    : format_(format), withStations_(withStations), withRecording_(withRecording) {
  TelemetryStore channels;
  InitChannels(channels);
  const bool csv = format == RowFormat::kCsv;
  if (csv) {
    header_ = "Frame";
    for (int k = 1; k <= kChannelCount; ++k) {
      header_ += ',';
      AppendCsvField(header_, ChartTitle(channels.Channels(k)));
    }
    header_ += ",UTC,Line,Raw,Offset [s],SNR [dB],WPM,Tone [Hz],Confidence,Certain";
    if (withStations) header_ += ",Stations,Best single";
    header_ += withRecording ? ",Recording\r\n" : "\r\n";
  }
  for (int k = 1; k <= 6; ++k) {
    const std::string title = ChartTitle(channels.Channels(k));
    for (int h = 0; h < 256; ++h) {
      const auto value = AnalogValue(k, h);
      std::string cell = ",";
      if (csv) {
        if (value) cell += SixDigits(*value);
      } else {
        AppendJsonString(cell, title);
        cell += ':';
        cell += value ? SixDigits(*value) : "null";
      }
      analog_[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(h)] = MakeCell<kAnalogSlot>(cell);
    }
  }
  for (int digit = 0; digit < 3; ++digit) {
    for (int d = 0; d < 16; ++d) {
      std::string cell;
      const int bits[4] = {(d & 8) / 8, (d & 4) / 4, (d & 2) / 2, d & 1};
      for (int i = 0; i < 4; ++i) {
        const int k = kFirstStatusChannel + 4 * digit + i;
        cell += ',';
        if (csv) {
          AppendCsvField(cell, StateWord(k, bits[i]));
        } else {
          AppendJsonString(cell, ChartTitle(channels.Channels(k)));
          cell += ':';
          AppendJsonString(cell, StateWord(k, bits[i]));
        }
      }
      status_[static_cast<std::size_t>(digit)][static_cast<std::size_t>(d)] = MakeCell<kStatusSlot>(cell);
    }
  }
}

void FrameRowWriter::AppendRow(std::string& out, long long number, std::string_view frame, const ReceptionTime* utc,
                               long long line, const HeardDetails* heard) const {
  // Built in a buffer with room for a whole slot past any cell, then added
  // to `out` at once.
  char row[kMaxRow + kStatusSlot];
  char* p = row;
  auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  auto number_ = [&p](long long n) { p = std::to_chars(p, p + 24, n).ptr; };
  auto cells = [&] {
    for (std::size_t k = 0; k < 6; ++k) {
      const auto& cell = analog_[k][static_cast<std::size_t>(AnalogField(frame, static_cast<int>(k) + 1))];
      std::memcpy(p, cell.text, kAnalogSlot);
      p += cell.size;
    }
    for (std::size_t digit = 0; digit < 3; ++digit) {
      const auto& cell = status_[digit][static_cast<std::size_t>(StatusDigit(frame, static_cast<int>(digit)))];
      std::memcpy(p, cell.text, kStatusSlot);
      p += cell.size;
    }
  };
  if (format_ == RowFormat::kCsv) {
    number_(number);
    cells();
    *p++ = ',';
    if (utc) put(IsoUtc(*utc));
    *p++ = ',';
    if (line > 0) number_(line);
    *p++ = ',';
    p = PutRaw(p, frame, true);
    if (heard) {
      for (const double v : {heard->offsetSeconds, heard->snrDb, heard->wpm, heard->toneHz, heard->confidence}) {
        *p++ = ',';
        if (std::isfinite(v)) put(SixDigits(v));
      }
      put(heard->certain ? ",yes" : ",no");
    } else {
      put(",,,,,,yes");
    }
    if (withStations_) {
      *p++ = ',';
      number_(heard ? heard->stations : 1);
      *p++ = ',';
      put(SixDigits(heard ? heard->bestSingleConfidence : 1.0));
    }
    if (withRecording_) {
      // A name has no bound on its length: it goes straight to `out`.
      out.append(row, static_cast<std::size_t>(p - row));
      out += ',';
      if (heard) AppendCsvField(out, heard->recording);
      out += "\r\n";
      return;
    }
    put("\r\n");
  } else {
    put("{\"frame\":");
    number_(number);
    put(",\"utc\":");
    if (utc) {
      *p++ = '"';
      put(IsoUtc(*utc));
      *p++ = '"';
    } else {
      put("null");
    }
    put(",\"line\":");
    if (line > 0) {
      number_(line);
    } else {
      put("null");
    }
    cells();
    put(",\"raw\":");
    p = PutRaw(p, frame, false);
    if (heard) {
      const std::pair<const char*, double> measures[] = {{",\"offset_s\":", heard->offsetSeconds},
                                                         {",\"snr_db\":", heard->snrDb},
                                                         {",\"wpm\":", heard->wpm},
                                                         {",\"tone_hz\":", heard->toneHz},
                                                         {",\"confidence\":", heard->confidence}};
      for (const auto& [key, v] : measures) {
        put(key);
        put(std::isfinite(v) ? SixDigits(v) : std::string("null"));
      }
      put(heard->certain ? ",\"certain\":true" : ",\"certain\":false");
    } else {
      put(",\"offset_s\":null,\"snr_db\":null,\"wpm\":null,\"tone_hz\":null,\"confidence\":null,\"certain\":true");
    }
    if (withStations_) {
      put(",\"stations\":");
      number_(heard ? heard->stations : 1);
      put(",\"best_single_confidence\":");
      put(SixDigits(heard ? heard->bestSingleConfidence : 1.0));
    }
    if (withRecording_) {
      out.append(row, static_cast<std::size_t>(p - row));
      out += ",\"recording\":";
      if (heard && !heard->recording.empty()) {
        AppendJsonString(out, heard->recording);
      } else {
        out += "null";
      }
      out += "}\n";
      return;
    }
    put("}\n");
  }
  out.append(row, static_cast<std::size_t>(p - row));
}

}  // namespace tirvo
