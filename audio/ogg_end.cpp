// ogg_end.cpp - Finding an Ogg stream's last page from the end of its bytes and reading its end-of-stream flag.
#include "ogg_end.h"

namespace tirvo::audio {

bool OggEndsCleanly(std::string_view tail) {
  const auto* b = reinterpret_cast<const unsigned char*>(tail.data());
  const std::size_t n = tail.size();
  // From the end backwards: the capture pattern may also turn up inside a
  // page's data, so a candidate counts only if its page ends where the bytes do.
  for (std::size_t p = n >= 27 ? n - 27 + 1 : 0; p-- > 0;) {
    if (b[p] != 'O' || b[p + 1] != 'g' || b[p + 2] != 'g' || b[p + 3] != 'S' || b[p + 4] != 0) continue;
    const std::size_t segments = b[p + 26];
    if (p + 27 + segments > n) continue;
    std::size_t body = 0;
    for (std::size_t s = 0; s < segments; ++s) body += b[p + 27 + s];
    if (p + 27 + segments + body != n) continue;
    constexpr unsigned char kEndOfStream = 0x04;
    return (b[p + 5] & kEndOfStream) != 0;
  }
  return false;
}

}  // namespace tirvo::audio
