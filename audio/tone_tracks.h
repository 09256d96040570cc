// tone_tracks.h - The tones worth listening to: the best paths through the waterfall's blocks.
//
// In: the front end's blocks from a given one to the last, and a tone chosen
// by hand if any. Out: up to kPaths tracks, strongest first, each the tone's
// baseband frequency at points through the blocks (a straight line fitted
// locally), and where it last stood out from the noise.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/front_end.h"

namespace tirvo::audio {

inline constexpr int kPaths = 3;  // tones followed at once: a carrier or another signal cannot take the only one
inline constexpr double kForcedHalfWidthHz = 40;  // a tone chosen by hand is followed this far, for drift

struct Track {
  std::vector<double> centre;  // baseband sample of each point
  std::vector<double> hz;      // baseband frequency there
  double heardHz = 0;          // where the tone last stood out; at the end if it never did
  double Hz(double at) const;
};

// forcedHz is an audio frequency; the tracks' are baseband (audio - kCentreHz).
std::vector<Track> FindTracks(const FrontEnd& fe, std::int64_t firstBlock, std::optional<double> forcedHz);

}  // namespace tirvo::audio
