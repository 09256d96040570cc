// frame_likelihoods.h - The beacon's characters chosen on their likelihoods, with the keying's timing free as real keying's is.
//
// In: the stream along the beacon's tone, where its call sign should start
// and its unit, the amplitude expected along it and the noise, the timing
// the beacon keys with, and where it must end. Out: the call sign, name and
// 15 frame characters best aligned with the stream (every character keyed at
// a local speed, every gap between characters of any allowed length), each
// frame character's alternatives weighed into a confidence, and the marks as
// heard. A dynamic programme over positions a quarter unit apart, run for
// the timing free and, where asked, for a machine's keying (BeaconModel::machineReading).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "audio/keying_timing.h"
#include "audio/stream_view.h"

namespace tirvo::audio {

// The known start of every beacon: its call sign and name.
inline constexpr std::string_view kSyncText = "QZ9QXV TIRVO";
inline constexpr int kFrameChars = 15;
// Units of silence looked at before the call sign.
inline constexpr int kPreUnits = 3;
// A transmitter's oscillator runs on through the gaps, so a character's
// marks share one phase, and they are heard summed together where that says
// more than each mark heard alone less this price (nats): a keyer that
// starts each element's tone afresh pays it on every character of two
// marks or more, a price each of them pays alike.
inline constexpr double kCharPhaseNats = 3;
// A beacon is read both with its timing free and as a machine keys it
// (BeaconModel::machineReading); where the two read other characters, the machine's is taken
// unless the free one scores more than this (nats) over it. Near the floor
// noise fits one of the free timing's many readings some tens of nats better
// than the machine's grid; dashes of 3.5 dots, read on the grid's 3, lose
// far more than this as soon as they are strong enough to copy.
inline constexpr double kFreeTimingNats = 80;

struct BeaconModel {
  const StreamView* view = nullptr;
  double origin = 0;   // baseband sample where the call sign's first element is expected
  double unit = 0;     // baseband samples per dot unit
  double startTolerance = 0.75;  // units the call sign may start from `origin`
  std::vector<double> amp;       // tone amplitude per unit after the origin (the last holds beyond)
  double sigma2 = 1;             // noise energy per unit (tempered against each stretch's amplitude: kMaxUnitSnr)
  KeyingTiming timing;
  double limitUnits = 0;  // the frame ends by this many units after the origin
  // A character's marks heard summed at one phase as well (kCharPhaseNats).
  // Not in deep fades, where the levels each mark is weighed by are read off
  // the stream: summed by them, a wrong character fitted the bottom of a fade.
  bool onePhase = true;
  // Read as a machine keys as well as with the timing free (kFreeTimingNats).
  bool machineReading = false;
  // Only the best reading's characters and marks, without each character's
  // alternatives or the confidence (left empty and 0): for a reading whose
  // keying alone is wanted, as a first reading's is. The backward pass that
  // weighs the alternatives costs about a quarter of a decoding.
  bool pathOnly = false;
  // Other stations' hearing of the same beacon: each along its own stream,
  // `origin` at its call sign's first element (where this one's is expected),
  // its own unit, levels and noise; their evidence adds to this one's. Their
  // own `others` are not looked at.
  std::vector<BeaconModel> others;
};

struct DecodedBeacon {
  std::string frame;            // the 15 characters; empty when nothing fits
  std::string text;             // every character, call sign and name first, without blanks
  std::vector<Mark> marks;      // every mark heard, call sign first, in units from the origin
  std::vector<double> starts, ends;  // each character's, call sign and name first
  std::vector<double> scales;        // each character's speed against the unit's (kCharScales)
  double endUnit = 0;           // the end of the frame's last mark
  double confidence = 0;        // how likely the frame is exactly what was sent
  // Per frame character, each hexadecimal digit's log-likelihood against the
  // chosen one's (0 for it, the rest of the beacon at its best either way);
  // kNoLikelihood where a digit cannot be keyed there at all.
  std::vector<std::array<float, 16>> alternatives;
  double score = -1e300;
};

// The key-up stretch after each of a decoded frame's characters but the last,
// in units: from each character's end, `weight` units of key-down more than
// its end counts, to the next one's start.
std::vector<double> FrameGaps(const DecodedBeacon& d, double weight);

inline constexpr float kNoLikelihood = -60.0f;

DecodedBeacon DecodeBeacon(const BeaconModel& m);

// The log-likelihood ratio of key-down against noise over `length` units
// from `from` units after the model's origin, along its stream at its levels;
// 0 where its stream does not reach.
double MarkEvidence(const BeaconModel& m, double from, double length);

// The units of silence after a frame ending at sample `at` that the stream
// holds: a word gap, or fewer down to one more than a character gap; 0 when
// not even that is there.
int TailUnits(const StreamView& view, double at, double unit);

}  // namespace tirvo::audio
