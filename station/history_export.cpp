// history_export.cpp - Streaming a span of the history through the command line's row writer.
#include "history_export.h"

#include "decoder/display_text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tirvo {
namespace {

constexpr std::size_t kPiece = 1 << 16;

// The fields of one CSV row (without its line end), quotes kept as written.
std::vector<std::string_view> CsvFields(std::string_view row) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '"') quoted = !quoted;
    if (row[i] == ',' && !quoted) {
      fields.push_back(row.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(row.substr(start));
  return fields;
}

// The members of one JSON object's text ("{...}" without its line end).
std::vector<std::string_view> JsonMembers(std::string_view object) {
  std::vector<std::string_view> members;
  if (object.size() < 2) return members;
  const std::string_view inner = object.substr(1, object.size() - 2);
  std::size_t start = 0;
  bool inString = false;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ',') {
      members.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
  }
  members.push_back(inner.substr(start));
  return members;
}

// The titles of the channels other than k, whose cells a one-channel export leaves out.
std::vector<std::string> OtherTitles(int k) {
  TelemetryStore names;
  InitChannels(names);
  std::vector<std::string> titles;
  for (int i = 1; i <= kChannelCount; ++i) {
    if (i != k) titles.push_back(ChartTitle(names.Channels(i)));
  }
  return titles;
}

// A JSON member's key, as written ("Battery Voltage [V]" of "\"Battery Voltage [V]\":4.1").
std::string_view MemberKey(std::string_view member) {
  if (member.size() < 2 || member[0] != '"') return {};
  const std::size_t end = member.find('"', 1);
  return end == std::string_view::npos ? std::string_view() : member.substr(1, end - 1);
}

// Keeps a row's cells but those of the other channels: the writer's own
// cells, so that one channel reads exactly as in the full row. CSV columns
// are told by the header, JSON members by their keys.
class OneChannel {
 public:
  OneChannel(RowFormat format, int k, std::string_view header) : csv_(format == RowFormat::kCsv), others_(OtherTitles(k)) {
    if (!csv_) return;
    const std::vector<std::string_view> titles = CsvFields(Body(header));
    for (const std::string_view t : titles) {
      drop_.push_back(std::find(others_.begin(), others_.end(), t) != others_.end());
    }
  }

  void Append(std::string& out, std::string_view row) const {
    const std::string_view body = Body(row);
    const std::vector<std::string_view> parts = csv_ ? CsvFields(body) : JsonMembers(body);
    bool first = true;
    if (!csv_) out += '{';
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const bool dropped = csv_ ? i < drop_.size() && drop_[i]
                                : std::find(others_.begin(), others_.end(), MemberKey(parts[i])) != others_.end();
      if (dropped) continue;
      if (!first) out += ',';
      out += parts[i];
      first = false;
    }
    if (!csv_) out += '}';
    out += csv_ ? "\r\n" : "\n";
  }

 private:
  std::string_view Body(std::string_view row) const {
    while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.remove_suffix(1);
    return row;
  }
  bool csv_;
  std::vector<std::string> others_;
  std::vector<bool> drop_;  // per CSV column
};

}  // namespace

DbResult<long long> WriteHistoryRows(StationDatabase& db, std::int64_t fromMs, std::int64_t toMs, RowFormat format,
                                     int channel, const std::function<bool(std::string_view)>& write) {
  DbResult<long long> result;
  const FrameRowWriter writer(format);
  const bool one = channel >= 1 && channel <= kChannelCount;
  const OneChannel filter(format, channel, writer.Header());
  std::string piece;
  if (one && format == RowFormat::kCsv) {
    filter.Append(piece, writer.Header());
  } else {
    piece = writer.Header();
  }
  bool stopped = false;
  std::string row;
  result.error = db.ForEachFrame(fromMs, toMs, [&](const StoredFrame& f) {
    const std::optional<ReceptionTime> time = ReceptionTimeOf(f);
    row.clear();
    writer.AppendRow(row, result.value + 1, f.Frame(), time ? &*time : nullptr, f.place);
    if (one) {
      filter.Append(piece, row);
    } else {
      piece += row;
    }
    ++result.value;
    if (piece.size() >= kPiece) {
      if (!write(piece)) {
        stopped = true;
        return false;
      }
      piece.clear();
    }
    return true;
  });
  if (!stopped && result.ok() && !piece.empty() && !write(piece)) stopped = true;
  if (stopped && result.ok()) result.error = DbError{DbProblem::kOther, "The export was not written to its end."};
  return result;
}

}  // namespace tirvo
