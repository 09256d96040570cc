// stream_view.h - The baseband turned to 0 Hz along one tone, as running sums: any stretch's matched filter in one subtraction.
//
// In: the front end's baseband and a tone track (or a finer correction of
// it for one beacon). Out: Sum(a, b), the coherent sum of the samples in
// [a, b), for positions in baseband samples. Also the likelihood ratio of a
// keyed stretch against noise, which every later stage weighs keying by.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/front_end.h"
#include "audio/keying.h"
#include "audio/tone_tracks.h"

namespace tirvo::audio {

struct StreamView {
  const std::vector<cd>* prefix = nullptr;  // prefix[i] is the sum of the samples [ws, ws + i)
  std::int64_t ws = 0, we = 0;               // the window's baseband samples [ws, we)

  // The running sum up to position a: Sum(a, b) is At(b) - At(a).
  cd At(double a) const {
    // Positions are never negative: rounding is adding a half and truncating.
    return (*prefix)[static_cast<std::size_t>(static_cast<std::int64_t>(a + 0.5) - ws)];
  }
  cd Sum(double a, double b) const { return At(b) - At(a); }
  double Energy(double a, double b) const { return std::norm(Sum(a, b)); }
  bool Inside(double a, double b) const { return a >= static_cast<double>(ws) && b <= static_cast<double>(we) - 1; }
};

// The energies of whole units on a grid from a stream's position `origin`:
// at[i] is the energy of [origin + i unit, origin + (i + 1) unit), for
// 0 <= i < count.
struct GridEnergies {
  const double* at = nullptr;
  std::ptrdiff_t count = 0;
};

// ln I0(x), for x >= 0, from a table.
double LogI0(double x);

// The log-likelihood ratio of a tone of amplitude A per unit, of unknown
// phase, against noise of energy sigma2 per unit, over a stretch of `units`
// whose coherent sum is S: a non-coherent matched filter.
inline double KeyedLlr(double A, double absS, double units, double sigma2) {
  return LogI0(2 * A * absS / sigma2) - units * A * A / sigma2;
}

// Marks this long or longer (units) may be heard in pieces where their tone's
// phase broke (kPhaseBreakNats).
inline constexpr double kBreakableUnits = 1.5;
// The price, in nats, of hearing a mark in pieces: a break within a mark is
// rare, and near the noise floor the pieces, each free in phase, fit noise a
// little better than the whole does.
inline constexpr double kPhaseBreakNats = 10;

// The log-likelihood ratio of a mark keyed over [a, b), `units` long: summed
// coherently, or where that says less, unit by unit at kPhaseBreakNats.
// Sound dropped for a few milliseconds (a sound server catching up, a
// receiver's overrun) resumes at an unrelated phase, and a dash whose halves
// are at opposite phases sums to nothing; each piece still holds its tone.
// PiecesLlr is the greater of `whole` and the pieces' ratio.
double PiecesLlr(const StreamView& view, double a, double b, double A, double units, double sigma2, double whole);
inline double MarkLlr(const StreamView& view, double a, double b, double A, double units, double sigma2) {
  const double whole = KeyedLlr(A, std::sqrt(view.Energy(a, b)), units, sigma2);
  return units < kBreakableUnits ? whole : PiecesLlr(view, a, b, A, units, sigma2, whole);
}

// Turns the window [ws, we) to 0 Hz along `t` into running sums, carrying on
// from where `out` ends (a look between searches adds only what came).
void Derotate(const FrontEnd& fe, const Track& t, std::int64_t ws, std::int64_t we, std::vector<cd>& out, cd& phasor);

// A copy of `view`'s sums turned by the frequency left over along a beacon
// keyed as `marks` (units from `start`), found from the phase steps between
// key-down stretches close together: a track is good to a few Hz, a dash
// needs better. Steps across a gap count only where they agree with those
// within marks (a keyer that starts each element's tone afresh jumps in
// phase there). Leaves `view` as it is when there is too little to go on.
void Retune(StreamView& view, std::vector<cd>& out, const std::vector<Mark>& marks, double start, double unit, double fsb);

}  // namespace tirvo::audio
