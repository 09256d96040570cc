// history_point.h - The stored frame behind a point of the history chart, with where it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "station_database.h"

namespace tirvo {

struct HistoryPoint {
  StoredFrame frame;        // with its heard text and audio measures
  double value = 0;         // the channel's reading of that frame
  SourceKind kind = SourceKind::kLog;
  std::string sourcePath;   // the file or device it came from
  std::string station;      // the receiving station's call sign; may be empty
};

// Of the frames received in [fromMs, toMs] (one pixel column of the chart),
// the one whose reading of `channel` lies nearest `value`, so that pointing at
// a spike finds the spike's frame; nullopt when none has a reading.
DbResult<std::optional<HistoryPoint>> NearestFrame(StationDatabase& db, int channel, std::int64_t fromMs,
                                                   std::int64_t toMs, double value);

}  // namespace tirvo
