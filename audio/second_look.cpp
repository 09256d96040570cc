// second_look.cpp - The beacons each station missed, placed on its own clock from the beacons it shares with the others.
#include "audio/second_look.h"

#include <algorithm>
#include <cmath>

namespace tirvo::audio {
namespace {

// How far a station's time of a beacon is from its clock as measured on the
// beacons it shares with the others: a call sign found a unit or two early
// or late, and what is left of the clock's error.
constexpr double kMeasuredToleranceSeconds = 0.4;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

std::map<int, std::vector<LookAgain>> MissedBeacons(const std::vector<StationHearing>& heard,
                                                   const std::map<int, std::int64_t>& recordingStartMs) {
  const std::vector<std::vector<std::size_t>> beacons = MatchBeacons(heard);
  // Each station's clock: how much later than the others' it times the
  // beacons they share (ms), the median over them.
  std::map<int, std::vector<double>> late;
  for (const auto& members : beacons) {
    if (members.size() < 2) continue;
    double mean = 0;
    for (std::size_t i : members) mean += static_cast<double>(heard[i].startMs);
    mean /= static_cast<double>(members.size());
    for (std::size_t i : members) late[heard[i].station].push_back(static_cast<double>(heard[i].startMs) - mean);
  }
  std::map<int, double> clock;
  for (auto& [station, v] : late) clock[station] = Median(std::move(v));

  std::map<int, std::vector<LookAgain>> out;
  for (const auto& members : beacons) {
    double surest = 0;
    for (std::size_t i : members) surest = std::max(surest, heard[i].beacon.confidence);
    if (members.size() < 2 && surest < kFloorConfidence) continue;
    // Where the beacon was keyed, on the stations' common clock, and at what speed.
    double at = 0, wpm = 0;
    std::vector<int> by;
    for (std::size_t i : members) {
      const auto c = clock.find(heard[i].station);
      at += static_cast<double>(heard[i].startMs) - (c == clock.end() ? 0.0 : c->second);
      wpm += heard[i].beacon.wpm;
      by.push_back(heard[i].station);
    }
    at /= static_cast<double>(members.size());
    wpm /= static_cast<double>(members.size());
    for (const auto& [station, startMs] : recordingStartMs) {
      if (std::find(by.begin(), by.end(), station) != by.end()) continue;
      const auto c = clock.find(station);
      LookAgain look;
      look.at.startSeconds = (at + (c == clock.end() ? 0.0 : c->second) - static_cast<double>(startMs)) / 1000;
      look.at.toleranceSeconds = c == clock.end() ? kMatchToleranceMs / 1000.0 : kMeasuredToleranceSeconds;
      look.at.wpm = wpm;
      look.heardBy = by;
      out[station].push_back(std::move(look));
    }
  }
  return out;
}

std::vector<std::optional<std::size_t>> MatchSecondLook(const std::vector<StationHearing>& again, const std::vector<LookAgain>& looks,
                                                        std::int64_t recordingStartMs) {
  std::vector<std::optional<std::size_t>> out(again.size());
  std::vector<bool> taken(looks.size(), false);
  for (std::size_t i = 0; i < again.size(); ++i) {
    const double seconds = static_cast<double>(again[i].startMs - recordingStartMs) / 1000;
    double nearest = 1e300;
    for (std::size_t j = 0; j < looks.size(); ++j) {
      const double off = std::abs(seconds - looks[j].at.startSeconds);
      if (!taken[j] && off <= looks[j].at.toleranceSeconds + 0.05 && off < nearest) nearest = off, out[i] = j;
    }
    if (out[i]) taken[*out[i]] = true;
  }
  return out;
}

}  // namespace tirvo::audio
