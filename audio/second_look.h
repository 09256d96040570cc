// second_look.h - Where each station of a pass should listen again: the beacons other stations heard and its own decoder missed.
//
// A beacon under what one station finds alone is often heard by another, and
// then its time and speed are known: the station that missed it is decoded
// again with those beacons expected (BeaconDecoder::Expect), from a lower
// bar, and what it hears there joins the combination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "audio/beacon_decoder.h"
#include "audio/pass_combiner.h"

namespace tirvo::audio {

// A beacon for one station to listen for again, and the stations whose
// hearing put it there.
struct LookAgain {
  ExpectedBeacon at;       // in the station's own recording
  std::vector<int> heardBy;
};

// Per station (by its index in the hearings), the beacons other stations
// heard that it did not; `recordingStartMs` gives each station's recording's
// UTC start. A beacon counts when two stations heard it, or one was at least
// kFloorConfidence sure of its frame. Each station's clock against the
// others' is measured on the beacons it shares with them; a station that
// shares none is allowed kMatchToleranceMs. Stations with nothing to look
// for are left out.
std::map<int, std::vector<LookAgain>> MissedBeacons(const std::vector<StationHearing>& heard,
                                                   const std::map<int, std::int64_t>& recordingStartMs);

// Which of `again` (a station's beacons heard on a second look) is a beacon
// it was told to look for, and which: for each, the index into `looks`, or
// nullopt for any other (heard, or not heard, the first time).
std::vector<std::optional<std::size_t>> MatchSecondLook(const std::vector<StationHearing>& again, const std::vector<LookAgain>& looks,
                                                        std::int64_t recordingStartMs);

}  // namespace tirvo::audio
