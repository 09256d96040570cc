// bench_audio.cpp - Speed of the beacon decoder against real time, for recordings at 48 and 12 kHz.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/beacon_decoder.h"
#include "audio/synth.h"

namespace {

// A minute of a pass: two beacons at -6 dB drifting 2 Hz/s.
const std::vector<float>& Pass(double rate) {
  static std::vector<float> pass48, pass12;
  std::vector<float>& p = rate > 20000 ? pass48 : pass12;
  if (p.empty()) {
    tirvo::audio::SynthOptions o;
    o.sampleRate = rate;
    o.snrDb = -6;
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
  const auto& pass = Pass(rate);
  int beacons = 0;
  for (auto _ : state) {
    tirvo::audio::BeaconDecoder d(rate, [&](const tirvo::audio::HeardBeacon&) { ++beacons; });
    for (std::size_t i = 0; i < pass.size(); i += 4800) d.Push(pass.data() + i, std::min<std::size_t>(4800, pass.size() - i));
    d.Finish();
  }
  state.counters["x_real_time"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["beacons"] = static_cast<double>(beacons) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeAudio)->Arg(48000)->Arg(12000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
