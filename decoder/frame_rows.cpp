// frame_rows.cpp - Cell tables and rows for CSV and JSON Lines.
#include "frame_rows.h"

#include <charconv>

#include "display_text.h"
#include "frames_csv.h"

namespace tirvo {
namespace {

// A JSON string: the titles and words are plain ASCII, but quote and
// backslash are escaped all the same.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendNumber(std::string& out, long long n) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, result.ptr);
}

}  // namespace

FrameRowWriter::FrameRowWriter(RowFormat format) : format_(format) {
  TelemetryStore channels;
  InitChannels(channels);
  const bool csv = format == RowFormat::kCsv;
  if (csv) {
    header_ = "Frame";
    for (int k = 1; k <= kChannelCount; ++k) {
      header_ += ',';
      AppendCsvField(header_, ChartTitle(channels.Channels(k)));
    }
    header_ += ",UTC,Line\r\n";
  }
  for (int k = 1; k <= 6; ++k) {
    const std::string title = ChartTitle(channels.Channels(k));
    for (int h = 0; h < 256; ++h) {
      const auto value = AnalogValue(k, h);
      std::string& cell = analog_[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(h)];
      if (csv) {
        cell = ',' + (value ? FullPrecision(*value) : std::string());
      } else {
        cell = ',';
        AppendJsonString(cell, title);
        cell += ':';
        cell += value ? FullPrecision(*value) : "null";
      }
    }
  }
  for (int digit = 0; digit < 3; ++digit) {
    for (int d = 0; d < 16; ++d) {
      std::string& cell = status_[static_cast<std::size_t>(digit)][static_cast<std::size_t>(d)];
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
    }
  }
}

void FrameRowWriter::AppendRow(std::string& out, long long number, std::string_view frame, const ReceptionTime* utc,
                               long long line) const {
  if (format_ == RowFormat::kCsv) {
    AppendNumber(out, number);
    for (int k = 1; k <= 6; ++k) out += analog_[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(AnalogField(frame, k))];
    for (int digit = 0; digit < 3; ++digit) out += status_[static_cast<std::size_t>(digit)][static_cast<std::size_t>(StatusDigit(frame, digit))];
    out += ',';
    if (utc) out += IsoUtc(*utc);
    out += ',';
    AppendNumber(out, line);
    out += "\r\n";
    return;
  }
  out += "{\"frame\":";
  AppendNumber(out, number);
  out += ",\"utc\":";
  if (utc) {
    out += '"';
    out += IsoUtc(*utc);
    out += '"';
  } else {
    out += "null";
  }
  out += ",\"line\":";
  AppendNumber(out, line);
  for (int k = 1; k <= 6; ++k) out += analog_[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(AnalogField(frame, k))];
  for (int digit = 0; digit < 3; ++digit) out += status_[static_cast<std::size_t>(digit)][static_cast<std::size_t>(StatusDigit(frame, digit))];
  out += "}\n";
}

}  // namespace tirvo
