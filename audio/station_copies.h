// station_copies.h - Telling one station's recording named twice in another form (re-encoded, resampled) from two stations.
#pragma once

#include <map>
#include <vector>

#include "pass_combiner.h"

namespace tirvo::audio {

// Two recordings heard the same beacons at the same instants (within this,
// in milliseconds) and on the same tone (within this, in hertz): one is the
// other in another form. Two stations' clocks and their recordings' starts
// put them further apart than this, and their receivers' tuning errors and
// Doppler put their tones hundreds of hertz apart, drifting each its own way.
inline constexpr double kSameInstantMs = 40;
inline constexpr double kSameToneHz = 2;

// The stations whose hearings are another station's recording again: each
// such station mapped to the one given before it that it copies. Such a
// copy is not another station: combined, it would count one station's
// noise twice and make the combination surer than it is. It takes at least
// two beacons, and most of those the two heard, at the same instants and tone.
std::map<int, int> CopiedStations(const std::vector<StationHearing>& heard);

}  // namespace tirvo::audio
