// cw_text.h - A streaming Morse decoder for any CW at a given tone: each character as it is keyed, marked certain or not.
//
// Samples go in block by block. The tone is mixed down, its envelope taken
// every 5 ms, the key-down and key-up levels followed, and the keying read
// with hysteresis; the dot length is fitted to the recent marks and gaps. A
// character comes out once two dot units of silence follow its last element,
// a blank after five, and a line break after a long silence (a transmission's
// end). Nothing comes out while the marks do not stand clearly above the
// noise. Memory is bounded whatever the length of the stream.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tirvo::audio {

// One character heard.
struct CwChar {
  // 'A' to 'Z', '0' to '9' or punctuation; ' ' a word gap; '\n' a long
  // silence after text; 0 a pattern Morse has no character for.
  char ch = 0;
  std::string pattern;       // the elements as read, '.' and '-'; empty for a gap
  bool certain = false;      // a character whose every element was clear in length and level
  double markEndSeconds = 0;  // stream time of the end of the last element before it
  double wpm = 0;            // the speed the elements were read at
};

class CwTextDecoder {
 public:
  using OnChar = std::function<void(const CwChar&)>;

  // sampleRate in Hz, 8000 to 192000; any other throws std::invalid_argument.
  CwTextDecoder(double sampleRate, OnChar onChar);
  ~CwTextDecoder();
  CwTextDecoder(const CwTextDecoder&) = delete;
  CwTextDecoder& operator=(const CwTextDecoder&) = delete;

  // The tone to listen at (Hz). A small change follows a drifting tone; a
  // larger one is another signal: the text so far is closed with a line
  // break, and the seconds since the last such change (up to 3) are read
  // again at the new tone, as are those heard while no tone was set.
  void SetTone(std::optional<double> hz);
  // The speed expected (WPM), such as a beacon's: the reading starts from it.
  void SetSpeedHint(std::optional<double> wpm);
  // Decodes the next n mono samples (any scale).
  void Push(const float* samples, std::size_t n);

  std::optional<double> Tone() const;
  double Wpm() const;
  double SecondsPushed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tirvo::audio
