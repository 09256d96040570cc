// beacon_decoder.h - Hears TIRVO-2 beacons in audio: tone search and tracking, speed, sync on the call sign and name, soft decoding of the frame.
//
// Samples go in block by block at the rate given at construction; each beacon
// heard comes out through a callback. The stream is searched for the call sign
// every 2 s; the syncs found are looked at every 0.1 s once the stream's last
// word gap is quiet. A certain frame (see kCertainConfidence) comes out at the
// first look with a word gap of silence after it (about half a second after
// the beacon's end at 20 WPM), from a beacon below 0 dB once a second look a
// word gap later agrees. Any other frame comes out once the longest frame it could have would
// be over, about 535 dot units after its start (32 s at 20 WPM). Finish()
// decides the rest at once. Memory is bounded whatever the length of the
// stream: 96 s of the signal, brought down to about 3 kHz, is kept.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tirvo::audio {

struct BeaconEvidence;

// A beacon heard in the audio.
struct HeardBeacon {
  std::string line;        // "QZ9QXV TIRVO " and the frame: what a station would have typed
  std::string frame;       // the 15 hexadecimal characters
  double startSeconds = 0;  // from the start of the stream to the first element of the call sign
  double endSeconds = 0;    // to the end of the frame's last element
  double snrDb = 0;         // key-down tone power over the noise power in 2500 Hz
  double wpm = 0;
  double toneHz = 0;        // at the beacon's middle
  double confidence = 0;    // how likely the frame is exactly what was sent, 0..1
  bool certain = false;     // confidence of at least kCertainConfidence
  // Everything but the confidence and the level that a certain frame needs
  // held: the frame fits the stream, the keying is the beacon's as a whole,
  // no sound was lost within it and, in deep fades, every mark stood clear.
  bool fits = false;
  // Per frame character, each hexadecimal digit's log-likelihood against the
  // frame's own (0 for it): what other stations' hearing adds to.
  std::vector<std::array<float, 16>> characters;
  // The stream through the beacon as this station heard it, kept only for a
  // caller that combines stations (KeepUnsure): decoded together with other
  // stations' evidence, their hearing of the beacon is one.
  std::shared_ptr<const BeaconEvidence> evidence;
};

// No frame heard weaker than this (dB) is certain: half the frames are
// copied at -13.5 dB, few below -16.
inline constexpr double kCertainFloorSnrDb = -17;

// Frames less likely than this are no frames: exact frames measured down to
// -16 dB all had more.
inline constexpr double kFloorConfidence = 0.01;

// The bar for a certain frame, with its fit to the stream: measured so that
// frames reported certain but wrong stay well below 0.5 % at every SNR, pure
// noise included. Over 3,000 frames of synthetic passes (fades of 6 dB among
// them) every frame given 0.999 or more was exact, but not every one given
// 0.98 to 0.999: fading makes the likelihoods a little too sure of themselves.
inline constexpr double kCertainConfidence = 0.999;

// A beacon other stations heard, which this one's decoder may have missed:
// where its call sign should start in this stream and how far off that may
// be (the stations' clocks), and its speed there.
struct ExpectedBeacon {
  double startSeconds = 0;
  double toleranceSeconds = 0;
  double wpm = 0;  // 0: not known
};

// One row of the waterfall: the power spectrum from about 200 to 2000 Hz.
struct WaterfallRow {
  double timeSeconds = 0;  // middle of the analysed stretch
  double firstHz = 0;      // frequency of powerDb[0]
  double binHz = 0;        // spacing of the bins
  std::vector<float> powerDb;
};

class BeaconDecoder {
 public:
  using OnBeacon = std::function<void(const HeardBeacon&)>;
  using OnWaterfall = std::function<void(const WaterfallRow&)>;

  // sampleRate in Hz, 8000 to 192000; any other throws std::invalid_argument.
  BeaconDecoder(double sampleRate, OnBeacon onBeacon);
  ~BeaconDecoder();
  BeaconDecoder(const BeaconDecoder&) = delete;
  BeaconDecoder& operator=(const BeaconDecoder&) = delete;

  // Decodes the next n mono samples (any scale).
  void Push(const float* samples, std::size_t n);
  // The end of the stream: beacons still waiting for data after them are decided now.
  void Finish();

  // A row about every 100 ms, for a live display.
  void SetWaterfall(OnWaterfall onRow);
  // The tone the decoder follows now, if any: the last beacon's while one was
  // heard in the last minute, else the strongest keyed one.
  std::optional<double> FollowedTone() const;
  // Listen only near this tone (Hz) from the next search on, following it as
  // it drifts within 40 Hz; nullopt searches the band again.
  void ForceTone(std::optional<double> hz);

  double SecondsPushed() const;
  // Reports frames however unsure (kFloorConfidence does not apply), for a
  // caller that weighs them with other stations' hearing of the same beacon.
  void KeepUnsure(bool keep);

  // Beacons heard elsewhere in the same pass: a sync at one of them (within
  // its tolerance, at about its speed) is judged from a lower bar, and is not
  // taken for the keying of a beacon reported before it. For a second look
  // at a recording, after other stations' decoders heard what this one's
  // missed.
  void Expect(std::vector<ExpectedBeacon> beacons);

  // Sound is missing from the stream at this place (seconds from its start):
  // the sound system dropped it. No beacon heard across it is certain.
  void MarkLoss(double atSeconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tirvo::audio
