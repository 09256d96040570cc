// sync_search.h - Where beacons start: the call sign and name searched at every speed and start, their characters' spacing free.
//
// In: the stream along one tone and, per speed searched, the span of starts
// to search. Out: each start and speed where "QZ9QXV TIRVO" stands out
// (its statistic, about a standard normal in noise), with where each of its
// characters was found: transmitters stretch the gaps between characters
// and words (Farnsworth timing, long word spaces), so each character is
// looked for within a range after the last.
#pragma once

#include <cstddef>
#include <vector>

#include "audio/keying.h"
#include "audio/stream_view.h"

namespace tirvo::audio {

inline constexpr double kSyncThreshold = 8;  // the statistic worth a closer look

// What the best alignment must reach before its statistic is worked out, in
// units of energy over the noise. Beacons at -14 dB (20 WPM), where few
// frames are still copied, had their best alignment at 92 to 182, and at
// -12 dB and 40 WPM at 111 to 208. At a bar of 50, three alignments in four
// scored under 75, and 93 % of those fell short of kSyncThreshold: their
// statistics took a fifth of the decoder's time.
inline constexpr double kScoreBar = 75;
// For a second look where other stations heard a beacon: one weaker than
// any copied alone still adds to theirs.
inline constexpr double kExpectedScoreBar = 50;

struct SyncFound {
  double z = 0;
  double start = 0;  // baseband sample of the first element
  double unit = 0;   // baseband samples per unit
  int path = 0;
  std::size_t speed = 0;         // index of the speed searched
  std::vector<double> offsets;   // each character's start, units from `start`
};

// The call sign's characters with their textbook offsets, and each one's length.
const std::vector<double>& TextbookSyncOffsets();
// The call sign's marks, its characters at `offsets`.
std::vector<Mark> SyncMarks(const std::vector<double>& offsets);
// Each character's end, units from the start, at `offsets`.
std::vector<double> SyncEnds(const std::vector<double>& offsets);
// Units from the first element to the end of the last, at `offsets`.
double SyncUnits(const std::vector<double>& offsets);

// The statistic of the call sign keyed at `offsets` from `start`, with its
// mean energy per unit on and off if wanted; -1e9 outside the window.
double SyncZ(const StreamView& view, double start, double unit, const std::vector<double>& offsets, double* on = nullptr,
             double* off = nullptr);
// SyncZ with `start` on `grid`'s origin, as the search has it.
double SyncZ(const StreamView& view, double start, double unit, const std::vector<double>& offsets, const GridEnergies& grid,
             double* on = nullptr, double* off = nullptr);

// Every start in [from[i], to[i]) of speed i (units[i] samples per unit)
// whose alignment scores `scoreBar`, keeping what passes kSyncThreshold.
void SearchSync(const StreamView& view, const std::vector<double>& units, const std::vector<double>& from,
                const std::vector<double>& to, int path, double scoreBar, std::vector<SyncFound>& found);

// A detection's start and speed refined on a fine grid; the statistic there.
SyncFound RefineSync(const StreamView& view, const SyncFound& d);

}  // namespace tirvo::audio
