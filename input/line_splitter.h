// line_splitter.h - Cuts a stream of 8-bit text into lines at CR LF, a lone CR or a lone LF.
#pragma once

#include <cstring>
#include <string>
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
  static const char* FindBreak(const char* p, const char* end) {
    for (; p != end; ++p) {
      if (*p == '\n' || *p == '\r') return p;
    }
    return end;
  }

  std::string partial_;
  bool afterCr_ = false;
};

}  // namespace tirvo
