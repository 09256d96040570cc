// stream_clock.h - The UTC time of each sample of a live sound input, and the sound the input lost.
//
// A live input brings samples in reads. Each read, the computer's clock less
// the audio heard so far gives the time of the stream's first sample. A read
// that comes late (the system busy, the server's buffering) gives a later
// time, never an earlier one, so the earliest reading wins; only readings of
// the last stretch or two count, since the sound card's clock and the
// computer's drift apart a little over hours.
//
// When sound is dropped (the sound system's buffer overran while the computer
// was too busy to read it), every later reading stays later by the sound lost:
// the clock takes that for a loss once it has lasted kLossConfirmSeconds, so
// that a server that is only catching up is not mistaken for one, and the
// samples after it are dated that much later.
#pragma once

#include <limits>
#include <optional>
#include <vector>

namespace tirvo {

// Sound missing from a live input.
struct SoundLoss {
  double atSeconds = 0;  // the place in the stream (seconds of audio heard) where sound is missing
  double seconds = 0;    // how much is missing
};

class StreamClock {
 public:
  // A reading later than the clock by this much is a loss in the making.
  // Readings on a machine with both cores busy were within 150 ms of it.
  static constexpr double kLossThresholdMs = 250;
  // ... and is one once it has lasted this long.
  static constexpr double kLossConfirmSeconds = 2;

  // A read at `nowMs` (UTC, milliseconds) of the audio from `heardBefore` to
  // `heardAfter` seconds into the stream; gives the sound found lost, if any.
  std::optional<SoundLoss> Reading(double nowMs, double heardBefore, double heardAfter);
  bool Known() const;
  // Where in the stream (seconds) the readings began to come late by more
  // than kLossThresholdMs, while they still do: sound may be lost there.
  std::optional<double> LateFrom() const;
  // The UTC time, in milliseconds, of the sample `seconds` into the stream.
  double At(double seconds) const;

 private:
  double Base() const;
  double LostBefore(double seconds) const;

  double previous_ = std::numeric_limits<double>::infinity();
  double current_ = std::numeric_limits<double>::infinity();
  double stretchEnd_ = 0;
  std::vector<SoundLoss> losses_;
  // The readings late by more than kLossThresholdMs, from the first of them on.
  std::optional<double> lateSinceMs_;
  double lateFromSeconds_ = 0;
  double leastLateMs_ = 0;
};

}  // namespace tirvo
