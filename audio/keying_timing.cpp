// keying_timing.cpp - The gaps allowed between characters, a character's marks at a local speed, and a beacon's measured gaps.
#include "audio/keying_timing.h"

#include <algorithm>

#include "audio/morse.h"

namespace tirvo::audio {

namespace {
constexpr double kOffTextbookPrior = -2.0;  // nats for a gap away from the beacon's own
constexpr double kOffMachinePrior = -12.0;  // for a gap off a machine's grid
double OffPrior(const KeyingTiming& t) { return t.machineKeyed ? kOffMachinePrior : kOffTextbookPrior; }

// Any gap at the small cost, and the beacon's own character or word gap (give
// or take what real keying stretches it by) free.
GapBand AnyGap(const KeyingTiming& t) { return {kMinGapUnits, kMaxGapUnits, OffPrior(t)}; }
GapBand OwnCharGap(const KeyingTiming& t) {
  const double w = t.machineKeyed ? 0.25 : 1.25;
  return {std::max(kMinGapUnits, t.charGap - w), std::min(kMaxGapUnits, t.charGap + w), 0};
}
GapBand OwnWordGap(const KeyingTiming& t, double lo = kMinGapUnits) {
  const double w = t.machineKeyed ? 0.25 : 2.0;
  return {std::max(lo, t.wordGap - w), std::min(kMaxGapUnits, t.wordGap + w), 0};
}

// In groups the frame keys "9C B9 B8 B6 80 D0 8 4 2": a word gap after each
// pair and after each of the single digits but the last.
bool GroupGapAfter(int i) { return (i < 12 && i % 2 == 1) || i == 12 || i == 13; }
}  // namespace

std::vector<GapBand> GapBands(const KeyingTiming& t) { return {AnyGap(t), OwnCharGap(t), OwnWordGap(t)}; }

std::vector<GapBand> FrameGapBands(const KeyingTiming& t, int i) {
  switch (t.layout) {
    case FrameLayout::kEither: return GapBands(t);
    case FrameLayout::kGrouped: return {AnyGap(t), GroupGapAfter(i) ? OwnWordGap(t) : OwnCharGap(t)};
    case FrameLayout::kOneWord: return {AnyGap(t), OwnCharGap(t)};
  }
  return GapBands(t);
}

FrameLayout LayoutOf(const KeyingTiming& t, const std::vector<double>& gaps) {
  constexpr int kFrameGaps = 14;  // between the frame's 15 characters
  if (gaps.size() != kFrameGaps) return FrameLayout::kEither;
  // A gap longer than halfway from the character gap to the word gap is a
  // word gap. A first reading near the noise floor misplaces a character or
  // two: groups are taken with all but two gaps where groups key them, one
  // word with at most one gap that long.
  const double mid = 0.5 * (t.charGap + t.wordGap);
  int asGrouped = 0, wordGaps = 0;
  for (int i = 0; i < kFrameGaps; ++i) {
    const bool word = gaps[static_cast<std::size_t>(i)] > mid;
    wordGaps += word;
    asGrouped += word == GroupGapAfter(i);
  }
  if (asGrouped >= kFrameGaps - 2) return FrameLayout::kGrouped;
  if (wordGaps <= 1) return FrameLayout::kOneWord;
  return FrameLayout::kEither;
}

std::vector<GapBand> WordGapBands(const KeyingTiming& t) {
  // Halfway from the character gap to the word gap, and never more than two
  // units over the character gap: the word gap is measured once, on the
  // call sign, and in a deep fade that once can come out 13 units for a gap
  // of 7, which a bound halfway to it would then rule out.
  const double lo = std::max(kMinGapUnits, std::min(0.5 * (t.charGap + t.wordGap), t.charGap + 2));
  return {{lo, kMaxGapUnits, OffPrior(t)}, OwnWordGap(t, lo)};
}

std::vector<Mark> CharacterMarks(char c, double scale, double weight, double& length) {
  std::vector<Mark> marks;
  length = 0;
  for (const KeyElement& e : MorseElements(c)) {
    // The weight is not scaled and lengthens only the end: an element at 2 of length 3, at scale
    // 1.06 and weight 0.2, starts at 2.12 and lasts 3.38.
    marks.push_back({e.start * scale, e.length * scale + weight});
    length = marks.back().End();
  }
  return marks;
}

std::vector<Mark> TextbookMarks(std::string_view text, const std::vector<double>& starts, double weight) {
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < text.size() && i < starts.size(); ++i) {
    double len = 0;
    for (const Mark& m : CharacterMarks(text[i], 1.0, weight, len)) marks.push_back({starts[i] + m.start, m.length});
  }
  return marks;
}

KeyingTiming MeasureTiming(std::string_view text, const std::vector<double>& starts, const std::vector<double>& ends, double weight) {
  KeyingTiming t;
  t.weight = weight;
  std::vector<double> charGaps, wordGaps;
  std::size_t k = 0;
  bool blank = false;
  for (char c : text) {
    if (c == ' ') {
      blank = true;
      continue;
    }
    // k counts characters without blanks, as starts and ends do, and ends must reach k - 1. The
    // weight comes off because ends are textbook ones: 10 - 6.8 - 0.2 is a gap of 3.
    if (k > 0 && k < starts.size()) (blank ? wordGaps : charGaps).push_back(starts[k] - ends[k - 1] - weight);
    blank = false;
    ++k;
  }
  auto median = [](std::vector<double> v, double fallback) {
    if (v.empty()) return fallback;
    // The copy may be reordered freely. An even count yields the upper middle value: 4 for 2, 3,
    // 4, 5.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  t.charGap = std::clamp(median(charGaps, 3), kMinGapUnits, kMaxGapUnits);
  // Needs the clamped charGap as its lower bound, so a word gap is never shorter than a character
  // gap.
  t.wordGap = std::clamp(median(wordGaps, 7), t.charGap, kMaxGapUnits);
  return t;
}

}  // namespace tirvo::audio
