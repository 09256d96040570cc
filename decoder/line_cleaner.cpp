// line_cleaner.cpp - The streaming line cleaning.
#include "line_cleaner.h"

namespace tirvo {
namespace {
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

void LineCleaner::Feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  auto keep = [this](char c) { Keep(c); };
  auto toName = [this, &keep](char c) { name_.Push(c, keep); };
  while (p != end && !TooLong()) {
    // With nothing pending in either removal, a blank can only vanish: long
    // runs of blanks between beacons are skipped without the stages.
    if (!callSign_.Holding() && !name_.Holding()) {
      while (p != end && *p == ' ') ++p;
      if (p == end) break;
    }
    callSign_.Push(AsciiUpper(*p++), toName);
  }
}

std::string_view LineCleaner::Finish() {
  auto keep = [this](char c) { Keep(c); };
  auto toName = [this, &keep](char c) { name_.Push(c, keep); };
  callSign_.Flush(toName);
  name_.Flush(keep);
  return size_ == kFrameLength ? std::string_view(text_, kFrameLength) : std::string_view();
}

void LineCleaner::Reset() {
  callSign_.Reset();
  name_.Reset();
  size_ = 0;
}

}  // namespace tirvo
