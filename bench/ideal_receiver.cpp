// ideal_receiver.cpp - The audio benchmark's ideal receiver: each frame character's likelihoods, given the tone, its phase and level, and the keying.
#include "ideal_receiver.h"

#include <cmath>
#include <cstddef>

#include "audio/morse.h"

namespace tirvo::audio {
namespace {

double LogI0(double x) {
  if (x < 50) return std::log(std::cyl_bessel_i(0.0, x));
  return x - 0.5 * std::log(2 * M_PI * x) + std::log1p(1 / (8 * x));
}

// Units from a beacon's first element to each of its frame's characters.
std::vector<int> FrameCharStarts(const std::string& frame) {
  std::vector<int> starts;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    int units = 0;
    KeyText("QZ9QXV TIRVO " + frame.substr(0, i + 1), units);
    starts.push_back(units - MorseLength(frame[i]));
  }
  return starts;
}

}  // namespace

std::vector<FrameScores> IdealScores(const std::vector<float>& x, const SynthOptions& o, const std::vector<SynthBeacon>& truth,
                                     double sigma) {
  SynthOptions r = o;
  r.referenceOnly = true;
  const std::vector<float> rs = Synthesise(r);
  r.phaseOffset = M_PI / 2;
  const std::vector<float> rc = Synthesise(r);
  const double s2 = sigma * sigma;
  const double rate = o.sampleRate;
  const double unit = 1.2 / o.wpm * rate;
  std::vector<FrameScores> all;
  for (const auto& b : truth) {
    FrameScores scores{};
    const auto starts = FrameCharStarts(b.frame);
    for (std::size_t i = 0; i < 15; ++i) {
      for (std::size_t d = 0; d < kHexDigits.size(); ++d) {
        const char c = kHexDigits[d];
        // The next character's start is known: a character that would run
        // into it is not a choice.
        if (MorseLength(c) > MorseLength(b.frame[i]) + kCharGap - 1) {
          scores[i][d] = -1e300;
          continue;
        }
        double score = 0;
        for (const auto& e : MorseElements(c)) {
          const auto a = static_cast<std::size_t>(std::llround(b.start * rate + (starts[i] + e.start) * unit));
          const auto z = static_cast<std::size_t>(std::llround(b.start * rate + (starts[i] + e.start + e.length) * unit));
          double re = 0, im = 0, energy = 0;
          for (std::size_t n = a; n < z && n < x.size(); ++n) re += x[n] * rs[n], im += x[n] * rc[n], energy += rs[n] * rs[n];
          score += LogI0(std::hypot(re, im) / s2) - energy / (2 * s2);
        }
        scores[i][d] = score;
      }
    }
    all.push_back(scores);
  }
  return all;
}

std::string IdealFrame(const FrameScores& scores) {
  std::string frame;
  for (const DigitScores& s : scores) {
    std::size_t best = 0;
    for (std::size_t d = 1; d < s.size(); ++d)
      if (s[d] > s[best]) best = d;
    frame += kHexDigits[best];
  }
  return frame;
}

}  // namespace tirvo::audio
