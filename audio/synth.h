// synth.h - A synthetic beacon pass: keyed beacons with drift, fading and noise, for tests and benchmarks.
//
// SNR is the key-down tone power over the power of the noise in 2500 Hz, at
// the unfaded level. Everything is determined by the seed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tirvo::audio {

struct SynthOptions {
  double sampleRate = 48000;
  double wpm = 20;
  double toneHz = 800;
  // Linear drift, up during one beacon and down during the next, turning in
  // the gaps; the first beacon is at toneHz at its middle.
  double driftHzPerSecond = 0;
  // Slow fading: the level falls by up to fadeDepthDb, over fadePeriodSeconds.
  double fadeDepthDb = 0;
  double fadePeriodSeconds = 8;
  double fadePhase = 0;  // radians into the fade's cycle at the pass's start (0: at full level)
  std::optional<double> snrDb;  // no noise when absent
  double amplitude = 0.3;       // key-down amplitude of the tone
  int beacons = 1;
  double leadSeconds = 2;       // silence before the first beacon
  double gapSeconds = 3;        // silence between beacons: gapSeconds + up to gapJitterSeconds
  double gapJitterSeconds = 2;
  double tailSeconds = 2;       // silence after the last beacon
  bool groupedFrame = false;    // "9C B9 B8 ..." with word gaps instead of 15 characters in one word
  std::vector<std::string> frames;  // the frames to key; random ones after these run out
  // How a real transmitter keys (the defaults key textbook timing):
  double elementJitter = 0;   // each element and gap scaled by 1 + this times a standard normal
  double dotUnits = 1;        // weighting: key-down of a dot, the gap after each element shortened to match
  double dashDots = 3;        // a dash in dots
  double charGapUnits = 3;    // between characters (Farnsworth timing stretches it)
  double wordGapUnits = 7;    // between words
  double speedWander = 0;     // the unit varies by up to this fraction, slowly, within each beacon
  double edgeSeconds = 0.004; // rise and fall of the key (0: hard keying, with clicks)
  // Each element's tone started afresh at the same phase, as keyers made in
  // software often do (a transmitter's oscillator runs on through the gaps).
  bool phaseRestart = false;
  std::uint64_t seed = 1;
  // Another CW signal (text repeated for the whole pass) and a steady carrier.
  std::string otherText;
  double otherToneHz = 1500;
  double otherWpm = 18;
  double otherAmplitude = 0.3;
  std::optional<double> carrierHz;
  double carrierAmplitude = 0.3;
  // Key only `otherText` (and the carrier): no beacon at all.
  bool noBeacon = false;
  // The beacon's tone alone, key always down, no noise: what an ideal
  // receiver that knows the tone correlates with (phaseOffset pi/2 for the
  // quadrature one).
  bool referenceOnly = false;
  double phaseOffset = 0;
};

// A keyed beacon, as sent.
struct SynthBeacon {
  std::string frame;   // the 15 characters
  double start = 0;    // seconds from the start of the pass to the first element's start
  double end = 0;      // to the last element's end
  double toneHz = 0;   // at the beacon's middle
};

// Makes the pass piece by piece, so a long one needs no memory of its own.
class PassSynth {
 public:
  explicit PassSynth(const SynthOptions& options);
  // Writes up to n samples; returns how many (0 at the end of the pass).
  std::size_t Generate(float* out, std::size_t n);
  std::size_t TotalSamples() const { return total_; }
  double NoiseSigma() const { return noiseSigma_; }
  const std::vector<SynthBeacon>& Beacons() const { return beacons_; }
  // Every key-down element of the beacons (source 0) or of the other signal
  // (1), in order: its nominal start and end, in seconds from the pass's start.
  std::vector<std::pair<double, double>> KeyedSeconds(int source) const;

 private:
  struct Keyed {
    std::int64_t on, off;  // samples
    int source;            // 0 the beacon, 1 the other signal
  };
  float Noise();
  double KeyLevel(std::int64_t n, std::size_t& cursor, int source) const;

  SynthOptions o_;
  struct Segment {
    double from, to, hz, slope;  // the tone from `from` to `to` is hz + slope (t - from)
  };
  std::vector<SynthBeacon> beacons_;
  std::vector<Segment> segments_;
  std::size_t segment_ = 0;
  std::vector<Keyed> keys_[2];
  std::size_t cursor_[2] = {0, 0};
  std::size_t total_ = 0;
  std::int64_t n_ = 0;
  double phase_[3] = {0, 0, 0};
  std::size_t restarted_ = static_cast<std::size_t>(-1);  // the beacon's element whose tone phaseRestart last started
  double noiseSigma_ = 0;
  std::uint64_t rng_;
  bool spare_ = false;
  double spareValue_ = 0;
};

// The whole pass in memory, for short ones.
std::vector<float> Synthesise(const SynthOptions& options, std::vector<SynthBeacon>* beacons = nullptr);

// Writes mono float samples as a sound file; `format` is a libsndfile format
// (for example SF_FORMAT_WAV | SF_FORMAT_PCM_16). Returns an error text or empty.
std::string WriteSoundFile(const std::string& path, const std::vector<float>& samples, int sampleRate, int format,
                           int channels = 1);

// The line a beacon's frame gives when typed: "QZ9QXV TIRVO " and the frame.
std::string BeaconLine(const std::string& frame);

}  // namespace tirvo::audio
