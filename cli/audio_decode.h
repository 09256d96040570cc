// audio_decode.h - Decoding a recording or raw samples for the command line: the beacon decoder fed block by block, progress, interrupts.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "audio/beacon_decoder.h"
#include "audio/sound_reader.h"

namespace tirvo {

struct AudioDecodeOptions {
  // Raw samples come from this descriptor: it is waited on in short steps,
  // so that an interrupt ends a run whose input is silent. -1 for a recording.
  int rawFd = -1;
  // Where the progress line goes (a terminal), or null for none.
  std::FILE* progress = nullptr;
  // Asked between blocks: true ends the decode at once.
  std::function<bool()> stop;
  // A stopped decode still decides the beacons heard so far (when following).
  bool finishWhenStopped = false;
  // Called after each block, to let requests and writes go on.
  std::function<void()> between;
};

// The progress line of a recording being decoded, rewritten in place on a
// terminal: "decoded 1:23 of 10:00 (13 %)".
class ProgressLine {
 public:
  // `out` null: nothing is shown. `label` is said first ("station.ogg: ").
  ProgressLine(std::FILE* out, std::string label) : out_(out), label_(std::move(label)) {}
  // Shows how much of `reader` is read, at most a few times a second unless `last`.
  void Show(const audio::SoundReader& reader, bool last) { Show(reader.SecondsRead(), reader.Seconds(), last); }
  // The same for `done` seconds of `total` (0: not known).
  void Show(double done, double total, bool last);
  // Ends a line still being rewritten, as it stands, so that what is said
  // next stands on its own line.
  void End();

 private:
  std::FILE* out_;
  std::string label_;
  bool shown_ = false;
  bool open_ = false;  // a line is on the terminal without its end
  double done_ = 0, total_ = 0;
  std::chrono::steady_clock::time_point lastShown_{};
};

// Feeds every sample of `reader` to a beacon decoder at the reader's rate;
// each beacon heard goes to `onBeacon`, in order. Unless stopped, the end of
// the stream decides the beacons still open. Returns where reading ended.
audio::ReadEnd DecodeAudio(audio::SoundReader& reader, const AudioDecodeOptions& options,
                           const std::function<void(const audio::HeardBeacon&)>& onBeacon);

}  // namespace tirvo
