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
#include "platform/processors.h"
#include "second_look.h"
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

// Decodes recording `index` into `out` until its end or `stop`, listening
// for `expected` beacons from a lower bar.
void Hear(const PassRecording& r, std::size_t index, bool keepUnsure, const std::vector<ExpectedBeacon>& expected,
          const std::atomic<bool>& stop, Station& out) {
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
  decoder.Expect(expected);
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

// Hears recordings `which` (with the beacons each is to expect, if any) into
// `stations`, each on its own decoder, as many at once as there are
// processors. `hooks.stop` and `progress` are called from the calling thread
// several times a second. False when stopped.
bool HearSideBySide(const std::vector<PassRecording>& recordings, const std::vector<std::size_t>& which, bool keepUnsure,
                    const std::vector<std::vector<ExpectedBeacon>>& expected, std::vector<std::unique_ptr<Station>>& stations,
                    const PassHearingHooks& hooks, const std::function<void()>& progress) {
  stations.clear();
  for (std::size_t k = 0; k < which.size(); ++k) stations.push_back(std::make_unique<Station>());
  // Those the process may use: two threads on one processor only contend for
  // its caches.
  const std::size_t processors = platform::UsableProcessors();
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::condition_variable ended;
  std::size_t running = std::min(processors, which.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < running; ++t) {
    threads.emplace_back([&] {
      for (std::size_t k; (k = next.fetch_add(1)) < which.size();)
        Hear(recordings[which[k]], which[k], keepUnsure, expected[k], stop, *stations[k]);
      std::lock_guard<std::mutex> hold(lock);
      --running;
      ended.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0) {
      ended.wait_for(hold, kLookEvery);
      if (running == 0) break;
      hold.unlock();
      if (hooks.stop && hooks.stop()) stop.store(true);
      progress();
      hold.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  return !stop.load() && !(hooks.stop && hooks.stop());
}

// A second look at each station that missed beacons other stations heard:
// what it hears at them joins `hearings`. False when stopped.
bool LookAgainAtMissed(const std::vector<PassRecording>& recordings, std::vector<StationHearing>& hearings,
                       const std::vector<std::size_t>& pass, const PassHearingHooks& hooks, const std::function<void()>& progress) {
  std::map<int, std::int64_t> startMs;
  for (std::size_t i : pass) startMs[static_cast<int>(i)] = recordings[i].startMs.value_or(0);
  const std::map<int, std::vector<LookAgain>> missed = MissedBeacons(hearings, startMs);
  std::vector<std::size_t> which;
  std::vector<std::vector<ExpectedBeacon>> expected;
  for (const auto& [station, looks] : missed) {
    which.push_back(static_cast<std::size_t>(station));
    expected.emplace_back();
    for (const LookAgain& l : looks) expected.back().push_back(l.at);
  }
  if (which.empty()) return true;
  std::vector<std::unique_ptr<Station>> again;
  if (!HearSideBySide(recordings, which, true, expected, again, hooks, progress)) return false;
  for (std::size_t k = 0; k < which.size(); ++k) {
    const int station = static_cast<int>(which[k]);
    const std::vector<std::optional<std::size_t>> match = MatchSecondLook(again[k]->hearings, missed.at(station), startMs.at(station));
    for (std::size_t i = 0; i < match.size(); ++i)
      if (match[i]) {
        again[k]->hearings[i].secondLook = true;
        hearings.push_back(std::move(again[k]->hearings[i]));
      }
  }
  return true;
}

}  // namespace

bool HearPasses(const std::vector<PassRecording>& recordings, const PassHearingHooks& hooks,
                const std::function<void(HeardPass&)>& onPass) {
  std::vector<RecordingSpan> spans;
  spans.reserve(recordings.size());
  for (const PassRecording& r : recordings) spans.push_back({r.startMs, r.seconds});
  double secondsBefore = 0;  // read in the passes already heard
  for (std::vector<std::size_t>& pass : GroupIntoPasses(spans)) {
    const bool combining = pass.size() > 1;
    std::vector<std::unique_ptr<Station>> stations;
    auto readSoFar = [&] {
      double s = secondsBefore;
      for (const auto& st : stations) s += st->secondsRead.load(std::memory_order_relaxed);
      return s;
    };
    const std::vector<std::vector<ExpectedBeacon>> nothingExpected(pass.size());
    if (!HearSideBySide(recordings, pass, combining, nothingExpected, stations, hooks, [&] {
          if (hooks.progress) hooks.progress(readSoFar());
        }))
      return false;
    secondsBefore = readSoFar();
    if (hooks.progress) hooks.progress(secondsBefore);
    // In the recordings' order, whichever thread finished first.
    std::vector<StationHearing> hearings;
    for (std::size_t k = 0; k < pass.size(); ++k) {
      if (!stations[k]->error.empty() && hooks.failed) hooks.failed(pass[k], stations[k]->error);
      for (StationHearing& h : stations[k]->hearings) hearings.push_back(std::move(h));
    }
    std::vector<std::size_t> heardOnce = pass;
    if (combining) {
      // One station's recording named twice in two forms is one station.
      const std::map<int, int> copies = CopiedStations(hearings);
      for (const auto& [copy, of] : copies)
        if (hooks.copied) hooks.copied(static_cast<std::size_t>(copy), static_cast<std::size_t>(of));
      std::erase_if(hearings, [&](const StationHearing& h) { return copies.count(h.station) > 0; });
      std::erase_if(heardOnce, [&](std::size_t i) { return copies.count(static_cast<int>(i)) > 0; });
      // The progress stays where the first hearing left it: the second look
      // is over part of what was read already.
      if (!LookAgainAtMissed(recordings, hearings, heardOnce, hooks, [&] {
            if (hooks.progress) hooks.progress(secondsBefore);
          }))
        return false;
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
