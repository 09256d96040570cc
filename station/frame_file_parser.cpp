// frame_file_parser.cpp - Lines of CSV, JSON Lines and SatNOGS exports turned into frames.
#include "frame_file_parser.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cctype>

#include "decoder/frames_csv.h"
#include "decoder/reception_time.h"

namespace tirvo {
namespace {

// Turns text arriving in chunks into frames handed to a callback. Feed and Finish put the lines
// together and pass them to Line, which settles the format once and then calls the reader for it.
// The CSV, JSON and SatNOGS readers each pull out characters and a time and end in Emit, which
// makes the last checks and calls back. A line that fails is counted by Bad and reading goes on.
// The counts and the frames take their line number from line_, so it is raised before a line is
// handled.
constexpr std::size_t kBadLinesKept = 5;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits one CSV line (RFC 4180 quoting, no line break inside a field);
// false for a quote left open or text after a closing quote.
bool SplitCsv(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  std::size_t i = 0;
  for (;;) {
    field.clear();
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          // A doubled quote inside a quoted field stands for one: "a""b" gives a"b. A single one
          // closes the field.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      if (i < line.size() && line[i] != ',') return false;
    } else {
      while (i < line.size() && line[i] != ',') {
        if (line[i] == '"') return false;
        field += line[i++];
      }
    }
    fields.push_back(field);
    // The end is tested before the comma is stepped over, so "a," gives two fields, the second
    // empty.
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<ParsedTime> ParseUtc(std::string_view text) {
  // A frame's time is a moment: a date alone is no reception time.
  const auto read = ReadUtcText(text);
  if (!read || read->precision == UtcText::Precision::kDay) return std::nullopt;
  return ParsedTime{read->ms, read->precision == UtcText::Precision::kMinute};
}

// The clock is read once, so all lines are judged against the same moment unless SetClock changes
// it.
FrameFileParser::FrameFileParser(OnFrame onFrame, FrameFileFormat format)
    : onFrame_(std::move(onFrame)), format_(format), nowMs_(ClockNowMs()) {}

void FrameFileParser::Feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, end);
    if (!overlong_) {
      // Tested before appending, so pending_ never grows past the limit. The rest of an overlong
      // line is thrown away as it arrives, and the line is counted bad once, when its end is
      // found.
      if (pending_.size() + piece.size() > kMaxImportLine) {
        overlong_ = true;
        pending_.clear();
      } else {
        pending_.append(piece);
      }
    }
    // No line break in this chunk: the text stays in pending_ and the next chunk continues it.
    if (end == std::string_view::npos) return;
    chunk.remove_prefix(end + 1);
    ++line_;
    if (overlong_) {
      Bad();
      overlong_ = false;
    } else {
      std::string_view text = pending_;
      // Removed only from the whole line, so a CR and LF that fall into different chunks are still
      // handled.
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      Line(text);
    }
    pending_.clear();
  }
}

void FrameFileParser::Finish() {
  // A file that ends in a line break leaves nothing pending, and no extra line is counted.
  if (pending_.empty() && !overlong_) return;
  ++line_;
  if (overlong_) {
    Bad();
  } else {
    std::string_view text = pending_;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    Line(text);
  }
  pending_.clear();
  overlong_ = false;
}

void FrameFileParser::Bad() {
  ++bad_;
  if (firstBad_.size() < kBadLinesKept) firstBad_.push_back(line_);
}

void FrameFileParser::Line(std::string_view text) {
  // A byte order mark left in place would become part of the first CSV column's name, or hide the
  // brace that tells JSON.
  if (line_ == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (Trim(text).empty()) return;
  if (format_ == FrameFileFormat::kUnknown) {
    const std::string_view t = Trim(text);
    // The brace is looked for first because JSON holds commas too. A line with both a bar and a
    // comma is taken as CSV. One with no sign of any format is bad and leaves the format open for
    // the next line.
    if (t.front() == '{') {
      format_ = FrameFileFormat::kJsonLines;
    } else if (t.find('|') != std::string_view::npos && t.find(',') == std::string_view::npos) {
      format_ = FrameFileFormat::kSatnogs;
    } else if (t.find(',') != std::string_view::npos) {
      format_ = FrameFileFormat::kCsv;
    } else {
      Bad();
      return;
    }
  }
  switch (format_) {
    case FrameFileFormat::kCsv:
      if (!headerSeen_) {
        CsvHeader(text);
      } else {
        CsvRow(text);
      }
      break;
    case FrameFileFormat::kJsonLines:
      JsonRow(text);
      break;
    case FrameFileFormat::kSatnogs:
      SatnogsRow(text);
      break;
    case FrameFileFormat::kUnknown:
      break;
  }
}

// False leaves the counting to the caller, which calls Bad; an implausible time therefore shows in
// both counts. The callback gets a reference to frame_, which the next frame overwrites, so a
// receiver must copy what it keeps.
bool FrameFileParser::Emit(std::string_view raw, std::optional<ParsedTime> utc, std::string heard) {
  if (!CleanToFrame(raw, frame_.frame)) return false;
  // A time no beacon can have been heard at is a fault of the file: the row is not taken at all.
  if (utc && !ImplausibleReception(utc->ms, nowMs_).empty()) {
    ++implausible_;
    if (firstImplausible_.size() < kBadLinesKept) firstImplausible_.push_back(line_);
    return false;
  }
  frame_.utc = utc;
  frame_.line = line_;
  frame_.heard = std::move(heard);
  onFrame_(frame_);
  return true;
}

void FrameFileParser::CsvHeader(std::string_view text) {
  std::vector<std::string> fields;
  // Set even when the header is broken, so the next line is not tried as one. rawColumn_ then
  // stays -1 and the rows that split well count as skipped.
  headerSeen_ = true;
  if (!SplitCsv(text, fields)) {
    Bad();
    return;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view name = Trim(fields[i]);
    if (EqualsNoCase(name, "Raw")) rawColumn_ = static_cast<int>(i);
    if (EqualsNoCase(name, "UTC")) utcColumn_ = static_cast<int>(i);
  }
}

void FrameFileParser::CsvRow(std::string_view text) {
  thread_local std::vector<std::string> fields;
  if (!SplitCsv(text, fields)) {
    Bad();
    return;
  }
  // A row may be shorter than the header, so the index is checked against this row's own fields.
  if (rawColumn_ < 0 || static_cast<std::size_t>(rawColumn_) >= fields.size() || Trim(fields[rawColumn_]).empty()) {
    ++skipped_;
    return;
  }
  std::optional<ParsedTime> utc;
  // An empty or absent time gives a frame without one; a time that is there but unreadable makes
  // the whole row bad.
  if (utcColumn_ >= 0 && static_cast<std::size_t>(utcColumn_) < fields.size() && !Trim(fields[utcColumn_]).empty()) {
    utc = ParseUtc(fields[static_cast<std::size_t>(utcColumn_)]);
    if (!utc) {
      Bad();
      return;
    }
  }
  if (!Emit(FrameCharsFromCell(fields[static_cast<std::size_t>(rawColumn_)]), utc, {})) Bad();
}

void FrameFileParser::JsonRow(std::string_view text) {
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    Bad();
    return;
  }
  const QJsonObject o = doc.object();
  const QJsonValue raw = o.value(QLatin1String("raw"));
  // A missing, null or empty "raw" is a row without a frame and is skipped; a value of another
  // type, such as a number, is bad.
  if (raw.isUndefined() || raw.isNull() || (raw.isString() && raw.toString().isEmpty())) {
    ++skipped_;
    return;
  }
  if (!raw.isString()) {
    Bad();
    return;
  }
  std::optional<ParsedTime> utc;
  const QJsonValue time = o.value(QLatin1String("utc"));
  if (time.isString() && !time.toString().isEmpty()) {
    utc = ParseUtc(time.toString().toStdString());
    if (!utc) {
      Bad();
      return;
    }
  } else if (!time.isUndefined() && !time.isNull() && !time.isString()) {
    Bad();
    return;
  }
  // Frames are 8-bit text: a character beyond Latin-1 is no frame's.
  const QString rawText = raw.toString();
  for (QChar c : rawText) {
    if (c.unicode() > 0xFF) {
      Bad();
      return;
    }
  }
  if (!Emit(rawText.toLatin1().toStdString(), utc, {})) Bad();
}

void FrameFileParser::SatnogsRow(std::string_view text) {
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) {
    Bad();
    return;
  }
  const std::string_view stamp = Trim(text.substr(0, bar));
  const std::string_view hex = Trim(text.substr(bar + 1));
  // The export's header line names the columns.
  if (!headerSeen_ && EqualsNoCase(stamp, "timestamp") && EqualsNoCase(hex, "frame")) {
    headerSeen_ = true;
    return;
  }
  headerSeen_ = true;
  const auto utc = ParseUtc(stamp);
  // Unlike the other formats, a row here must have a time. Two digits make a byte, so an odd count
  // cannot be a whole frame.
  if (!utc || hex.empty() || hex.size() % 2 != 0) {
    Bad();
    return;
  }
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      Bad();
      return;
    }
    // "4F" gives 4 * 16 + 15 = 79, the letter O.
    bytes += static_cast<char>(hi * 16 + lo);
  }
  // The beacon's text goes through the decoder's own line cleaning.
  if (!Emit(bytes, utc, bytes)) Bad();
}

}  // namespace tirvo
