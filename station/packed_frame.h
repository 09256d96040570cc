// packed_frame.h - A cleaned frame's 15 characters in 8 bytes, and back.
//
// Nearly every frame is 15 hexadecimal digits: those pack into a 60-bit
// integer, 4 bits a digit, first digit highest. A cleaned frame may hold any
// other character too (fifteen letters are a frame), so such a frame keeps
// its characters as they are beside a marker that no packed frame uses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "decoder/telemetry.h"

namespace tirvo {

// The marker in the packed column of a frame that is not all hexadecimal.
inline constexpr std::int64_t kUnpackedFrame = -1;

struct PackedFrame {
  std::int64_t packed = kUnpackedFrame;  // 60 bits, or kUnpackedFrame
  std::string other;                     // the 15 characters when not packed, else empty
};

// Packs a cleaned frame (exactly 15 characters, upper case as cleaning leaves it).
PackedFrame PackFrame(std::string_view frame);

// The 15 characters of a stored frame. A stored pair that is neither a
// packed frame nor 15 other characters (a damaged row) gives false.
bool UnpackFrame(std::int64_t packed, std::string_view other, std::array<char, kFrameLength>& frame);

// Field readings straight from the packed integer, as AnalogField and
// StatusDigit give them for the unpacked characters.
inline int PackedAnalogField(std::int64_t packed, int k) {
  return static_cast<int>((packed >> (4 * (15 - 2 * k))) & 0xFF);
}
inline int PackedStatusDigit(std::int64_t packed, int digit) {
  return static_cast<int>((packed >> (4 * (2 - digit))) & 0xF);
}

}  // namespace tirvo
