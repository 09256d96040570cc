// history_columns.cpp - Pixel columns, passes and limit crossings, each in one streaming read.
#include "history_columns.h"

#include <algorithm>
#include <array>

#include "audio/beacon_decoder.h"
#include "packed_frame.h"

namespace tirvo {

// Turns stored frames into chart columns, pass summaries and limit crossings while they stream out
// of the database, so no frame is held in memory. ChannelReader gives one channel's value from a
// frame. ColumnReducer spreads those values over pixel columns, while Passes and PassesOutOfLimits
// share PassCutter, which ends a pass when the time between frames exceeds kPassGapMs. Gaps are
// found by comparing a frame with the one before, so frames must arrive oldest first. Uncertain
// frames still count as heard, but stay out of the certain figures.
bool IsUncertain(std::optional<double> confidence) { return confidence && *confidence < audio::kCertainConfidence; }

// With no certain reading the uncertain bound stands alone, since min is then only its initial 0.
// An empty column gives 0 too, so ask Any() first.
double PixelColumn::Lowest() const {
  if (frames == 0) return uncertainMin;
  return uncertain > 0 ? std::min(min, uncertainMin) : min;
}

double PixelColumn::Highest() const {
  if (frames == 0) return uncertainMax;
  return uncertain > 0 ? std::max(max, uncertainMax) : max;
}

// Works out the calibration of all 256 field values once, so that reading an analog frame is a
// table lookup. Values without a reading keep has_ false.
ChannelReader::ChannelReader(int channel) : channel_(channel) {
  if (IsAnalogChannel(channel)) {
    for (int h = 0; h < 256; ++h) {
      if (const auto v = AnalogValue(channel, h)) {
        value_[h] = *v;
        has_[h] = true;
      }
    }
  }
}

std::optional<double> ChannelReader::operator()(std::int64_t packed, std::string_view other) const {
  if (channel_ < 1 || channel_ > kChannelCount) return std::nullopt;
  // kUnpackedFrame marks a frame whose characters are in `other`; that text is used only when it
  // has exactly kFrameLength characters.
  const bool isPacked = packed != kUnpackedFrame;
  if (IsAnalogChannel(channel_)) {
    int h = 0;
    if (isPacked) {
      h = PackedAnalogField(packed, channel_);
    } else if (other.size() == kFrameLength) {
      h = AnalogField(other, channel_);
    } else {
      return std::nullopt;
    }
    if (h < 0 || h > 255 || !has_[h]) return std::nullopt;
    return value_[h];
  }
  // Four status channels share a digit, highest bit first: index 5 is digit 1, shifted right by 3
  // - 1 = 2.
  const int index = channel_ - kFirstStatusChannel;
  const int digit = index / 4;
  int d = 0;
  if (isPacked) {
    d = PackedStatusDigit(packed, digit);
  } else if (other.size() == kFrameLength) {
    d = StatusDigit(other, digit);
  } else {
    return std::nullopt;
  }
  return static_cast<double>((d >> (3 - index % 4)) & 1);
}

ColumnReducer::ColumnReducer(int channel, std::int64_t fromMs, std::int64_t toMs, int width)
    : reader_(channel), from_(fromMs), to_(toMs), columns_(static_cast<std::size_t>(std::max(width, 0))) {}

int ColumnReducer::ColumnOf(std::int64_t utcMs) const {
  if (columns_.empty() || utcMs < from_ || utcMs > to_) return -1;
  // The 1 added makes toMs inclusive and keeps the span above zero: from 0 to 999 with 100
  // columns, time 999 gives 999 * 100 / 1000 = 99, the last column. 128 bits keep the product from
  // overflowing on wide spans.
  const __int128 span = static_cast<__int128>(to_) - from_ + 1;
  return static_cast<int>((static_cast<__int128>(utcMs) - from_) * static_cast<__int128>(columns_.size()) / span);
}

void ColumnReducer::Add(std::int64_t utcMs, std::int64_t packed, std::string_view other,
                        std::optional<double> confidence) {
  // Gaps are measured between all frames, readings or not: a frame without
  // a reading still says the satellite was heard.
  if (lastFrameMs_ && utcMs - *lastFrameMs_ > kPassGapMs) gapPending_ = true;
  lastFrameMs_ = utcMs;
  const int c = ColumnOf(utcMs);
  if (c < 0) return;
  const auto value = reader_(packed, other);
  if (!value) return;
  PixelColumn& col = columns_[static_cast<std::size_t>(c)];
  // Must come before the counters below rise, as Any() tells by them whether this is the column's
  // first reading.
  if (!col.Any()) col.firstMs = utcMs;
  col.lastMs = utcMs;
  if (IsUncertain(confidence)) {
    // Apart: the line joins certain readings only.
    col.uncertainMin = col.uncertain ? std::min(col.uncertainMin, *value) : *value;
    col.uncertainMax = col.uncertain ? std::max(col.uncertainMax, *value) : *value;
    ++col.uncertain;
    return;
  }
  if (col.frames == 0) {
    col.min = col.max = col.first = *value;
    col.breakBefore = gapPending_;
  } else {
    col.min = std::min(col.min, *value);
    col.max = std::max(col.max, *value);
    if (gapPending_) col.breakInside = true;
  }
  // Only a certain reading clears the gap. Frames that are uncertain, without a reading or outside
  // the span return earlier, so the break is kept for the next point the line would join.
  gapPending_ = false;
  col.last = *value;
  ++col.frames;
}

DbResult<std::vector<PixelColumn>> ReduceColumns(StationDatabase& db, int channel, std::int64_t fromMs,
                                                 std::int64_t toMs, int width) {
  DbResult<std::vector<PixelColumn>> result;
  ColumnReducer reducer(channel, fromMs, toMs, width);
  result.error = db.ForEachTimeAndFrame(
      fromMs, toMs, [&](std::int64_t t, std::int64_t packed, std::string_view other, std::optional<double> confidence) {
        reducer.Add(t, packed, other, confidence);
        return true;
      });
  result.value = reducer.Columns();
  return result;
}

namespace {
// Adds frames to passes as they come, oldest first.
template <class OnPassEnd>
struct PassCutter {
  std::optional<std::int64_t> start, last;
  OnPassEnd onPassEnd;
  // True when this frame begins a new pass (the one before has been ended).
  bool Next(std::int64_t t) {
    // A gap of exactly kPassGapMs still belongs to the same pass.
    if (last && t - *last > kPassGapMs) {
      onPassEnd(*start, *last);
      start = t;
      last = t;
      return true;
    }
    if (!start) start = t;
    last = t;
    return false;
  }
  // The last pass has no later frame to end it, so this must be called after the read; without
  // frames it does nothing.
  void Finish() {
    if (start) onPassEnd(*start, *last);
  }
};
}  // namespace

DbResult<std::vector<PassSummary>> Passes(StationDatabase& db, int channel, std::int64_t fromMs, std::int64_t toMs) {
  DbResult<std::vector<PassSummary>> result;
  const ChannelReader reader(channel);
  PassSummary current;
  double sum = 0;
  auto end = [&](std::int64_t start, std::int64_t last) {
    current.startMs = start;
    current.endMs = last;
    current.mean = current.readings ? sum / static_cast<double>(current.readings) : 0;
    result.value.push_back(current);
    current = PassSummary{};
    sum = 0;
  };
  PassCutter<decltype(end)> cutter{{}, {}, end};
  result.error = db.ForEachTimeAndFrame(
      fromMs, toMs, [&](std::int64_t t, std::int64_t packed, std::string_view other, std::optional<double> confidence) {
    // Comes before the counting: if this frame opens a new pass, `end` stores and resets `current`
    // first, so the frame is counted in its own pass.
    cutter.Next(t);
    ++current.frames;
    if (IsUncertain(confidence)) {
      ++current.uncertain;
      return true;
    }
    if (const auto v = reader(packed, other)) {
      if (current.readings == 0) {
        current.min = current.max = *v;
      } else {
        current.min = std::min(current.min, *v);
        current.max = std::max(current.max, *v);
      }
      ++current.readings;
      sum += *v;
    }
    return true;
  });
  cutter.Finish();
  return result;
}

LimitLevel LevelOf(const ChannelLimits& limits, double value) {
  // Red is tested first because a value beyond red is usually beyond amber too. The comparisons
  // are strict: with amberHigh 4.5 and redHigh 5.0, 4.5 is inside, 4.8 amber and 5.1 red.
  if ((limits.redLow && value < *limits.redLow) || (limits.redHigh && value > *limits.redHigh)) return LimitLevel::kRed;
  if ((limits.amberLow && value < *limits.amberLow) || (limits.amberHigh && value > *limits.amberHigh)) {
    return LimitLevel::kAmber;
  }
  return LimitLevel::kInside;
}

DbResult<std::vector<LimitCrossing>> PassesOutOfLimits(StationDatabase& db, std::int64_t fromMs, std::int64_t toMs) {
  DbResult<std::vector<LimitCrossing>> result;
  const auto limits = db.Limits();
  if (!limits.ok()) {
    result.error = limits.error;
    return result;
  }
  struct Watch {
    ChannelLimits limits;
    ChannelReader reader;
    LimitCrossing crossing;
  };
  std::vector<Watch> watched;
  for (const ChannelLimits& l : limits.value) {
    // Channels without any bound are skipped; the order of the limits becomes the order of
    // crossings within a pass.
    if (l.redLow || l.amberLow || l.amberHigh || l.redHigh) watched.push_back(Watch{l, ChannelReader(l.channel), {}});
  }
  if (watched.empty()) return result;
  auto end = [&](std::int64_t start, std::int64_t last) {
    for (Watch& w : watched) {
      if (w.crossing.framesOut > 0) {
        w.crossing.passStartMs = start;
        w.crossing.passEndMs = last;
        w.crossing.channel = w.limits.channel;
        result.value.push_back(w.crossing);
      }
      // Reset for every watched channel, so that nothing carries over into the next pass.
      w.crossing = LimitCrossing{};
    }
  };
  PassCutter<decltype(end)> cutter{{}, {}, end};
  result.error = db.ForEachTimeAndFrame(
      fromMs, toMs, [&](std::int64_t t, std::int64_t packed, std::string_view other, std::optional<double> confidence) {
    cutter.Next(t);
    // Tested after Next, so an uncertain frame still extends the pass and can bridge a gap.
    if (IsUncertain(confidence)) return true;
    for (Watch& w : watched) {
      const auto v = w.reader(packed, other);
      if (!v) continue;
      const LimitLevel level = LevelOf(w.limits, *v);
      if (level == LimitLevel::kInside) continue;
      ++w.crossing.framesOut;
      // Relies on LimitLevel rising from inside to red. An equal level keeps the earlier value:
      // amber 4.8, red 5.1, red 5.6 leaves 5.1 as worst.
      if (level > w.crossing.level) {
        w.crossing.level = level;
        w.crossing.worst = *v;
      }
    }
    return true;
  });
  cutter.Finish();
  return result;
}

}  // namespace tirvo
