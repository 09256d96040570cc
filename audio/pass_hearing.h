// pass_hearing.h - Every station's recording of the passes heard by its own decoder, each pass then combined beacon by beacon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pass_combiner.h"
#include "sound_reader.h"

namespace tirvo::audio {

// One station's recording, as the front ends found it.
struct PassRecording {
  std::string path;
  std::optional<std::int64_t> startMs;  // UTC; absent when nothing dates it
  double seconds = 0;                   // its length, for grouping into passes
};

// One pass heard: the recordings that make it (indices into the list given)
// and its beacons, combined across them. `hearings[i].station` in a beacon
// is an index into `recordings`.
struct HeardPass {
  std::vector<std::size_t> recordings;
  bool timed = false;  // its recordings have a start, and so have its beacons
  std::vector<CombinedBeacon> beacons;
};

struct PassHearingHooks {
  // Asked before each block: true ends the hearing at once, with no pass
  // combined that was not yet whole.
  std::function<bool()> stop;
  // After each block of recording `recording` (an index into the list).
  std::function<void(std::size_t recording, const SoundReader& reader)> afterBlock;
  // After each recording is done with: read to its end, or not opened
  // (`reader` null); not when the hearing was stopped.
  std::function<void(std::size_t recording, const SoundReader* reader)> finished;
  // A recording that could not be opened, or was damaged part-way: what it
  // heard before the damage still counts.
  std::function<void(std::size_t recording, const std::string& error)> failed;
};

// Groups the recordings into passes (overlapping spans; an undated one
// alone), hears each of a pass's recordings with its own decoder (every
// frame kept, however unsure, when there are several to combine with) and
// combines them; each pass goes to `onPass` as soon as it is whole, in
// order. Returns false when stopped.
bool HearPasses(const std::vector<PassRecording>& recordings, const PassHearingHooks& hooks,
                const std::function<void(HeardPass&)>& onPass);

}  // namespace tirvo::audio
