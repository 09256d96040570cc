// fuzz_hex_to_int.cpp - Fuzzes HexToInt: it never fails, and short fields read as written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "decoder/telemetry.h"

namespace {
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int value = tirvo::HexToInt(text);

  // A field of a frame has one or two characters: its leading hexadecimal
  // digits, or 0 ("0x" and "&h" alone are prefixes without digits).
  if (size <= 2) {
    int expected = 0;
    const bool prefix = size == 2 && ((text[0] == '0' && (text[1] | 0x20) == 'x') || (text[0] == '&' && (text[1] | 0x20) == 'h'));
    for (std::size_t i = 0; !prefix && i < size && Digit(text[i]) >= 0; ++i) expected = expected * 16 + Digit(text[i]);
    if (value != expected) {
      std::fprintf(stderr, "fuzz_hex_to_int: got %d, expected %d\n", value, expected);
      std::abort();
    }
  }
  return 0;
}
