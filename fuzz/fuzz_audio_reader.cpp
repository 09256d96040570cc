// fuzz_audio_reader.cpp - Fuzzes the content sniffer and the recording reader: any bytes open or are refused, and what is read is sound.
#include <cmath>
#include <cstdint>
#include <string>

#include "audio/sound_reader.h"
#include "fuzz/check.h"

using tirvo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto format = tirvo::audio::SniffSoundFormat(std::string_view(bytes).substr(0, 16));
  std::string error;
  auto reader = tirvo::audio::OpenRecordingBytes(bytes, error);
  // Only what the sniffer takes for a recording is ever opened, and a refusal says why.
  Check(!reader || format != tirvo::audio::SoundFormat::kNone, "fuzz_audio_reader", "opened bytes the sniffer refused");
  Check(reader || !error.empty(), "fuzz_audio_reader", "refused without a reason");
  if (!reader) return 0;
  Check(reader->SampleRate() >= tirvo::audio::kMinSampleRate && reader->SampleRate() <= tirvo::audio::kMaxSampleRate,
        "fuzz_audio_reader", "sample rate out of range");
  float block[512];
  std::int64_t total = 0;
  // Bounded: a header may promise hours of sound in a few bytes.
  for (int i = 0; i < 2000; ++i) {
    const std::size_t n = reader->Read(block, sizeof block / sizeof block[0]);
    if (n == 0) break;
    Check(n <= sizeof block / sizeof block[0], "fuzz_audio_reader", "read past the buffer");
    for (std::size_t k = 0; k < n; ++k) Check(std::isfinite(block[k]), "fuzz_audio_reader", "a sample is not a number");
    total += static_cast<std::int64_t>(n);
  }
  Check(std::abs(reader->SecondsRead() - static_cast<double>(total) / reader->SampleRate()) < 1e-9, "fuzz_audio_reader",
        "seconds read do not match the samples handed out");
  const auto& end = reader->End();
  Check(end.complete == end.error.empty(), "fuzz_audio_reader", "an incomplete read without a reason, or a reason without one");
  return 0;
}
