// pass_hearing.cpp - The read, decode and combine loop over a pass's recordings, shared by the window and the command line.
#include "pass_hearing.h"

#include <cmath>

#include "beacon_decoder.h"

namespace tirvo::audio {
namespace {

constexpr std::size_t kBlock = 1 << 15;

}  // namespace

bool HearPasses(const std::vector<PassRecording>& recordings, const PassHearingHooks& hooks,
                const std::function<void(HeardPass&)>& onPass) {
  std::vector<RecordingSpan> spans;
  spans.reserve(recordings.size());
  for (const PassRecording& r : recordings) spans.push_back({r.startMs, r.seconds});
  std::vector<float> block(kBlock);
  auto stopped = [&] { return hooks.stop && hooks.stop(); };
  for (std::vector<std::size_t>& pass : GroupIntoPasses(spans)) {
    const bool combining = pass.size() > 1;
    std::vector<StationHearing> hearings;
    for (const std::size_t index : pass) {
      const PassRecording& r = recordings[index];
      std::string error;
      const auto reader = OpenRecording(r.path, error);
      if (!reader) {
        if (hooks.failed) hooks.failed(index, error);
        if (hooks.finished) hooks.finished(index, nullptr);
        continue;
      }
      BeaconDecoder decoder(reader->SampleRate(), [&](const HeardBeacon& b) {
        StationHearing h;
        h.station = static_cast<int>(index);
        h.startMs = r.startMs.value_or(0) + static_cast<std::int64_t>(std::floor(b.startSeconds * 1000));
        h.beacon = b;
        hearings.push_back(std::move(h));
      });
      decoder.KeepUnsure(combining);
      for (;;) {
        if (stopped()) return false;
        const std::size_t n = reader->Read(block.data(), block.size());
        if (n == 0) break;
        decoder.Push(block.data(), n);
        if (hooks.afterBlock) hooks.afterBlock(index, *reader);
      }
      decoder.Finish();
      if (!reader->End().complete && hooks.failed) hooks.failed(index, reader->End().error);
      if (hooks.finished) hooks.finished(index, reader.get());
    }
    if (stopped()) return false;
    HeardPass heard;
    heard.timed = recordings[pass.front()].startMs.has_value();
    heard.beacons = CombinePass(std::move(hearings));
    heard.recordings = std::move(pass);
    onPass(heard);
  }
  return true;
}

}  // namespace tirvo::audio
