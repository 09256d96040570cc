// line_splitter.h - Cuts a stream of 8-bit text into lines at CR LF, a lone CR or a lone LF.
#pragma once

#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

namespace tirvo {

// Takes text in chunks of any size and hands every complete line, without its
// ending, to a callback. A line ends at CR LF, at a lone CR or at a lone LF,
// also when the CR and the LF arrive in different chunks. Every other byte,
// NUL included, is an ordinary character. Memory stays bounded by the longest
// line: lines that lie whole inside a chunk are handed over without a copy.
class LineSplitter {
 public:
  template <class OnLine>
  void Feed(std::string_view chunk, OnLine&& onLine) {
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (p != end && afterCr_ && *p == '\n') ++p;  // the LF of a CR LF split across chunks
    afterCr_ = false;
    while (p != end) {
      const char* brk = FindBreak(p, end);
      if (brk == end) {
        partial_.append(p, end);
        return;
      }
      if (partial_.empty()) {
        onLine(std::string_view(p, static_cast<std::size_t>(brk - p)));
      } else {
        partial_.append(p, brk);
        onLine(std::string_view(partial_));
        partial_.clear();
      }
      p = brk + 1;
      if (*brk == '\r') {
        if (p == end) {
          afterCr_ = true;
        } else if (*p == '\n') {
          ++p;
        }
      }
    }
  }

  // Hands over the last line when the text did not end with a line ending.
  template <class OnLine>
  void Finish(OnLine&& onLine) {
    if (!partial_.empty()) onLine(std::string_view(partial_));
    partial_.clear();
    afterCr_ = false;
  }

 private:
  // The first CR or LF in [p, end), or end. Looks at 16 bytes at a time
  // where the processor allows, since this scan touches every byte of a log.
  static const char* FindBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
      if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    for (; p != end; ++p) {
      if (*p == '\n' || *p == '\r') return p;
    }
    return end;
  }

  std::string partial_;
  bool afterCr_ = false;
};

}  // namespace tirvo
