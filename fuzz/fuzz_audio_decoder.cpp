// fuzz_audio_decoder.cpp - Fuzzes the beacon decoder with any samples: whatever it reports is a well-formed beacon.
//
// The input, read as 16-bit samples, is played over and over for seven
// seconds at 8 kHz, so that the tone tracks and the sync search run.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/beacon_decoder.h"
#include "decoder/telemetry.h"
#include "fuzz/check.h"

using tirvo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<float> samples(size / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::int16_t v;
    std::memcpy(&v, data + 2 * i, 2);
    samples[i] = static_cast<float>(v) / 32768.f;
  }
  double lastStart = -1;
  tirvo::audio::BeaconDecoder decoder(8000, [&](const tirvo::audio::HeardBeacon& b) {
    Check(b.frame.size() == tirvo::kFrameLength, "fuzz_audio_decoder", "a frame is not 15 characters");
    std::array<char, tirvo::kFrameLength> cleaned{};
    Check(tirvo::CleanToFrame(b.line, cleaned) && std::string(cleaned.begin(), cleaned.end()) == b.frame, "fuzz_audio_decoder",
          "the line does not clean to the frame");
    // Certain needs the confidence bar and more (the frame's fit to the
    // stream, its level, no sound lost across it): a frame over the bar may
    // still not be certain, but a certain one is never under it.
    Check(b.confidence >= 0 && b.confidence <= 1 && (!b.certain || b.confidence >= tirvo::audio::kCertainConfidence),
          "fuzz_audio_decoder", "confidence out of range");
    Check(b.startSeconds >= 0 && b.endSeconds > b.startSeconds && b.endSeconds <= 7.5, "fuzz_audio_decoder", "times out of the stream");
    // Speeds are searched from 8 to 40 WPM; the sync's refinement and the
    // fit of the speed to the marks heard each take it a few per cent further.
    Check(std::isfinite(b.snrDb) && b.wpm >= 7 && b.wpm <= 45 && b.toneHz >= 150 && b.toneHz <= 2050,
          "fuzz_audio_decoder", "SNR, speed or tone out of range");
    Check(b.startSeconds != lastStart, "fuzz_audio_decoder", "the same beacon twice");
    lastStart = b.startSeconds;
  });
  const std::size_t total = 7 * 8000;
  for (std::size_t at = 0; at < total;) {
    const std::size_t n = std::min(samples.size(), total - at);
    decoder.Push(samples.data(), n);
    at += n;
  }
  decoder.Finish();
  return 0;
}
