// start_time.cpp - Reading a recording's start stamp from its name or from an option.
#include "start_time.h"

#include "decoder/reception_time.h"

namespace tirvo::audio {
namespace {

bool Digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// "YYYY-MM-DD?HH?MM?SS" at `at`, with `t` the date's separator from the time
// and `sep` the one between the time's fields.
std::optional<std::int64_t> StampAt(std::string_view s, std::size_t at, std::string_view t, char sep) {
  int y, mo, d, h, mi, se;
  if (!Digits(s, at, 4, y) || at + 19 > s.size() || s[at + 4] != '-' || !Digits(s, at + 5, 2, mo) || s[at + 7] != '-' ||
      !Digits(s, at + 8, 2, d) || t.find(s[at + 10]) == std::string_view::npos || !Digits(s, at + 11, 2, h) ||
      s[at + 13] != sep || !Digits(s, at + 14, 2, mi) || s[at + 16] != sep || !Digits(s, at + 17, 2, se))
    return std::nullopt;
  return UnixSecondsOf(y, mo, d, h, mi, se);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int64_t> StartFromFileName(std::string_view name) {
  // The folders a file sits in say nothing about when it was recorded.
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  for (std::size_t at = 0; at + 19 <= name.size(); ++at) {
    // A stamp stands on its own, not inside a longer run of digits.
    if (at > 0 && IsDigit(name[at - 1])) continue;
    if (at + 19 < name.size() && IsDigit(name[at + 19])) continue;
    if (auto t = StampAt(name, at, "T", '-')) return t;
  }
  return std::nullopt;
}

std::optional<std::int64_t> ParseStartOption(std::string_view text) {
  // The same forms as every other time the program is given.
  const auto read = ReadUtcText(text);
  if (!read) return std::nullopt;
  return read->ms;
}

}  // namespace tirvo::audio
