// history_point.cpp - Finding the frame of a chart's point: one short read of its column's frames.
#include "history_point.h"

#include <cmath>

#include "history_columns.h"

namespace tirvo {

// Reads the span once, keeping only the closest frame so far, then looks up the source and station
// of that one winner.
DbResult<std::optional<HistoryPoint>> NearestFrame(StationDatabase& db, int channel, std::int64_t fromMs,
                                                   std::int64_t toMs, double value) {
  DbResult<std::optional<HistoryPoint>> result;
  const ChannelReader reader(channel);
  std::optional<HistoryPoint> best;
  double bestDistance = 0;
  result.error = db.ForEachFrame(fromMs, toMs, [&](const StoredFrame& f) {
    const auto reading = reader(f.packed, f.Frame());
    if (!reading) return true;
    const double distance = std::fabs(*reading - value);
    // A tie keeps the frame visited first: for value 10, readings 12 then 8 both lie 2 away, and
    // 12 stays.
    if (!best || distance < bestDistance) {
      best = HistoryPoint{f, *reading, {}, {}, {}};
      bestDistance = distance;
    }
    return true;
  }, true);
  // A span without a reading is no error: the value stays nullopt.
  if (!result.ok() || !best) return result;
  const auto source = db.Source(best->frame.sourceId);
  if (!source.ok()) {
    result.error = source.error;
    return result;
  }
  best->kind = source.value.kind;
  best->sourcePath = source.value.path;
  const auto station = db.StationOf(best->frame.id);
  if (!station.ok()) {
    result.error = station.error;
    return result;
  }
  best->station = station.value;
  // Set only after both lookups succeed, so an error never comes with a half-filled point.
  result.value = std::move(best);
  return result;
}

}  // namespace tirvo
