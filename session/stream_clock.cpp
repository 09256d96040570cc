// stream_clock.cpp - Dating a live input's samples and telling sound it lost from sound that came late.
#include "stream_clock.h"

#include <algorithm>
#include <cmath>

namespace tirvo {
namespace {
// Readings of this much audio make one stretch (see the header).
constexpr double kStretchSeconds = 30;
}  // namespace

double StreamClock::Base() const { return std::min(previous_, current_); }

bool StreamClock::Known() const { return std::isfinite(Base()); }

std::optional<double> StreamClock::LateFrom() const {
  if (!lateSinceMs_) return std::nullopt;
  return lateFromSeconds_;
}

double StreamClock::LostBefore(double seconds) const {
  double lost = 0;
  for (const SoundLoss& loss : losses_) {
    if (loss.atSeconds <= seconds) lost += loss.seconds;
  }
  return lost;
}

double StreamClock::At(double seconds) const { return Base() + (seconds + LostBefore(seconds)) * 1000; }

std::optional<SoundLoss> StreamClock::Reading(double nowMs, double heardBefore, double heardAfter) {
  // The first sample's time as this read tells it, the sound lost so far allowed for.
  const double firstMs = nowMs - (heardAfter + LostBefore(heardAfter)) * 1000;
  std::optional<SoundLoss> found;
  if (Known() && firstMs - Base() > kLossThresholdMs) {
    if (!lateSinceMs_) {
      lateSinceMs_ = nowMs;
      lateFromSeconds_ = heardBefore;
      leastLateMs_ = firstMs - Base();
    }
    leastLateMs_ = std::min(leastLateMs_, firstMs - Base());
    if (nowMs - *lateSinceMs_ >= kLossConfirmSeconds * 1000) {
      // Every reading for that long was late by at least this much: the
      // sound was lost where the first of them began.
      found = SoundLoss{lateFromSeconds_, leastLateMs_ / 1000};
      losses_.push_back(*found);
      lateSinceMs_.reset();
    }
    if (!found) return found;  // not taken into the clock while it may be a loss
  } else {
    lateSinceMs_.reset();
  }
  const double first = found ? firstMs - found->seconds * 1000 : firstMs;
  if (heardAfter >= stretchEnd_) {
    previous_ = current_;
    current_ = first;
    stretchEnd_ = heardAfter + kStretchSeconds;
  }
  current_ = std::min(current_, first);
  return found;
}

}  // namespace tirvo
