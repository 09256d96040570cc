// keying_timing.h - How real transmitters key a beacon: what the decoder allows for, and the beacon's own timing as measured.
//
// Real keying is never the textbook's: element lengths vary from one to the
// next and the speed wanders, a transmitter's keying and a receiver's AGC
// lengthen or shorten key-down (weighting), and character and word gaps are
// stretched (Farnsworth timing, long word spaces) or cut short. The decoder
// keys each character on a grid of its own, at a local speed within
// kCharScales of the beacon's, and lets every gap between characters take
// any length from kMinGapUnits to kMaxGapUnits, liking best the gaps this
// beacon keys (measured on its call sign and name, whose text is known).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio/keying.h"

namespace tirvo::audio {

// Positions the likelihoods try, per dot unit.
inline constexpr int kTicksPerUnit = 4;
// Local speeds of one character against the beacon's: element lengths that
// vary by 5 % and a speed that wanders by 2 % move a character's last
// element by well under half a unit.
inline constexpr double kCharScales[] = {0.94, 1.0, 1.06};
// Gaps between characters, in units: a character gap cut to little more than
// an element gap, up to Farnsworth word spaces at 20/15 WPM and more.
inline constexpr double kMinGapUnits = 1.75, kMaxGapUnits = 16;

// How the frame's characters are spaced: the beacon keys them in groups (six
// pairs and three single digits, a word gap between groups) or as one word.
enum class FrameLayout { kEither, kGrouped, kOneWord };

struct KeyingTiming {
  double charGap = 3;  // units between the characters of a word, as this beacon keys them
  double wordGap = 7;  // between words
  double weight = 0;   // units every mark is longer than the textbook's (its gaps shorter by as much)
  FrameLayout layout = FrameLayout::kEither;
  // Keyed by a machine: every character at the beacon's own speed and every
  // gap within a quarter unit of its own, any other only at a high cost.
  bool machineKeyed = false;
};

// A band of gap lengths (units) and the log prior of a gap in it.
struct GapBand {
  double lo, hi, logPrior;
};
// The gaps between characters the likelihoods allow, as bands: the beacon's
// own character and word gaps free, any other from kMinGapUnits to
// kMaxGapUnits at a small cost, so that keying keyed to the textbook wins
// ties at the noise floor but nothing real is ruled out.
std::vector<GapBand> GapBands(const KeyingTiming& timing);
// The bands for the gap after the frame's character i, where the layout is
// known: the gap it keys there free, the other at the small cost.
std::vector<GapBand> FrameGapBands(const KeyingTiming& timing, int i);
// The layout the gaps after the frame's characters (units, 14 of them) show, if plain.
FrameLayout LayoutOf(const KeyingTiming& timing, const std::vector<double>& frameGaps);
// The same for a gap known to be between words: the beacon's word gap free,
// any other from halfway between its character and word gaps (at most two
// units over the character gap) at the same small cost.
std::vector<GapBand> WordGapBands(const KeyingTiming& timing);

// The marks of character `c` keyed at `scale` times the unit with `weight`,
// counted from the character's start; its length from there to its last
// element's end. Empty for a character Morse has no code for here.
std::vector<Mark> CharacterMarks(char c, double scale, double weight, double& length);

// The marks of the characters of `text` (no blanks) keyed at the unit's own
// speed with `weight`, each from its start in `starts`.
std::vector<Mark> TextbookMarks(std::string_view text, const std::vector<double>& starts, double weight);

// The timing of the call sign and name as heard (each character's start and
// the end of its textbook marks in units), against the textbook's: their
// gaps within words and the one between them, with every mark `weight`
// units longer than the textbook's.
KeyingTiming MeasureTiming(std::string_view text, const std::vector<double>& starts, const std::vector<double>& ends, double weight = 0);

}  // namespace tirvo::audio
