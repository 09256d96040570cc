// line_cleaner.h - Cleans a beacon line that arrives in pieces, with memory bounded by a frame.
//
// A line of a log or a capture can be far longer than any buffer: a run of
// blanks, a call sign repeated for minutes. The cleaning (upper case, every
// "QZ9QXV" removed, then every "TIRVO", then every blank, each as one
// left-to-right pass) only needs what could still become part of a frame, so
// the pieces are pushed through it as they come and nothing else is kept.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "telemetry.h"

namespace tirvo {

// Streaming form of "remove every occurrence of Pattern, scanning left to
// right": characters that could still start an occurrence wait in `pending`;
// the others go on to the next stage at once. Removing an occurrence can join
// two pieces into a new one; that one is not removed, just as a single
// left-to-right replace would leave it.
template <std::size_t N>
class Remover {
 public:
  explicit Remover(const char (&pattern)[N + 1]) : pattern_(pattern) {}

  bool Holding() const { return held_ != 0; }

  template <class Emit>
  void Push(char c, Emit&& emit) {
    if (held_ == 0 && c != pattern_[0]) {
      emit(c);
      return;
    }
    pending_[held_++] = c;
    if (held_ == N && std::memcmp(pending_, pattern_, N) == 0) {
      held_ = 0;
      return;
    }
    std::size_t start = 0;
    while (start < held_ && std::memcmp(pending_ + start, pattern_, held_ - start) != 0) {
      emit(pending_[start++]);
    }
    std::memmove(pending_, pending_ + start, held_ - start);
    held_ -= start;
  }

  template <class Emit>
  void Flush(Emit&& emit) {
    for (std::size_t i = 0; i < held_; ++i) emit(pending_[i]);
    held_ = 0;
  }

  void Reset() { held_ = 0; }

 private:
  const char* pattern_;
  char pending_[N];
  std::size_t held_ = 0;
};

inline constexpr char kCallSign[] = "QZ9QXV";
inline constexpr char kName[] = "TIRVO";

// Cleans one line fed in pieces of any size. Holds at most a frame and one
// character more, plus the few characters that could still start a call
// sign or a name; once the cleaned text is longer than a frame, the rest of
// the line is skipped without being looked at.
class LineCleaner {
 public:
  // Adds the next piece of the line.
  void Feed(std::string_view piece);

  // Ends the line and returns its cleaned text when that is exactly a frame
  // (kFrameLength characters), otherwise an empty view. The view stays valid
  // until the next Feed or Reset.
  std::string_view Finish();

  // Whether the cleaned text is already longer than a frame, so that no
  // later piece can make this line a frame.
  bool TooLong() const { return size_ > kFrameLength; }

  // Starts a new line.
  void Reset();

 private:
  void Keep(char c) {
    if (c == ' ' || size_ > kFrameLength) return;
    if (size_ < kFrameLength) text_[size_] = c;
    ++size_;
  }

  Remover<6> callSign_{kCallSign};
  Remover<5> name_{kName};
  char text_[kFrameLength]{};
  std::size_t size_ = 0;  // kept characters so far, kFrameLength + 1 once too long
};

}  // namespace tirvo
