// line_splitter.h - Cuts a stream of 8-bit text into lines at CR LF, a lone CR or a lone LF.
#pragma once

#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>
#include <utility>

namespace tirvo {

// Takes text in chunks of any size and cuts it into lines. A line ends at
// CR LF, at a lone CR or at a lone LF, also when the CR and the LF arrive in
// different chunks. Every other byte, NUL included, is an ordinary character.
//
// Nothing is copied or kept: a sink receives
//   Line(text)  a whole line that lies inside one chunk, without its ending;
//   Part(text)  the next piece of a line that goes on past its chunk;
//   End()       the end of the line whose pieces came through Part.
// so memory stays bounded whatever the length of a line. LineCollector below
// joins the pieces where whole lines are wanted.
class LineSplitter {
 public:
  template <class Sink>
  void Feed(std::string_view chunk, Sink& sink) {
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    if (p != end && afterCr_ && *p == '\n') ++p;  // the LF of a CR LF split across chunks
    afterCr_ = false;
    while (p != end) {
      const char* brk = FindBreak(p, end);
      if (brk == end) {
        sink.Part(std::string_view(p, static_cast<std::size_t>(end - p)));
        inLine_ = true;
        return;
      }
      const std::string_view text(p, static_cast<std::size_t>(brk - p));
      if (inLine_) {
        if (!text.empty()) sink.Part(text);
        sink.End();
        inLine_ = false;
      } else {
        sink.Line(text);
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

  // Ends the last line when the text did not end with a line ending.
  template <class Sink>
  void Finish(Sink& sink) {
    if (inLine_) sink.End();
    inLine_ = false;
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

  bool inLine_ = false;  // a line's pieces have been handed over, its end not yet
  bool afterCr_ = false;
};

// A sink that joins the pieces and hands every line whole to a callback.
// It holds a whole line, so it is for text that is in memory anyway, and for
// tests; readers of files use a sink that keeps nothing.
template <class OnLine>
class LineCollector {
 public:
  explicit LineCollector(OnLine onLine) : onLine_(std::move(onLine)) {}
  void Line(std::string_view text) { onLine_(text); }
  void Part(std::string_view text) { held_.append(text); }
  void End() {
    onLine_(std::string_view(held_));
    held_.clear();
  }

 private:
  OnLine onLine_;
  std::string held_;
};

}  // namespace tirvo
