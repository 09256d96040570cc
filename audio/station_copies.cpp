// station_copies.cpp - Two stations' beacons compared pair by pair: the same instants and tone, beacon after beacon, is one recording.
#include "station_copies.h"

#include <algorithm>
#include <cmath>

namespace tirvo::audio {

std::map<int, int> CopiedStations(const std::vector<StationHearing>& heard) {
  // Only beacons a station's decoder alone would have reported: noise that
  // fitted a call sign says nothing of where a recording came from.
  std::map<int, std::vector<const StationHearing*>> byStation;
  for (const StationHearing& h : heard)
    if (h.beacon.confidence >= kFloorConfidence) byStation[h.station].push_back(&h);
  std::map<int, int> copies;
  for (auto a = byStation.begin(); a != byStation.end(); ++a) {
    if (copies.count(a->first)) continue;
    for (auto b = std::next(a); b != byStation.end(); ++b) {
      if (copies.count(b->first)) continue;
      int same = 0;
      for (const StationHearing* x : a->second)
        for (const StationHearing* y : b->second)
          if (std::abs(static_cast<double>(x->startMs - y->startMs)) <= kSameInstantMs &&
              std::abs(x->beacon.toneHz - y->beacon.toneHz) <= kSameToneHz) {
            ++same;
            break;
          }
      const std::size_t fewer = std::min(a->second.size(), b->second.size());
      if (same >= 2 && 2 * static_cast<std::size_t>(same) >= fewer) copies[b->first] = a->first;
    }
  }
  return copies;
}

}  // namespace tirvo::audio
