// combining_bench.cpp - The audio benchmark's table of one pass heard by several stations: this decoder's combination against an ideal combiner.
//
// Five stations hear the same beacons (20 WPM, keyed with textbook timing),
// each with its own noise, tone, drift and, in the second half, fades of
// 6 dB at its own phase. At each SNR (every station's the same) each station
// is decoded alone as a recording of a pass is, then again where it missed
// beacons the others heard, and the first 1, 2, 3 and 5 stations' hearings
// are combined as the program combines them. The ideal
// combiner sums the same stations' ideal-receiver likelihoods. Each row gives
// the SNR where half the frames are exact: for a station alone (the mean over
// the row's stations), for the combination and for the ideal; the gains are
// against one station in the same run.
#include "combining_bench.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "audio/beacon_decoder.h"
#include "audio/morse.h"
#include "audio/pass_combiner.h"
#include "audio/second_look.h"
#include "audio/synth.h"
#include "ideal_receiver.h"

namespace fs = std::filesystem;

namespace tirvo::audio {
namespace {

constexpr double kRate = 12000;
constexpr int kStations = 5;
constexpr std::array<int, 4> kRows = {1, 2, 3, 5};

struct Heard {
  std::vector<StationHearing> hearings;  // this decoder's, KeepUnsure on
  std::vector<FrameScores> ideal;        // per beacon sent
  // Heard at a second look, with the stations whose hearing sent it there:
  // a row counts one only when one of those is in the row.
  std::vector<std::pair<StationHearing, std::vector<int>>> again;
};

SynthOptions Station(int k, double snr, double fadeDb, const std::vector<std::string>& frames, std::uint64_t seed) {
  SynthOptions o;
  o.sampleRate = kRate;
  o.wpm = 20;
  o.snrDb = snr;
  o.frames = frames;
  o.beacons = static_cast<int>(frames.size());
  o.gapJitterSeconds = 0;  // the same keying at every station
  o.toneHz = 600 + 130 * k;
  o.driftHzPerSecond = 0.5 + 0.5 * k;
  o.fadeDepthDb = fadeDb;
  o.fadePeriodSeconds = 8;
  o.fadePhase = 2 * M_PI * k / kStations;
  o.seed = seed * 16 + static_cast<std::uint64_t>(k);
  return o;
}

// Station k's pass decoded, expecting `looks` (none at the first hearing);
// the ideal receiver's scores too, when wanted.
Heard Hear(const SynthOptions& o, int k, bool decode, const std::vector<LookAgain>& looks, bool ideal) {
  PassSynth synth(o);
  std::vector<float> x(synth.TotalSamples());
  synth.Generate(x.data(), x.size());
  Heard h;
  BeaconDecoder d(kRate, [&](const HeardBeacon& b) {
    StationHearing s;
    s.station = k;
    s.startMs = static_cast<std::int64_t>(std::floor(b.startSeconds * 1000));
    s.beacon = b;
    h.hearings.push_back(std::move(s));
  });
  d.KeepUnsure(true);
  std::vector<ExpectedBeacon> expected;
  for (const LookAgain& l : looks) expected.push_back(l.at);
  d.Expect(expected);
  if (decode) {
    for (std::size_t i = 0; i < x.size(); i += 4096) d.Push(x.data() + i, std::min<std::size_t>(4096, x.size() - i));
    d.Finish();
  }
  if (ideal) h.ideal = IdealScores(x, o, synth.Beacons(), synth.NoiseSigma());
  return h;
}

struct Tally {
  int exact = 0, certainWrong = 0, frames = 0;
};

Tally Combine(const std::vector<Heard>& heard, int from, int count, const std::multiset<std::string>& sent) {
  std::vector<StationHearing> all;
  for (int k = from; k < from + count; ++k) {
    const Heard& h = heard[static_cast<std::size_t>(k)];
    all.insert(all.end(), h.hearings.begin(), h.hearings.end());
    for (const auto& [hearing, by] : h.again)
      if (std::any_of(by.begin(), by.end(), [&](int s) { return s != k && s >= from && s < from + count; })) all.push_back(hearing);
  }
  std::multiset<std::string> left = sent;
  Tally t;
  for (const CombinedBeacon& c : CombinePass(std::move(all))) {
    ++t.frames;
    auto it = left.find(c.beacon.frame);
    if (it != left.end()) {
      ++t.exact;
      left.erase(it);
    } else if (c.beacon.certain) {
      ++t.certainWrong;
      std::fprintf(stderr, "certain but wrong: %s at %.2f s, %d stations, confidence %.4f, %.1f dB\n", c.beacon.frame.c_str(),
                   c.startMs / 1000.0, c.stations, c.beacon.confidence, c.beacon.snrDb);
    }
  }
  return t;
}

int IdealExact(const std::vector<Heard>& heard, int from, int count, const std::vector<std::string>& frames) {
  int exact = 0;
  for (std::size_t b = 0; b < frames.size(); ++b) {
    FrameScores sum{};
    for (int k = from; k < from + count; ++k) {
      const FrameScores& s = heard[static_cast<std::size_t>(k)].ideal[b];
      for (std::size_t i = 0; i < sum.size(); ++i)
        for (std::size_t d = 0; d < sum[i].size(); ++d) sum[i][d] += s[i][d];
    }
    if (IdealFrame(sum) == frames[b]) ++exact;
  }
  return exact;
}

// One SNR's fractions exact: per station alone, and per row combined.
struct Point {
  double snr = 0;
  std::array<double, kStations> alone{}, idealAlone{};
  std::array<double, kRows.size()> combined{}, ideal{};
};

// Where the fraction exact crosses one half, interpolated on the SNR
// between the points that bracket it; absent when the run does not.
std::optional<double> Half(const std::vector<Point>& points, auto fraction) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double a = fraction(points[i - 1]), b = fraction(points[i]);
    if (a >= 0.5 && b < 0.5) return points[i].snr + (points[i - 1].snr - points[i].snr) * (0.5 - b) / (a - b);
  }
  return std::nullopt;
}

std::string Db(std::optional<double> v) {
  if (!v) return "-";
  char t[32];
  std::snprintf(t, sizeof t, "%.1f", *v);
  return t;
}

std::string Gain(std::optional<double> alone, std::optional<double> together) {
  if (!alone || !together) return "-";
  char t[32];
  std::snprintf(t, sizeof t, "%.1f", *alone - *together);
  return t;
}

}  // namespace

void RunCombiningTable(int beacons, const fs::path& out) {
  std::ofstream md(out / "combining-bench.md");
  md << "| Fades | Stations | Alone [dB] | Combined [dB] | Gain [dB] | Ideal alone [dB] | Ideal combined [dB] | Ideal gain [dB] | "
        "Gain short of the ideal's [dB] | Frames | Certain but wrong |\n";
  md << "|---|---|---|---|---|---|---|---|---|---|---|\n";
  int totalFrames = 0, totalCertainWrong = 0;
  // Every station decoded alone, the first station's row among them.
  int aloneFrames = 0, aloneCertainWrong = 0;
  for (const double fadeDb : {0.0, 6.0}) {
    std::mt19937 rng(fadeDb > 0 ? 606 : 505);
    std::vector<std::string> frames;
    for (int b = 0; b < beacons; ++b) {
      std::string f;
      for (int i = 0; i < 15; ++i) f += kHexDigits[rng() % 16];
      frames.push_back(f);
    }
    const std::multiset<std::string> sent(frames.begin(), frames.end());
    std::vector<Point> points;
    std::array<Tally, kRows.size()> tallies{};
    std::uint64_t seed = fadeDb > 0 ? 300 : 200;
    // From where one station copies nearly everything down to where even
    // five copy less than a third, ideal and this decoder both; the ideal
    // alone once this decoder's five are past that.
    bool decode = true;
    for (double snr = fadeDb > 0 ? -5 : -8; snr >= -26; snr -= 1) {
      ++seed;
      std::vector<std::future<Heard>> running;
      for (int k = 0; k < kStations; ++k)
        running.push_back(std::async(std::launch::async, [=] { return Hear(Station(k, snr, fadeDb, frames, seed), k, decode, {}, true); }));
      std::vector<Heard> heard;
      for (auto& r : running) heard.push_back(r.get());
      // The second look, as a pass's recordings get it: each station listens
      // again for the beacons the five heard and it missed (a row keeps those
      // its own stations sent it to).
      if (decode) {
        std::vector<StationHearing> first;
        std::map<int, std::int64_t> starts;
        for (int k = 0; k < kStations; ++k) {
          first.insert(first.end(), heard[static_cast<std::size_t>(k)].hearings.begin(), heard[static_cast<std::size_t>(k)].hearings.end());
          starts[k] = 0;
        }
        const std::map<int, std::vector<LookAgain>> missed = MissedBeacons(first, starts);
        std::map<int, std::future<Heard>> again;
        for (const auto& [k, looks] : missed)
          again[k] = std::async(std::launch::async, [=] { return Hear(Station(k, snr, fadeDb, frames, seed), k, true, looks, false); });
        for (auto& [k, f] : again) {
          const Heard h = f.get();
          const std::vector<LookAgain>& looks = missed.at(k);
          const auto match = MatchSecondLook(h.hearings, looks, 0);
          for (std::size_t i = 0; i < match.size(); ++i)
            if (match[i]) {
              StationHearing second = h.hearings[i];
              second.secondLook = true;
              heard[static_cast<std::size_t>(k)].again.push_back({std::move(second), looks[*match[i]].heardBy});
            }
        }
      }
      Point p;
      p.snr = snr;
      for (int k = 0; k < kStations; ++k) {
        const Tally alone = Combine(heard, k, 1, sent);
        aloneFrames += alone.frames, aloneCertainWrong += alone.certainWrong;
        p.alone[static_cast<std::size_t>(k)] = alone.exact / static_cast<double>(beacons);
        p.idealAlone[static_cast<std::size_t>(k)] = IdealExact(heard, k, 1, frames) / static_cast<double>(beacons);
      }
      std::printf("combining, fades %.0f dB, %+5.0f dB:", fadeDb, snr);
      for (std::size_t r = 0; r < kRows.size(); ++r) {
        const Tally t = Combine(heard, 0, kRows[r], sent);
        tallies[r].frames += t.frames;
        tallies[r].certainWrong += t.certainWrong;
        p.combined[r] = t.exact / static_cast<double>(beacons);
        p.ideal[r] = IdealExact(heard, 0, kRows[r], frames) / static_cast<double>(beacons);
        std::printf("  %d: %3.0f%% (ideal %3.0f%%, %d certain-wrong)", kRows[r], 100 * p.combined[r], 100 * p.ideal[r], t.certainWrong);
      }
      std::printf("\n");
      std::fflush(stdout);
      points.push_back(p);
      if (p.combined.back() < 0.3) decode = false;
      if (!decode && p.ideal.back() < 0.3) break;
    }
    for (std::size_t r = 0; r < kRows.size(); ++r) {
      const int n = kRows[r];
      // One station's half point: the mean over the row's stations.
      double aloneSum = 0, idealAloneSum = 0;
      bool aloneAll = true, idealAloneAll = true;
      for (int k = 0; k < n; ++k) {
        const auto a = Half(points, [k](const Point& p) { return p.alone[static_cast<std::size_t>(k)]; });
        const auto i = Half(points, [k](const Point& p) { return p.idealAlone[static_cast<std::size_t>(k)]; });
        if (a) aloneSum += *a; else aloneAll = false;
        if (i) idealAloneSum += *i; else idealAloneAll = false;
      }
      const std::optional<double> alone = aloneAll ? std::optional(aloneSum / n) : std::nullopt;
      const std::optional<double> idealAlone = idealAloneAll ? std::optional(idealAloneSum / n) : std::nullopt;
      const auto combined = Half(points, [r](const Point& p) { return p.combined[r]; });
      const auto ideal = Half(points, [r](const Point& p) { return p.ideal[r]; });
      std::optional<double> shortfall;
      if (alone && combined && idealAlone && ideal) shortfall = (*idealAlone - *ideal) - (*alone - *combined);
      md << "| " << (fadeDb > 0 ? "6 dB" : "none") << " | " << n << " | " << Db(alone) << " | " << Db(combined) << " | "
         << Gain(alone, combined) << " | " << Db(idealAlone) << " | " << Db(ideal) << " | " << Gain(idealAlone, ideal) << " | "
         << Db(shortfall) << " | " << tallies[r].frames << " | " << tallies[r].certainWrong << " |\n";
      totalFrames += tallies[r].frames;
      totalCertainWrong += tallies[r].certainWrong;
    }
  }
  md << "\nFrames reported over the run: " << totalFrames << ", certain but wrong: " << totalCertainWrong << ".\n";
  md << "Each station decoded alone: " << aloneFrames << " frames, certain but wrong: " << aloneCertainWrong << ".\n";
  md.close();
  std::printf("combining table: %s\n", (out / "combining-bench.md").c_str());
}

}  // namespace tirvo::audio
