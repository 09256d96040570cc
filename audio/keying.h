// keying.h - Keying as heard: key-down stretches at any position and length, in dot units.
#pragma once

#include <vector>

namespace tirvo::audio {

// One key-down element as heard: its start and length in units, from a
// beacon's origin. Real keying is not on a grid: both are fractional.
struct Mark {
  double start;
  double length;
  double End() const { return start + length; }
};

}  // namespace tirvo::audio
