// packed_frame.cpp - Packing and unpacking a frame's characters.
#include "packed_frame.h"

namespace tirvo {
namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

PackedFrame PackFrame(std::string_view frame) {
  PackedFrame out;
  if (frame.size() != kFrameLength) {
    out.other = std::string(frame);
    return out;
  }
  std::int64_t packed = 0;
  for (char c : frame) {
    const int d = DigitOf(c);
    if (d < 0) {
      // Lower-case digits never reach here from the cleaning; kept as they
      // are all the same, so that unpacking gives back exactly what came in.
      out.other = std::string(frame);
      return out;
    }
    packed = (packed << 4) | d;
  }
  out.packed = packed;
  return out;
}

bool UnpackFrame(std::int64_t packed, std::string_view other, std::array<char, kFrameLength>& frame) {
  if (packed == kUnpackedFrame) {
    if (other.size() != kFrameLength) return false;
    for (std::size_t i = 0; i < kFrameLength; ++i) frame[i] = other[i];
    return true;
  }
  if (packed < 0 || packed >= (std::int64_t{1} << 60) || !other.empty()) return false;
  for (int i = static_cast<int>(kFrameLength) - 1; i >= 0; --i) {
    frame[static_cast<std::size_t>(i)] = kDigits[packed & 0xF];
    packed >>= 4;
  }
  return true;
}

}  // namespace tirvo
