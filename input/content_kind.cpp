// content_kind.cpp - Counting the control characters of a file's first bytes.
#include "content_kind.h"

namespace tirvo {
namespace {

// Below this many control characters nothing is told: text it is.
constexpr std::size_t kFewestToTell = 256;

// Bytes from 0x80 up are not counted, so the accented letters of UTF-8 or Latin-1 text never weigh
// against it.
bool IsControl(unsigned char c) {
  return c < 0x20 ? !(c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1B) : c == 0x7F;
}

}  // namespace

ContentKind KindOfContent(std::string_view head, bool wholeFile) {
  // Tested before the count: ASCII text in UTF-16 has a NUL in every character and would pass for
  // binary.
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) return ContentKind::kUtf16Text;
  // When the head is only part of the file, NULs at its end may lie mid-file, so they count.
  if (wholeFile) {
    while (!head.empty() && head.back() == '\0') head.remove_suffix(1);
  }
  std::size_t control = 0;
  for (const char c : head) control += IsControl(static_cast<unsigned char>(c)) ? 1 : 0;
  // Of 65536 bytes, 6554 must be control characters to tell binary; under 2560 bytes the fixed 256
  // decides.
  return control >= kFewestToTell && control * 10 > head.size() ? ContentKind::kBinary : ContentKind::kText;
}

std::string NotTextReason(ContentKind kind) {
  switch (kind) {
    case ContentKind::kText:
      break;
    case ContentKind::kUtf16Text:
      return "It is text in UTF-16, which is not read; save it as UTF-8 or ASCII text.";
    case ContentKind::kBinary:
      return "It is neither text nor a recording: it holds NUL bytes and other control characters. Raw audio "
             "samples (signed 16-bit little-endian mono) are decoded on the command line with --audio-rate HZ.";
  }
  return {};
}

}  // namespace tirvo
