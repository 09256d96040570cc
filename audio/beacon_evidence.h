// beacon_evidence.h - One station's stream through a beacon it heard, kept so that every station's hearing of that beacon can be decoded as one.
//
// A station's decoder keeps, with each beacon it reports for combining, the
// running sums of its stream along the beacon's tone through the beacon,
// every sixteenth of a unit, with the levels it heard it at. Other stations'
// evidence of the same beacon is read at the same units from each one's own
// call sign, and the likelihoods add up keying by keying: the stations share
// the transmitter's timing, which each alone can only guess at.
#pragma once

#include <memory>
#include <vector>

#include "audio/frame_likelihoods.h"
#include "audio/stream_view.h"

namespace tirvo::audio {

// Running sums kept per dot unit.
inline constexpr int kEvidenceSteps = 16;

struct BeaconEvidence {
  std::vector<cd> prefix;
  StreamView view;    // over `prefix`, one position a step
  BeaconModel model;  // on `view`, its origin at the call sign's first element
};

// The evidence of a beacon decoded on `model` along `view`, its call sign's
// first element `callStart` units from the model's origin, kept up to `to`
// units from there (or the view's end). It is kept in units of `keyedUnit`
// (baseband samples), the unit the beacon's characters were keyed at as a
// whole: the model's own can be a few per cent off, which its characters'
// local speeds make up for, but another station's stream laid on this one's
// units would be out by several units at the frame's end.
std::shared_ptr<const BeaconEvidence> KeepEvidence(const StreamView& view, const BeaconModel& model, double callStart, double to,
                                                   double keyedUnit);

}  // namespace tirvo::audio
