// morse.h - The Morse code of letters, digits and punctuation, and its keying on a grid of dot units.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tirvo::audio {

// One key-down element: its first unit and its length in units (1 dot, 3 dash).
struct KeyElement {
  int start;
  int length;
};

// The pattern of a character in dots and dashes (".-" for A); letters in
// either case, digits and the common punctuation; empty for any other.
std::string_view MorseCode(char c);
// The character a pattern of dots and dashes stands for (upper case), or 0
// when Morse has none here.
char MorseChar(std::string_view pattern);

// The elements of one character, counted from the character's first unit;
// empty for a character Morse has no code for here.
const std::vector<KeyElement>& MorseElements(char c);
// Units from a character's first element's start to its last element's end.
int MorseLength(char c);
// The longest character a beacon keys: `0`, five dashes.
inline constexpr int kLongestCharacterUnits = 19;

// Units between elements, characters and words (PARIS timing).
inline constexpr int kElementGap = 1;
inline constexpr int kCharGap = 3;
inline constexpr int kWordGap = 7;

// The key-down elements of a whole text, blanks giving word gaps, counted
// from the first element; `units` receives the span up to the last
// element's end.
std::vector<KeyElement> KeyText(std::string_view text, int& units);

// The hexadecimal digits a frame is made of, in the order of their values.
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

}  // namespace tirvo::audio
