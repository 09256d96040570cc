// keying_timing.cpp - The gaps allowed between characters, a character's marks at a local speed, and a beacon's measured gaps.
#include "audio/keying_timing.h"

#include <algorithm>

#include "audio/morse.h"

namespace tirvo::audio {

namespace {
constexpr double kOffTextbookPrior = -2.0;  // nats for a gap away from the beacon's own
}

std::vector<GapBand> GapBands(const KeyingTiming& t) {
  std::vector<GapBand> bands;
  // The bands overlap: with gaps of 3 and 7, a length of 3 lies in this one and in the free 1.75
  // to 4.25, while 4.5 lies in this one alone and bears the cost.
  bands.push_back({kMinGapUnits, kMaxGapUnits, kOffTextbookPrior});
  bands.push_back({std::max(kMinGapUnits, t.charGap - 1.25), std::min(kMaxGapUnits, t.charGap + 1.25), 0});
  bands.push_back({std::max(kMinGapUnits, t.wordGap - 2.0), std::min(kMaxGapUnits, t.wordGap + 2.0), 0});
  return bands;
}

std::vector<GapBand> WordGapBands(const KeyingTiming& t) {
  // With gaps of 3 and 7 this is 5, so both bands start there and the free one ends at 9.
  const double lo = std::max(kMinGapUnits, 0.5 * (t.charGap + t.wordGap));
  return {{lo, kMaxGapUnits, kOffTextbookPrior},
          {std::max(lo, t.wordGap - 2.0), std::min(kMaxGapUnits, t.wordGap + 2.0), 0}};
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
