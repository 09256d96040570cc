// bench_audio.cpp - Speed of the beacon decoder against real time, for recordings at 48 and 12 kHz, and its cost and delay while listening.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "audio/beacon_decoder.h"
#include "audio/synth.h"

namespace {

// A minute of a pass: two beacons at `snrDb` (-6 dB, or -11 near where
// half the frames are copied) drifting 2 Hz/s.
const std::vector<float>& Pass(double rate, int snrDb = -6) {
  static std::map<std::pair<double, int>, std::vector<float>> passes;
  std::vector<float>& p = passes[{rate, snrDb}];
  if (p.empty()) {
    tirvo::audio::SynthOptions o;
    o.sampleRate = rate;
    o.snrDb = snrDb;
    o.driftHzPerSecond = 2;
    o.beacons = 2;
    o.tailSeconds = 60;
    p = tirvo::audio::Synthesise(o);
    p.resize(static_cast<std::size_t>(60 * rate));
  }
  return p;
}

// Counter "x_real_time": seconds of audio decoded per second of one core.
void BM_DecodeAudio(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto& pass = Pass(rate, static_cast<int>(state.range(1)));
  int beacons = 0;
  for (auto _ : state) {
    tirvo::audio::BeaconDecoder d(rate, [&](const tirvo::audio::HeardBeacon&) { ++beacons; });
    for (std::size_t i = 0; i < pass.size(); i += 4800) d.Push(pass.data() + i, std::min<std::size_t>(4800, pass.size() - i));
    d.Finish();
  }
  state.counters["x_real_time"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["beacons"] = static_cast<double>(beacons) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeAudio)->Args({48000, -6})->Args({12000, -6})->Args({48000, -11})->Unit(benchmark::kMillisecond);

// Listening to the sound input: 48 kHz in blocks of 10 ms, as the input
// brings them, with the waterfall's rows made. Counter "core_percent": the
// share of one core that keeping up with the input takes.
void BM_Listen(benchmark::State& state) {
  const auto& pass = Pass(48000);
  std::size_t rows = 0;
  for (auto _ : state) {
    tirvo::audio::BeaconDecoder d(48000, nullptr);
    d.SetWaterfall([&](const tirvo::audio::WaterfallRow& r) { rows += r.powerDb.size() > 0; });
    for (std::size_t i = 0; i < pass.size(); i += 480) d.Push(pass.data() + i, std::min<std::size_t>(480, pass.size() - i));
  }
  // The rate counter is iterations per second of this benchmark's time: a
  // minute of sound each, so 100 / (that x 60) is the percent of a core.
  state.counters["core_percent"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 60.0 / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_Listen)->Unit(benchmark::kMillisecond);

// How long after a beacon's last element its frame comes out, in seconds of
// the stream, while listening (blocks of 10 ms at 48 kHz): counters
// "delay_mean_s" and "delay_max_s" over beacons at +10, 0 and -6 dB, and
// "missed" for any that did not come out before the stream's end.
void BM_ListenDelay(benchmark::State& state) {
  static std::vector<float> pass;
  static std::vector<tirvo::audio::SynthBeacon> sent;
  if (pass.empty()) {
    tirvo::audio::SynthOptions o;
    o.sampleRate = 48000;
    o.snrDb = static_cast<double>(state.range(0));
    o.driftHzPerSecond = 2;
    o.beacons = 6;
    o.tailSeconds = 40;
    o.seed = 11;
    pass = tirvo::audio::Synthesise(o, &sent);
  }
  double sum = 0, worst = 0;
  int count = 0, missed = 0;
  for (auto _ : state) {
    std::vector<double> at(sent.size(), -1);
    double now = 0;
    tirvo::audio::BeaconDecoder d(48000, [&](const tirvo::audio::HeardBeacon& b) {
      for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i].frame == b.frame && at[i] < 0) at[i] = now;
    });
    for (std::size_t i = 0; i < pass.size(); i += 480) {
      const std::size_t n = std::min<std::size_t>(480, pass.size() - i);
      now = static_cast<double>(i + n) / 48000;
      d.Push(pass.data() + i, n);
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (at[i] < 0) {
        ++missed;
        continue;
      }
      const double delay = at[i] - sent[i].end;
      sum += delay;
      worst = std::max(worst, delay);
      ++count;
    }
  }
  state.counters["delay_mean_s"] = count ? sum / count : -1;
  state.counters["delay_max_s"] = worst;
  state.counters["missed"] = static_cast<double>(missed) / static_cast<double>(state.iterations());
  pass.clear();
}
BENCHMARK(BM_ListenDelay)->Arg(10)->Arg(0)->Arg(-6)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
