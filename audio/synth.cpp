// synth.cpp - Keying, drift, fading and noise of a synthetic pass.
#include "synth.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "morse.h"

namespace tirvo::audio {
namespace {

// Builds a synthetic radio pass in two stages. The constructor lays out the whole timeline in
// advance: key-down intervals in samples, drift segments, the total length and the noise level.
// Generate then renders that timeline in order, and its position, key cursors, oscillator phases
// and noise state carry over between calls, so the block size does not change the signal. Layout
// and noise draw from separate random states, so a layout option that uses more draws leaves the
// noise sequence as it was. Synthesise renders a pass in one go, and WriteSoundFile stores samples
// through libsndfile.
constexpr double kTwoPi = 6.283185307179586;

std::uint64_t SplitMix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// Keeps the top 53 bits and scales by 2^-53, so the result lies in [0, 1) and can be exactly 0,
// which is why callers clamp it before taking a logarithm.
double Uniform(std::uint64_t& s) { return (SplitMix(s) >> 11) * (1.0 / 9007199254740992.0); }
double Gaussian(std::uint64_t& s) {
  const double u1 = std::max(Uniform(s), 1e-300), u2 = Uniform(s);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
}

}  // namespace

std::string BeaconLine(const std::string& frame) { return "QZ9QXV TIRVO " + frame; }

PassSynth::PassSynth(const SynthOptions& options) : o_(options), rng_(options.seed * 7919 + 17) {
  std::uint64_t s = o_.seed;
  const double fs = o_.sampleRate;
  const double unit = 1.2 / o_.wpm;
  double t = o_.leadSeconds;
  for (int b = 0; b < (o_.noBeacon ? 0 : o_.beacons); ++b) {
    std::string frame;
    if (static_cast<std::size_t>(b) < o_.frames.size()) {
      frame = o_.frames[static_cast<std::size_t>(b)];
    } else {
      for (int i = 0; i < 15; ++i) frame += kHexDigits[SplitMix(s) % 16];
    }
    std::string text = "QZ9QXV TIRVO ";
    // Pairs up to the twelfth digit, then single digits: 2 2 2 2 2 2 1 1 1, with no trailing
    // space. A supplied frame needs 15 characters here, as each is indexed.
    if (o_.groupedFrame) {
      for (int i = 0; i < 15; ++i) {
        text += frame[static_cast<std::size_t>(i)];
        if (i < 12 && i % 2 == 1) text += ' ';
        if (i >= 12 && i < 14) text += ' ';
      }
    } else {
      text += frame;
    }
    int units = 0;
    // Each element and the gap before it as the transmitter keys them: the
    // textbook's lengths in units, weighted, stretched and jittered, at a
    // speed that wanders slowly.
    const bool textbook = o_.elementJitter == 0 && o_.dotUnits == 1 && o_.dashDots == 3 && o_.charGapUnits == 3 &&
                          o_.wordGapUnits == 7 && o_.speedWander == 0;
    double at = t;
    double textbookEnd = 0;
    const double wanderPhase = o_.speedWander > 0 ? kTwoPi * Uniform(s) : 0.0;
    // The floor of 0.2 keeps a large negative draw from making a length vanish or turn negative.
    // With no jitter set, nothing is drawn from the layout's random state.
    auto jitter = [&] { return o_.elementJitter > 0 ? std::max(0.2, 1 + o_.elementJitter * Gaussian(s)) : 1.0; };
    for (const KeyElement& e : KeyText(text, units)) {
      // Textbook times are computed from the beacon's start, not by adding up elements, so no
      // rounding error builds up along the text.
      if (textbook) {
        keys_[0].push_back({std::llround((t + e.start * unit) * fs), std::llround((t + (e.start + e.length) * unit) * fs), 0});
        at = t + units * unit;
        continue;
      }
      const double gap = e.start - textbookEnd;  // 1, 3 or 7 units; 0 before the first element
      // The speed swings through one full cycle every six seconds. At 20 wpm the unit is 0.06 s,
      // and a wander of 0.1 moves it between 0.054 and 0.066 s.
      const double localUnit = unit * (1 + o_.speedWander * std::sin(wanderPhase + kTwoPi * (at - t) / 6.0));
      double gapUnits = 0;
      if (gap > 5) gapUnits = o_.wordGapUnits;
      else if (gap > 1.5) gapUnits = o_.charGapUnits;
      else if (gap > 0) gapUnits = 1;
      // What weighting adds to a mark it takes from the gap before it, so the average speed holds:
      // with dotUnits 1.2, a dot of 1.2 and a gap of 0.8 still make 2 units.
      if (gap > 0) gapUnits -= o_.dotUnits - 1;
      at += std::max(0.0, gapUnits) * localUnit * jitter();
      const double markUnits = (e.length > 1.5 ? o_.dashDots : 1.0) + (o_.dotUnits - 1);
      const double mark = markUnits * localUnit * jitter();
      keys_[0].push_back({std::llround(at * fs), std::llround((at + mark) * fs), 0});
      at += mark;
      textbookEnd = e.start + e.length;
    }
    // The tone given here is provisional; the drift loop below replaces it with the frequency at
    // the beacon's middle.
    beacons_.push_back({frame, t, at, o_.toneHz});
    t = at + o_.gapSeconds + o_.gapJitterSeconds * Uniform(s);
  }
  // The loop added a gap after the last beacon too; this swaps it for the tail.
  if (!beacons_.empty()) t += o_.tailSeconds - o_.gapSeconds;
  // The drift turns back in each gap, so the tone runs on without a jump as
  // a real one does and stays near toneHz however long the pass.
  double f = o_.toneHz;
  for (std::size_t b = 0; b < beacons_.size(); ++b) {
    const double from = b == 0 ? 0.0 : 0.5 * (beacons_[b - 1].end + beacons_[b].start);
    const double to = b + 1 < beacons_.size() ? 0.5 * (beacons_[b].end + beacons_[b + 1].start) : 1e300;
    const double slope = (b % 2 == 0 ? 1 : -1) * o_.driftHzPerSecond;
    // Starts the first segment off frequency so that the first beacon's middle falls on toneHz.
    // With 0.5 Hz/s and a beacon from 2 to 32 s, the pass starts 8.5 Hz low; if the next starts at
    // 42 s, the slope reverses at 37 s, 10 Hz high.
    if (b == 0) f = o_.toneHz - slope * 0.5 * (beacons_[b].start + beacons_[b].end);
    segments_.push_back({from, to, f, slope});
    f += slope * (std::min(to, 1e9) - from);
    beacons_[b].toneHz = segments_.back().hz + slope * (0.5 * (beacons_[b].start + beacons_[b].end) - from);
  }
  if (!o_.otherText.empty()) {
    // The other station keys its text again and again for the whole pass.
    const double otherUnit = 1.2 / o_.otherWpm;
    const double end = std::max(t, 30.0);
    double at = o_.leadSeconds * 0.5;
    while (at < end) {
      int units = 0;
      for (const KeyElement& e : KeyText(o_.otherText, units)) {
        const double on = at + e.start * otherUnit;
        if (on >= end) break;
        keys_[1].push_back({std::llround(on * fs), std::llround((on + e.length * otherUnit) * fs), 1});
      }
      at += (units + kWordGap) * otherUnit;
    }
    t = std::max(t, end);
  }
  if (beacons_.empty() && o_.otherText.empty()) t = std::max(t, o_.leadSeconds + o_.tailSeconds);
  total_ = static_cast<std::size_t>(std::llround(t * fs));
  if (o_.snrDb) {
    // Tone power a^2/2 over noise power sigma^2 * 2500 / (fs / 2).
    const double snr = std::pow(10.0, *o_.snrDb / 10.0);
    // The relation above solved for sigma. Amplitude 0.5 at 10000 samples per second and -20 dB
    // gives sqrt(0.25 * 10000 / 100) = 5.
    noiseSigma_ = std::sqrt(o_.amplitude * o_.amplitude * fs / (10000.0 * snr));
  }
}

std::vector<std::pair<double, double>> PassSynth::KeyedSeconds(int source) const {
  std::vector<std::pair<double, double>> out;
  for (const Keyed& k : keys_[source == 0 ? 0 : 1]) {
    out.emplace_back(static_cast<double>(k.on) / o_.sampleRate, static_cast<double>(k.off) / o_.sampleRate);
  }
  return out;
}

// Each pair of uniform draws yields two independent normal values; the second is kept for the next
// call.
float PassSynth::Noise() {
  if (spare_) {
    spare_ = false;
    return static_cast<float>(spareValue_);
  }
  double u1 = Uniform(rng_), u2 = Uniform(rng_);
  if (u1 < 1e-300) u1 = 1e-300;
  const double r = std::sqrt(-2.0 * std::log(u1));
  spareValue_ = r * std::sin(kTwoPi * u2);
  spare_ = true;
  return static_cast<float>(r * std::cos(kTwoPi * u2));
}

// The cursor only moves forward, so `n` must not decrease between calls that share one. A mark is
// left behind only once a full edge has passed after its off instant, when its fall has finished.
double PassSynth::KeyLevel(std::int64_t n, std::size_t& cursor, int source) const {
  const auto& keys = keys_[source];
  while (cursor < keys.size() && keys[cursor].off + static_cast<std::int64_t>(o_.edgeSeconds * o_.sampleRate) < n) ++cursor;
  if (cursor >= keys.size()) return 0;
  const Keyed& k = keys[cursor];
  // Raised-cosine edges, or a hard step with no edge at all.
  const double edge = std::max(o_.edgeSeconds * o_.sampleRate, 1e-9);
  const double x = static_cast<double>(n);
  // Raised-cosine edges centred on the nominal on and off instants.
  auto ramp = [edge](double d) {
    if (d <= -edge / 2) return 0.0;
    if (d >= edge / 2) return 1.0;
    return 0.5 - 0.5 * std::cos(3.141592653589793 * (d + edge / 2) / edge);
  };
  // The level is one half at the nominal on and off instants. With an edge of 40 samples and on at
  // 1000, it is 0 at 980, 0.5 at 1000 and 1 at 1020.
  return std::min(ramp(x - static_cast<double>(k.on)), ramp(static_cast<double>(k.off) - x));
}

// Returns the samples written: fewer than `n` when the pass ends inside the block, and 0 after
// that.
std::size_t PassSynth::Generate(float* out, std::size_t n) {
  const double fs = o_.sampleRate;
  std::size_t i = 0;
  for (; i < n && static_cast<std::size_t>(n_) < total_; ++i, ++n_) {
    const double t = static_cast<double>(n_) / fs;
    double v = 0;
    const double key = o_.referenceOnly ? 1.0 : KeyLevel(n_, cursor_[0], 0);
    // The tone of the segment of the pass the sample is in.
    while (segment_ + 1 < segments_.size() && segments_[segment_].to <= t) ++segment_;
    if (!segments_.empty()) {
      const Segment& g = segments_[segment_];
      const double f = g.hz + g.slope * (t - g.from);
      // Phase is accumulated sample by sample, so a changing frequency bends the tone without a
      // jump.
      phase_[0] += kTwoPi * f / fs;
      if (phase_[0] > kTwoPi) phase_[0] -= kTwoPi;
      // The next element's tone starts from phase 0 as its key begins to rise.
      const auto& keys = keys_[0];
      // Runs after KeyLevel has moved the cursor on. `restarted_` limits the reset to once per
      // element; without it the phase would be held at 0 throughout the mark. The reset comes
      // where the edge leaves zero, so the jump itself is silent.
      if (o_.phaseRestart && cursor_[0] < keys.size() && cursor_[0] != restarted_ &&
          n_ >= keys[cursor_[0]].on - static_cast<std::int64_t>(o_.edgeSeconds * fs / 2)) {
        phase_[0] = 0;
        restarted_ = cursor_[0];
      }
      double level = o_.amplitude * key;
      if (o_.fadeDepthDb > 0) {
        // Swings between 0 and -fadeDepthDb: a depth of 12 dB takes the amplitude down to about a
        // quarter. Only the beacon's tone fades.
        const double db = -0.5 * o_.fadeDepthDb * (1 - std::cos(kTwoPi * t / o_.fadePeriodSeconds + o_.fadePhase));
        level *= std::pow(10.0, db / 20.0);
      }
      v += level * std::sin(phase_[0] + o_.phaseOffset);
    }
    // The reference is the beacon's tone unkeyed, with its drift and fading but without the other
    // station, the carrier or noise.
    if (o_.referenceOnly) {
      out[i] = static_cast<float>(v);
      continue;
    }
    if (!keys_[1].empty()) {
      phase_[1] += kTwoPi * o_.otherToneHz / fs;
      if (phase_[1] > kTwoPi) phase_[1] -= kTwoPi;
      v += o_.otherAmplitude * KeyLevel(n_, cursor_[1], 1) * std::sin(phase_[1]);
    }
    if (o_.carrierHz) {
      phase_[2] += kTwoPi * *o_.carrierHz / fs;
      if (phase_[2] > kTwoPi) phase_[2] -= kTwoPi;
      v += o_.carrierAmplitude * std::sin(phase_[2]);
    }
    if (noiseSigma_ > 0) v += noiseSigma_ * Noise();
    out[i] = static_cast<float>(v);
  }
  return i;
}

std::vector<float> Synthesise(const SynthOptions& options, std::vector<SynthBeacon>* beacons) {
  PassSynth synth(options);
  std::vector<float> out(synth.TotalSamples());
  synth.Generate(out.data(), out.size());
  if (beacons) *beacons = synth.Beacons();
  return out;
}

// Returns an empty string on success, otherwise libsndfile's message. Samples are interleaved, and
// a trailing incomplete frame is dropped: 7 samples in 2 channels make 3 frames.
std::string WriteSoundFile(const std::string& path, const std::vector<float>& samples, int sampleRate, int format,
                           int channels) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return sf_strerror(nullptr);
  // Keep float data within full scale the same way for every format.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
  // In pieces: libsndfile's Vorbis encoder takes each call's frames on the
  // stack, and a long pass written at once overflows it.
  constexpr sf_count_t kPiece = 8192;
  sf_count_t written = 0;
  while (written < frames) {
    const sf_count_t n = std::min(kPiece, frames - written);
    if (sf_writef_float(f, samples.data() + written * channels, n) != n) break;
    written += n;
  }
  // The message is read before sf_close, which frees the handle it comes from.
  std::string error = written == frames ? std::string() : sf_strerror(f);
  sf_close(f);
  return error;
}

}  // namespace tirvo::audio
