// history_columns.h - A channel's history over UTC time, reduced for drawing: pixel columns, passes, limits.
//
// Everything here reads the stored frames once, oldest first, and keeps only
// what it returns (one entry per pixel column or per pass), never the frames.
// Values come from the stored characters by the decoder's own calibration.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "decoder/live_pass.h"
#include "station_database.h"

namespace tirvo {

// The value of channel k (1..18) of a stored frame, from its packed
// characters (or its 15 other characters): nullopt when the field is no
// reading (00 in channels 2 to 6). Status channels give their bit, 0 or 1.
class ChannelReader {
 public:
  explicit ChannelReader(int channel);
  int Channel() const { return channel_; }
  std::optional<double> operator()(std::int64_t packed, std::string_view other) const;

 private:
  int channel_;
  double value_[256]{};
  bool has_[256]{};
};

// Frames farther apart than this belong to different passes.
inline constexpr std::int64_t kPassGapMs = kNewPassGapSeconds * 1000;

// Whether a stored frame is uncertain: heard by the audio decoder below its
// confidence bar. Such a frame may be wrong in any character: the history
// draws it apart and leaves it out of every pass's figures.
bool IsUncertain(std::optional<double> confidence);

// One pixel column of the chart: its frames' least and greatest value (so
// that a spike of one frame is never hidden), the first and the last.
// Uncertain frames are kept apart: they are neither in these values nor joined by the line.
struct PixelColumn {
  long long frames = 0;  // certain frames with a reading in this column
  double min = 0, max = 0, first = 0, last = 0;
  long long uncertain = 0;  // uncertain frames with a reading, and their least and greatest value
  double uncertainMin = 0, uncertainMax = 0;
  std::int64_t firstMs = 0, lastMs = 0;  // of every frame with a reading, certain or not
  // A pass gap lies between the reading drawn before this column and this
  // column's first: no line is drawn to it.
  bool breakBefore = false;
  // Passes meet inside this column (at a zoom where one column covers more
  // than a gap): its bar is drawn, but it joins neither neighbour by a line
  // across the gap.
  bool breakInside = false;

  bool Any() const { return frames > 0 || uncertain > 0; }
  // The least and the greatest reading drawn, certain or not.
  double Lowest() const;
  double Highest() const;
};

// Reduces frames fed oldest first to `width` columns over [fromMs, toMs].
class ColumnReducer {
 public:
  ColumnReducer(int channel, std::int64_t fromMs, std::int64_t toMs, int width);
  void Add(std::int64_t utcMs, std::int64_t packed, std::string_view other, std::optional<double> confidence = std::nullopt);
  const std::vector<PixelColumn>& Columns() const { return columns_; }
  // The column a time falls into; -1 outside the span.
  int ColumnOf(std::int64_t utcMs) const;

 private:
  ChannelReader reader_;
  std::int64_t from_, to_;
  std::vector<PixelColumn> columns_;
  std::optional<std::int64_t> lastFrameMs_;
  bool gapPending_ = false;
};

// The chart's columns of `channel` over [fromMs, toMs] for `width` pixels.
DbResult<std::vector<PixelColumn>> ReduceColumns(StationDatabase& db, int channel, std::int64_t fromMs,
                                                 std::int64_t toMs, int width);

// One pass: frames with no gap longer than kPassGapMs between them.
struct PassSummary {
  std::int64_t startMs = 0, endMs = 0;
  long long frames = 0;
  long long readings = 0;   // certain frames with a reading of the channel
  long long uncertain = 0;  // uncertain frames, left out of the figures
  double min = 0, mean = 0, max = 0;  // of the readings (0 when there are none)
};

// The passes of [fromMs, toMs] with the least, mean and greatest value of `channel`.
DbResult<std::vector<PassSummary>> Passes(StationDatabase& db, int channel, std::int64_t fromMs, std::int64_t toMs);

enum class LimitLevel { kInside, kAmber, kRed };
// Red beyond a red bound, amber beyond an amber bound; bounds not set are none.
LimitLevel LevelOf(const ChannelLimits& limits, double value);

// A pass in which a channel's value crossed a bound.
struct LimitCrossing {
  std::int64_t passStartMs = 0, passEndMs = 0;
  int channel = 0;
  LimitLevel level = LimitLevel::kInside;  // the worst reached
  long long framesOut = 0;                 // frames beyond a bound
  double worst = 0;                        // the value farthest out (by level, then the first met)
};

// Every pass of [fromMs, toMs] in which any analog channel crossed one of
// the stored limits, oldest first, channels in order within a pass. Only
// certain frames count.
DbResult<std::vector<LimitCrossing>> PassesOutOfLimits(StationDatabase& db, std::int64_t fromMs, std::int64_t toMs);

}  // namespace tirvo
