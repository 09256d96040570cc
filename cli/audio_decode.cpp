// audio_decode.cpp - The read, decode and progress loop over audio samples.
#include "audio_decode.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "platform/wait_input.h"

namespace tirvo {
namespace {

constexpr std::size_t kBlock = 8192;
// How often the progress line is rewritten, and how long a silent raw input
// is waited on before an interrupt is looked at again.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
constexpr int kRawWaitMs = 200;

// "12:34" for a time within a recording.
std::string Clock(double seconds) {
  const long long s = std::llround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

void ProgressLine::Show(double done, double total, bool last) {
  if (!out_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last && shown_ && now - lastShown_ < kProgressEvery) return;
  shown_ = true;
  open_ = !last;
  done_ = done, total_ = total;
  lastShown_ = now;
  if (total > 0) {
    std::fprintf(out_, "\rtirvo2-decoder: %sdecoded %s of %s (%d %%)  ", label_.c_str(), Clock(done).c_str(), Clock(total).c_str(),
                 static_cast<int>(std::min(100.0, 100.0 * done / total)));
  } else {
    std::fprintf(out_, "\rtirvo2-decoder: %sdecoded %s  ", label_.c_str(), Clock(done).c_str());
  }
  if (last) std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressLine::End() {
  if (open_) Show(done_, total_, true);
}

audio::ReadEnd DecodeAudio(audio::SoundReader& reader, const AudioDecodeOptions& options,
                           const std::function<void(const audio::HeardBeacon&)>& onBeacon) {
  audio::BeaconDecoder decoder(reader.SampleRate(), onBeacon);
  std::vector<float> block(kBlock);
  ProgressLine progress(options.progress, std::string());
  bool stopped = false;
  for (;;) {
    if (options.stop && options.stop()) {
      stopped = true;
      break;
    }
    if (options.rawFd >= 0) {
      // Nothing yet, or a signal broke the wait (the interrupt itself): look
      // at the interrupt again before a read that would wait for data.
      if (platform::WaitForInput(options.rawFd, kRawWaitMs) != platform::Waited::kReady) continue;
    }
    const std::size_t n = reader.Read(block.data(), block.size());
    if (n == 0) break;
    decoder.Push(block.data(), n);
    progress.Show(reader, false);
    if (options.between) options.between();
  }
  // An interrupted run that writes nothing leaves its open beacons undecided.
  if (!stopped || options.finishWhenStopped) decoder.Finish();
  progress.Show(reader, true);
  return reader.End();
}

}  // namespace tirvo
