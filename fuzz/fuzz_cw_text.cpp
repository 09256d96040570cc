// fuzz_cw_text.cpp - Fuzzes the CW text decoder with any samples and tone changes: whatever it gives is a well-formed character.
//
// The first bytes choose the tone, the speed expected and where the tone
// changes; the rest, read as 32-bit floats (not-a-number and infinities
// included), is played over and over for six seconds at 8 kHz.
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/cw_text.h"
#include "audio/morse.h"
#include "fuzz/check.h"

using tirvo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const double tone = 100 + 20.0 * data[0];
  const std::optional<double> wpm = data[1] ? std::optional<double>(data[1] / 3.0) : std::nullopt;
  const std::size_t retuneAt = data[2] * 200u;
  const double retuneTo = 100 + 20.0 * data[3];
  std::vector<float> samples((size - 4) / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) std::memcpy(&samples[i], data + 4 + 4 * i, 4);
  if (samples.empty()) return 0;

  tirvo::audio::CwTextDecoder* self = nullptr;
  char last = '\n';
  tirvo::audio::CwTextDecoder decoder(8000, [&](const tirvo::audio::CwChar& c) {
    const bool gap = c.ch == ' ' || c.ch == '\n';
    Check(gap == c.pattern.empty(), "fuzz_cw_text", "a gap with elements, or a character without");
    Check(c.pattern.find_first_not_of(".-") == std::string::npos && c.pattern.size() <= 8, "fuzz_cw_text", "a pattern of other than dots and dashes");
    Check(gap || c.ch == tirvo::audio::MorseChar(c.pattern), "fuzz_cw_text", "a character that is not its pattern's");
    Check(!c.certain || c.ch != 0, "fuzz_cw_text", "a pattern without a character said certain");
    Check(!(c.ch == ' ' && last == ' '), "fuzz_cw_text", "two word gaps in a row");
    Check(!(c.ch == '\n' && last == '\n'), "fuzz_cw_text", "two line breaks in a row");
    Check(c.markEndSeconds <= self->SecondsPushed() + 1e-9, "fuzz_cw_text", "a character ends after the samples pushed");
    Check(c.wpm >= 4.99 && c.wpm <= 60.01, "fuzz_cw_text", "speed out of range");
    last = c.ch;
  });
  self = &decoder;
  decoder.SetTone(tone);
  decoder.SetSpeedHint(wpm);
  const std::size_t total = 6 * 8000;
  for (std::size_t at = 0; at < total;) {
    const std::size_t offset = at % samples.size();
    const std::size_t n = std::min({samples.size() - offset, total - at, std::size_t{80}});
    if (at <= retuneAt && retuneAt < at + n) decoder.SetTone(data[3] == 0 ? std::nullopt : std::optional<double>(retuneTo));
    decoder.Push(samples.data() + offset, n);
    at += n;
  }
  return 0;
}
