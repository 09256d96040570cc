// pass_combiner.h - One frame per beacon from every station that heard a pass: beacons matched by time, their streams decoded as one.
//
// In: every beacon each station's own decoder heard (KeepUnsure on, which
// keeps each beacon's stream with it), with the UTC of its start by that
// station's clock. Out: one beacon per beacon sent, in time order. The
// stations' carriers have unrelated phases, so their hearings are combined
// on likelihoods (non-coherently): each station's stream is laid on the
// others' at its call sign, its unit scaled to theirs, and the keying is
// chosen on every station's evidence at once, as the transmitter keyed it
// for all. A stretch lost in a fade at one station adds next to nothing
// there. Each station deciding its characters alone first would not do: at
// the threshold each places the frame's characters by its own guess at the
// keying, and their likelihoods describe different keyings.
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
// Only a station at least kFloorConfidence sure of its frame, heard at the
// first look.
inline constexpr double kSureOtherNats = 6.9;

struct StationHearing {
  int station = 0;          // which recording heard it
  std::int64_t startMs = 0;  // the beacon's start, UTC in milliseconds
  HeardBeacon beacon;
  // Heard on a second look, from a lower bar, where other stations heard the
  // beacon: its stream and likelihoods add to theirs, but its own reading of
  // a character, however sure, keeps no frame from being certain.
  bool secondLook = false;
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

// Which hearings are one beacon: indices into `heard`, one hearing per
// station at most, each beacon's in the order heard, the beacons in time order.
// A station's hearings within kMatchToleranceMs of each other are its one
// beacon heard twice: only the surer is in.
std::vector<std::vector<std::size_t>> MatchBeacons(const std::vector<StationHearing>& heard);

// Matches the hearings across stations and combines each beacon's. A beacon
// one station alone heard comes out as that station heard it, or not at all
// below kFloorConfidence.
std::vector<CombinedBeacon> CombinePass(std::vector<StationHearing> heard);

}  // namespace tirvo::audio
