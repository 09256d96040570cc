// pass_hearing.cpp - The read, decode and combine loop over a pass's recordings, its stations heard side by side; shared by the window and the command line.
#include "pass_hearing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "beacon_decoder.h"
#include "sound_reader.h"
#include "station_copies.h"

namespace tirvo::audio {
namespace {

constexpr std::size_t kBlock = 1 << 15;
// How often the calling thread looks at progress and at being stopped.
constexpr auto kLookEvery = std::chrono::milliseconds(100);

// One recording's hearing, filled by the thread that decodes it.
struct Station {
  std::vector<StationHearing> hearings;
  std::string error;
  std::atomic<double> secondsRead{0};
};

// Decodes recording `index` into `out` until its end or `stop`.
void Hear(const PassRecording& r, std::size_t index, bool keepUnsure, const std::atomic<bool>& stop, Station& out) {
  std::string error;
  const auto reader = OpenRecording(r.path, error);
  if (!reader) {
    out.error = error;
    return;
  }
  BeaconDecoder decoder(reader->SampleRate(), [&](const HeardBeacon& b) {
    StationHearing h;
    h.station = static_cast<int>(index);
    h.startMs = r.startMs.value_or(0) + static_cast<std::int64_t>(std::floor(b.startSeconds * 1000));
    h.beacon = b;
    out.hearings.push_back(std::move(h));
  });
  decoder.KeepUnsure(keepUnsure);
  std::vector<float> block(kBlock);
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return;
    const std::size_t n = reader->Read(block.data(), block.size());
    if (n == 0) break;
    decoder.Push(block.data(), n);
    out.secondsRead.store(reader->SecondsRead(), std::memory_order_relaxed);
  }
  decoder.Finish();
  if (!reader->End().complete) out.error = reader->End().error;
}

}  // namespace

bool HearPasses(const std::vector<PassRecording>& recordings, const PassHearingHooks& hooks,
                const std::function<void(HeardPass&)>& onPass) {
  std::vector<RecordingSpan> spans;
  spans.reserve(recordings.size());
  for (const PassRecording& r : recordings) spans.push_back({r.startMs, r.seconds});
  const std::size_t processors = std::max(1U, std::thread::hardware_concurrency());
  double secondsBefore = 0;  // read in the passes already heard
  for (std::vector<std::size_t>& pass : GroupIntoPasses(spans)) {
    const bool combining = pass.size() > 1;
    std::vector<std::unique_ptr<Station>> stations;
    for (std::size_t k = 0; k < pass.size(); ++k) stations.push_back(std::make_unique<Station>());
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable ended;
    std::size_t running = std::min(processors, pass.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < running; ++t) {
      threads.emplace_back([&] {
        for (std::size_t k; (k = next.fetch_add(1)) < pass.size();) Hear(recordings[pass[k]], pass[k], combining, stop, *stations[k]);
        std::lock_guard<std::mutex> hold(lock);
        --running;
        ended.notify_all();
      });
    }
    auto readSoFar = [&] {
      double s = secondsBefore;
      for (const auto& st : stations) s += st->secondsRead.load(std::memory_order_relaxed);
      return s;
    };
    {
      std::unique_lock<std::mutex> hold(lock);
      while (running > 0) {
        ended.wait_for(hold, kLookEvery);
        if (running == 0) break;
        hold.unlock();
        if (hooks.stop && hooks.stop()) stop.store(true);
        if (hooks.progress) hooks.progress(readSoFar());
        hold.lock();
      }
    }
    for (std::thread& t : threads) t.join();
    if (stop.load() || (hooks.stop && hooks.stop())) return false;
    secondsBefore = readSoFar();
    if (hooks.progress) hooks.progress(secondsBefore);
    // In the recordings' order, whichever thread finished first.
    std::vector<StationHearing> hearings;
    for (std::size_t k = 0; k < pass.size(); ++k) {
      if (!stations[k]->error.empty() && hooks.failed) hooks.failed(pass[k], stations[k]->error);
      for (StationHearing& h : stations[k]->hearings) hearings.push_back(std::move(h));
    }
    // One station's recording named twice in two forms is one station.
    if (combining) {
      const std::map<int, int> copies = CopiedStations(hearings);
      for (const auto& [copy, of] : copies)
        if (hooks.copied) hooks.copied(static_cast<std::size_t>(copy), static_cast<std::size_t>(of));
      std::erase_if(hearings, [&](const StationHearing& h) { return copies.count(h.station) > 0; });
    }
    HeardPass heard;
    heard.timed = recordings[pass.front()].startMs.has_value();
    heard.beacons = CombinePass(std::move(hearings));
    heard.recordings = std::move(pass);
    onPass(heard);
  }
  return true;
}

}  // namespace tirvo::audio
