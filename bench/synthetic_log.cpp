// synthetic_log.cpp - Generator of the benchmark log.
#include "synthetic_log.h"

#include <array>
#include <cstdio>
#include <random>

namespace tirvo {
namespace {

// One draw in 0..n-1. Draws go into named values before use, so that the
// text never depends on the order in which a compiler evaluates arguments.
unsigned Draw(std::mt19937& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

// Lowers about one capital in four. Digits and spaces return before the draw, so how far the
// generator advances depends on the text.
char MixCase(char c, std::mt19937& rng) {
  if (c >= 'A' && c <= 'Z' && (rng() & 3) == 0) return static_cast<char>(c - 'A' + 'a');
  return c;
}

void AppendFrameLine(std::string& out, std::mt19937& rng) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  // Styles 0 and 1 give the full prefix and spaced digits, 2 drops the second word and runs all 15
  // digits together, and 3 has spaced digits with no prefix.
  const unsigned style = rng() % 4;
  if (style != 3) line += "QZ9QXV ";
  if (style == 0 || style == 1) line += "TIRVO ";
  for (int field = 0; field < 6; ++field) {
    line += kHex[rng() % 16];
    line += kHex[rng() % 16];
    if (style != 2) line += ' ';
  }
  for (int digit = 0; digit < 3; ++digit) {
    line += kHex[rng() % 16];
    if (digit < 2 && style != 2) line += ' ';
  }
  for (char c : line) out += MixCase(c, rng);
  out += "\r\n";
}

void AppendOtherLine(std::string& out, std::mt19937& rng) {
  static constexpr std::array<const char*, 6> kNotes = {
      "QSB, copy uncertain", "73 de station, pass over", "beacon weak near horizon",
      "AOS", "LOS", "rst 559 qrm from a nearby station on the band edge"};
  char buf[64];
  switch (Draw(rng, 4)) {
    case 0: {
      // Declarators are evaluated left to right, so the four draws keep a fixed order. A day of 1
      // to 28 is always a valid date.
      const unsigned day = 1 + Draw(rng, 28), hour = Draw(rng, 24), minute = Draw(rng, 60), second = Draw(rng, 60);
      std::snprintf(buf, sizeof buf, "2026-12-%02u %02u:%02u:%02u UTC", day, hour, minute, second);
      out += buf;
      break;
    }
    case 1:
      out += kNotes[rng() % kNotes.size()];
      break;
    case 2:
      break;  // empty line
    default: {
      const unsigned elevation = Draw(rng, 90), azimuth = Draw(rng, 360);
      // The cast comes before the subtraction because unsigned arithmetic would wrap below zero;
      // the range is -3500 to 3499.
      const int doppler = static_cast<int>(Draw(rng, 7000)) - 3500;
      std::snprintf(buf, sizeof buf, "el %u az %u doppler %+d Hz", elevation, azimuth, doppler);
      out += buf;
    }
  }
  out += "\r\n";
}

}  // namespace

// Equal arguments give equal text. Only whole lines are added, so the result may run past `bytes`
// by part of a line.
std::string MakeSyntheticLog(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  // The longest line is 52 characters with its line end, so the spare 128 prevents reallocation.
  out.reserve(bytes + 128);
  while (out.size() < bytes) {
    if (rng() % 10 < 6) {
      AppendFrameLine(out, rng);
    } else {
      AppendOtherLine(out, rng);
    }
  }
  return out;
}

}  // namespace tirvo
