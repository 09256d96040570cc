// morse.cpp - Morse patterns of letters, digits and punctuation, and the keying of a text.
#include "morse.h"

#include <array>
#include <cctype>
#include <utility>

namespace tirvo::audio {
namespace {

// The punctuation of amateur traffic (ITU-R M.1677).
constexpr std::pair<char, const char*> kPunctuation[] = {
    {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'\'', ".----."}, {'!', "-.-.--"}, {'/', "-..-."},
    {'(', "-.--."},  {')', "-.--.-"}, {'&', ".-..."},  {':', "---..."}, {';', "-.-.-."}, {'=', "-...-"},
    {'+', ".-.-."},  {'-', "-....-"}, {'"', ".-..-."}, {'@', ".--.-."}};

// Never returns null: a character without a code gives "", which callers see as no elements. The
// pointer is to a string literal, so views of it stay valid.
const char* Code(char c) {
  static const std::array<const char*, 26> letters = {
      ".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",  ".---", "-.-",  ".-..", "--",
      "-.",   "---",  ".--.", "--.-", ".-.", "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
  static const std::array<const char*, 10> digits = {"-----", ".----", "..---", "...--", "....-",
                                                     ".....", "-....", "--...", "---..", "----."};
  // The cast comes first because toupper is undefined for a negative char.
  const unsigned char u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
  if (u >= 'A' && u <= 'Z') return letters[u - 'A'];
  if (u >= '0' && u <= '9') return digits[u - '0'];
  for (const auto& [mark, code] : kPunctuation) {
    if (mark == c) return code;
  }
  return "";
}

// Lays the pattern out from unit 0: ".-" gives {0, 1} and {2, 3}, the dash starting after the dot
// and one gap.
std::vector<KeyElement> Build(char c) {
  std::vector<KeyElement> out;
  int at = 0;
  for (const char* p = Code(c); *p; ++p) {
    const int len = *p == '-' ? 3 : 1;
    out.push_back({at, len});
    at += len + kElementGap;
  }
  return out;
}

}  // namespace

// The table is built on the first call and never changed, so the returned reference stays valid.
// The unsigned index keeps negative chars in range.
const std::vector<KeyElement>& MorseElements(char c) {
  static const std::array<std::vector<KeyElement>, 256> table = [] {
    std::array<std::vector<KeyElement>, 256> t;
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = Build(static_cast<char>(i));
    return t;
  }();
  return table[static_cast<unsigned char>(c)];
}

std::string_view MorseCode(char c) { return Code(c); }

char MorseChar(std::string_view pattern) {
  // Every pattern of up to 7 elements has its place in a table of 255: a
  // leading 1 bit, then 0 for a dot and 1 for a dash.
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int i = 1; i < 256; ++i) {
      const char c = static_cast<char>(i);
      // Code gives both cases one pattern, so a lower-case letter, coming later, would overwrite
      // the capital.
      if (std::islower(static_cast<unsigned char>(c))) continue;
      const std::string_view code = Code(c);
      if (code.empty() || code.size() > 7) continue;
      // The leading 1 keeps lengths apart: "." is 2, ".." is 4, and "-." goes 1, 3, 6.
      unsigned index = 1;
      for (char e : code) index = index * 2 + (e == '-');
      t[index] = c;
    }
    return t;
  }();
  // Seven elements reach index 255 at most; an eighth would run past the table.
  if (pattern.empty() || pattern.size() > 7) return 0;
  unsigned index = 1;
  for (char e : pattern) {
    if (e != '.' && e != '-') return 0;
    index = index * 2 + (e == '-');
  }
  return table[index];
}

int MorseLength(char c) {
  const auto& e = MorseElements(c);
  return e.empty() ? 0 : e.back().start + e.back().length;
}

std::vector<KeyElement> KeyText(std::string_view text, int& units) {
  std::vector<KeyElement> out;
  int at = 0;
  bool started = false;
  int gap = 0;
  for (char c : text) {
    if (c == ' ') {
      // Set, not added, so a run of blanks makes one word gap, and trailing blanks add nothing to
      // the units.
      gap = kWordGap;
      continue;
    }
    const auto& e = MorseElements(c);
    // Skipped before the gap is used, so a blank before an unknown character still counts.
    if (e.empty()) continue;
    // "E T" keys E at 0, then T at 1 + 7 = 8, and units becomes 11.
    if (started) at += gap ? gap : kCharGap;
    for (const KeyElement& k : e) out.push_back({at + k.start, k.length});
    at += MorseLength(c);
    started = true;
    gap = 0;
  }
  units = at;
  return out;
}

}  // namespace tirvo::audio
