// pass_combiner.h - One frame per beacon from every station that heard a pass: beacons matched by time, each character chosen on the stations' summed likelihoods.
//
// In: every beacon each station's own decoder heard (KeepUnsure on), with the
// UTC of its start by that station's clock. Out: one beacon per beacon sent,
// in time order. The stations' carriers have unrelated phases, so their
// hearings are combined on the characters' log-likelihoods (non-coherently),
// each station's counting by what it heard: a character lost in a fade there
// has flat likelihoods and adds next to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/beacon_decoder.h"

namespace tirvo::audio {

// How far a station's time of a beacon may be from the truth: its clock and
// its stamp's whole seconds, a second or two; the path to it under 20 ms.
// Two stations' times of one beacon may then differ by twice as much, and
// hearings that close are one beacon: the next beacon starts well over ten
// seconds later.
inline constexpr std::int64_t kMatchToleranceMs = 2000;

// A station that was this sure of another character (in nats: odds of about
// 1000 to 1) keeps the combination from being certain: the stations disagree.
inline constexpr double kSureOtherNats = 6.9;

struct StationHearing {
  int station = 0;          // which recording heard it
  std::int64_t startMs = 0;  // the beacon's start, UTC in milliseconds
  HeardBeacon beacon;
};

struct CombinedBeacon {
  // The combined frame, line, confidence and certainty; its start, level,
  // speed and tone as the station that was surest of its own frame heard it.
  HeardBeacon beacon;
  std::int64_t startMs = 0;
  int stations = 0;                 // how many stations heard it
  double bestSingleConfidence = 0;  // the highest confidence any one station had
  // Each station's own hearing of it, as its decoder alone gave it (the
  // characters' likelihoods left out), in the order the stations were given.
  std::vector<StationHearing> hearings;
};

// A recording's span in UTC, for grouping recordings into passes.
struct RecordingSpan {
  std::optional<std::int64_t> startMs;  // absent: its start is not known
  double seconds = 0;
};

// The passes the recordings make: those whose spans overlap, chained, in
// time order, each as indices into `spans`; then each recording without a
// start alone, in the order given.
std::vector<std::vector<std::size_t>> GroupIntoPasses(const std::vector<RecordingSpan>& spans);

// Matches the hearings across stations and combines each beacon's. A beacon
// one station alone heard comes out as that station heard it, or not at all
// below kFloorConfidence.
std::vector<CombinedBeacon> CombinePass(std::vector<StationHearing> heard);

}  // namespace tirvo::audio
