// pass_hearing.h - Every station's recording of the passes heard by its own decoder, each pass then combined beacon by beacon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pass_combiner.h"

namespace tirvo::audio {

// One station's recording, as the front ends found it.
struct PassRecording {
  std::string path;
  std::optional<std::int64_t> startMs;  // UTC; absent when nothing dates it
  double seconds = 0;                   // its length, for grouping into passes
};

// One pass heard: the recordings that make it (indices into the list given)
// and its beacons, combined across them. `hearings[i].station` in a beacon
// is an index into that list too.
struct HeardPass {
  std::vector<std::size_t> recordings;
  bool timed = false;  // its recordings have a start, and so have its beacons
  std::vector<CombinedBeacon> beacons;
};

// Every hook is called on the thread that called HearPasses, never on a
// decoder's own.
struct PassHearingHooks {
  // Asked several times a second: true ends the hearing soon, with no pass
  // combined that was not yet whole.
  std::function<bool()> stop;
  // Several times a second: the seconds of audio read so far, over every
  // recording heard so far (those of earlier passes included).
  std::function<void(double secondsRead)> progress;
  // A recording that could not be opened, or was damaged part-way: what it
  // heard before the damage still counts. In the recordings' order, once
  // their pass is heard.
  std::function<void(std::size_t recording, const std::string& error)> failed;
  // A recording that is another's again in another form (re-encoded,
  // resampled): heard once, as `of`.
  std::function<void(std::size_t recording, std::size_t of)> copied;
};

// Groups the recordings into passes (overlapping spans; an undated one
// alone) and hears each pass's recordings, each with its own decoder (every
// frame kept, however unsure, when there are several to combine) on as many
// threads as there are processors; then combines them. Each pass goes to
// `onPass` as soon as it is whole, in order. The result does not depend on
// how many threads heard it. Returns false when stopped.
bool HearPasses(const std::vector<PassRecording>& recordings, const PassHearingHooks& hooks,
                const std::function<void(HeardPass&)>& onPass);

}  // namespace tirvo::audio
