// fuzz_content_kind.cpp - Fuzzes KindOfContent: any bytes are told apart without fault, and the plain cases read as they must.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "input/content_kind.h"

using tirvo::ContentKind;
using tirvo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const ContentKind whole = tirvo::KindOfContent(head, true);
  const ContentKind part = tirvo::KindOfContent(head, false);
  for (const ContentKind kind : {whole, part}) {
    const std::string why = tirvo::NotTextReason(kind);
    Check((kind == ContentKind::kText) == why.empty(), "fuzz_content_kind", "a reason given for text, or none for what is not");
    Check(why.empty() || why.back() == '.', "fuzz_content_kind", "a reason that does not end with a period");
  }
  // Printable ASCII in lines is text, whatever its length.
  bool plain = true;
  for (const char c : head) plain = plain && ((c >= ' ' && c < 0x7f) || c == '\n' || c == '\r' || c == '\t');
  if (plain) {
    Check(whole == ContentKind::kText && part == ContentKind::kText, "fuzz_content_kind", "plain text not taken for text");
    // NULs that end a whole file are a crash's padding, not binary content.
    const std::string padded = std::string(head) + std::string(64, '\0');
    Check(tirvo::KindOfContent(padded, true) == ContentKind::kText, "fuzz_content_kind", "text with trailing NULs not text");
  }
  return 0;
}
