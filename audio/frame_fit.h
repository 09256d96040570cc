// frame_fit.h - How well keying as heard fits the stream: levels, the keying's contrast, and the strongest evidence against it.
//
// In: the stream along the beacon's tone and marks in units from an origin.
// Out: the noise and tone levels the marks and the gaps between them show,
// the tone's amplitude followed along the beacon (for fading), a statistic of
// how the marks stand out from the gaps, and the misfit: the strongest
// evidence in nats that a mark was keyed where there is no tone or a gap
// where there is one.
#pragma once

#include <vector>

#include "audio/keying.h"
#include "audio/stream_view.h"

namespace tirvo::audio {

// The per-unit SNR the likelihoods believe at most. A strong signal is never
// exactly the model (edges, what is left of the frequency error, fading); the
// likelihoods of a model believed at 30 dB would turn such small misfits into
// wrong characters.
inline constexpr double kMaxUnitSnr = 25;
inline double Tempered(double sigma2, double A) { return A * A / kMaxUnitSnr > sigma2 ? A * A / kMaxUnitSnr : sigma2; }

// The mean of an amplitude given per unit over `length` units from `from`
// (the first or last where that is outside it): what a stretch keyed across
// a fade sums to.
double AmpOver(const std::vector<double>& amp, double from, double length);

// The same mean in constant time, from the amplitude's running sums: for a
// frame's decoding, which asks it for every mark of every character it tries.
class AmpProfile {
 public:
  explicit AmpProfile(const std::vector<double>& amp);
  AmpProfile(std::vector<double>&&) = delete;  // it keeps a reference to the amplitudes
  double Over(double from, double length) const {
    if (amp_.empty()) return 0;
    const double first = Floor(from);
    // Within one unit the mean is that unit's, as AmpOver gives it.
    if (length <= 0 || first + 1 >= from + length) return At(first);
    return (Integral(from + length) - Integral(from)) / length;
  }

 private:
  static double Floor(double x) {
    const double t = static_cast<double>(static_cast<long long>(x));
    return t > x ? t - 1 : t;
  }
  double At(double unit) const {
    const double last = static_cast<double>(amp_.size() - 1);
    return amp_[static_cast<std::size_t>(unit < 0 ? 0 : unit > last ? last : unit)];
  }
  // Of the amplitude from unit 0 to x, the first and last held beyond.
  double Integral(double x) const {
    const auto n = static_cast<double>(amp_.size());
    if (x <= 0) return amp_.front() * x;
    if (x >= n) return sums_.back() + amp_.back() * (x - n);
    const auto k = static_cast<std::size_t>(x);
    return sums_[k] + amp_[k] * (x - static_cast<double>(k));
  }
  const std::vector<double>& amp_;
  std::vector<double> sums_;
};

// Unit-long pieces of the gaps between `marks` (sorted) from unit `from` to
// `to`, a tenth of a unit clear of the marks: where the key is up.
struct Piece {
  double start, length;
};
std::vector<Piece> GapPieces(const std::vector<Mark>& marks, double from, double to);

// The scale of the unit that best fits the marks heard, each character
// (starting at `charStarts`) keeping its start and its marks' geometry
// stretched about it: how much faster or slower the elements were keyed than
// the unit assumed. Searched from 0.93 to 1.07.
double FitUnitScale(const StreamView& view, const std::vector<Mark>& marks, const std::vector<double>& charStarts, double origin,
                    double unit);

// The most that real keying lengthens or shortens key-down: dots from 0.7
// to 1.3 units.
inline constexpr double kMaxWeightUnits = 0.3;
// How much longer than `marks` (each keeping its start) the key is down, in
// units within kMaxWeightUnits: a transmitter's weighting or a receiver's
// AGC, found as the length that best explains the stream.
double FitWeight(const StreamView& view, const std::vector<Mark>& marks, const std::vector<double>& charStarts, double origin, double unit,
                 const std::vector<double>& amp, double sigma2);

// The mean noise energy per unit in the gaps, or `fallback` with too few.
double GapNoise(const StreamView& view, const std::vector<Mark>& marks, double from, double to, double origin, double unit,
                double fallback);
// The tone's mean energy per unit over the marks from `from` on, above `sigma2`, as an amplitude.
double MarkAmplitude(const StreamView& view, const std::vector<Mark>& marks, double from, double origin, double unit, double sigma2);

// The amplitude per unit along `prior` (one per unit from the origin), from
// the marks within `radius` units of each, with `priorUnits` of the prior
// to keep a stretch with little keying steady.
std::vector<double> LocalAmplitude(const StreamView& view, const std::vector<Mark>& marks, double origin, double unit, double sigma2,
                                   const std::vector<double>& prior, double priorUnits, int radius);

// How far the envelope is read, in units each side, before any keying is
// known: a fade of 1 Hz at 20 WPM is down for about four units.
inline constexpr int kFadeRadiusUnits = 3;
// How far the level heard on a beacon's decoded marks is pooled in deep
// fades, in units each side: as far as the envelope takes to change by
// kFadeFollowDb on average along the keying, from kMinFadeFollowUnits to
// kMaxFadeFollowUnits. Pooled as far as the envelope is read (three units),
// a 1 Hz fade's bottom took the level of its sides and a last dot keyed there
// was read as a gap (a `6` as `B`); pooled as little in a 0.2 Hz fade, the
// level was read off a few marks and their noise. The envelope at +3 dB
// changes by about 1.3 dB a unit in 1 Hz fades, 0.8 at 0.5 Hz and 0.35 at
// 0.2 Hz (0.3 with no fade, from the noise alone): two units, three or four,
// and eight. At +3 dB that copies 86.7 % of frames in 1 Hz fades where three
// units copied 84.8 %, 89.7 % at 0.5 Hz as before, and 83.2 % at 0.2 Hz
// where it was 82.2 %.
inline constexpr double kFadeFollowDb = 2.8;
inline constexpr int kMinFadeFollowUnits = 2;
inline constexpr int kMaxFadeFollowUnits = 8;
// A beacon whose envelope's strong and weak stretches are further apart than
// this (dB) is followed as in deep fades. Steady keying near the noise floor
// spreads up to about 4 dB.
inline constexpr double kFadingSpreadDb = 5;
// A unit whose energy over the noise is this many times the noise's was keyed
// (about 8 dB): two units of noise alone within kFadeRadiusUnits of each
// other reach it about once in 50,000.
inline constexpr double kKeyedUnitSnr = 6;

// The amplitude per unit from the envelope alone, before any keying is
// known: the mean of the two strongest units within kFadeRadiusUnits where
// those stand out of the noise (kKeyedUnitSnr), and across the stretches
// where none does (a word gap, a fade's bottom) the level carried from the
// keyed stretch before it to the one after, in dB.
std::vector<double> EnvelopeAmplitude(const StreamView& view, double origin, double unit, double sigma2, double global, int total);

// Whether a beacon is in deep fast fades: its envelope's strong and weak
// stretches further apart than kFadingSpreadDb, each unit's level read where
// it is strongest within half a unit.
bool InDeepFades(const StreamView& view, double origin, double unit, double sigma2, double global, int total);

// The amplitude per unit along a beacon keyed as `marks`: smoothed over
// about two seconds towards `global`, or, in deep fades, over as many units
// as the envelope's pace allows (kFadeFollowDb) towards the envelope.
std::vector<double> FollowedAmplitude(const StreamView& view, const std::vector<Mark>& marks, double origin, double unit, double sigma2,
                                      double global, int total, double fsb, bool fading);

// How far apart, in dB, the strong and the weak stretches of an amplitude are.
double Spread(const std::vector<double>& amp);

// How the marks from `from` to `to` stand out over the gaps between them:
// about a standard normal when they are keyed on noise.
// With the mean energy per unit on the marks and in the gaps, if wanted.
double KeyingZ(const StreamView& view, const std::vector<Mark>& marks, double from, double to, double origin, double unit,
               double* on = nullptr, double* off = nullptr);

// KeyingZ with `origin` on `grid`'s: a unit of a mark on the grid is taken
// from it, where the sync search has it at hand, in place of two lookups of
// the stream.
double KeyingZ(const StreamView& view, const std::vector<Mark>& marks, double from, double to, double origin, double unit,
               const GridEnergies& grid, double* on = nullptr, double* off = nullptr);

// The tone's power per unit over mark `m` as the stream heard it there, above
// `sigma2`: unit by unit, whatever its phase did within the mark.
double HeardPower(const StreamView& view, const Mark& m, double origin, double unit, double sigma2);

// The strongest evidence, in nats, against any mark from `from` on or any
// gap after it (tone where the key is up), or against the `tailUnits` of
// silence after `end` as a whole. A beacon still going on, faded or keyed at
// the window's edge, may look only half keyed piece by piece, but not over
// several. `fading`: tone in a gap counts at any level down to a deep fade's
// (kFadeFloor of the level followed), not only at that level: at the bottom
// of a fade the level followed runs over the tone, and a mark there, read as
// a gap, was no evidence against the reading at all.
inline constexpr double kFadeFloor = 0.125;
double Misfit(const StreamView& view, const std::vector<Mark>& marks, double from, double end, int tailUnits, double origin,
              double unit, const std::vector<double>& amp, double sigma2, bool fading = false);

}  // namespace tirvo::audio
