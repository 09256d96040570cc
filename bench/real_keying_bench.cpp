// real_keying_bench.cpp - Frames copied when the beacon is keyed and received as in the field: timing, envelopes, codecs, sample rates, a second station, deep fades.
//
// Each row is a pass of random beacons at 20 WPM keyed by the synthesiser with
// the row's imperfection, drifting 2 Hz/s, decoded as a recording is. Every
// row is measured against the same decoder on the same pass keyed with
// perfect timing, in the same run.
#include "real_keying_bench.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio/beacon_decoder.h"
#include "audio/sound_reader.h"
#include "audio/synth.h"

namespace fs = std::filesystem;

namespace tirvo::audio {
namespace {

struct Tally {
  int exact = 0, certainWrong = 0, missed = 0, beacons = 0;
};

Tally Decode(const std::vector<float>& x, double rate, const std::vector<SynthBeacon>& truth) {
  std::multiset<std::string> left;
  for (const auto& t : truth) left.insert(t.frame);
  Tally t;
  t.beacons = static_cast<int>(truth.size());
  BeaconDecoder d(rate, [&](const HeardBeacon& b) {
    auto it = left.find(b.frame);
    if (it != left.end()) {
      ++t.exact;
      left.erase(it);
    } else if (b.certain) {
      ++t.certainWrong;
    }
  });
  for (std::size_t i = 0; i < x.size(); i += 4096) d.Push(x.data() + i, std::min<std::size_t>(4096, x.size() - i));
  d.Finish();
  t.missed = t.beacons - t.exact;
  return t;
}

// The pass written with `format` and read back as the program reads a
// recording, or run through sox with `soxEffects`: what a codec or a
// receiver's filter and AGC leave of it.
std::vector<float> Through(const std::vector<float>& x, int rate, int format, const std::string& soxEffects, const fs::path& dir,
                           int& outRate) {
  outRate = rate;
  float peak = 1e-9f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  std::vector<float> scaled(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) scaled[i] = x[i] * (0.7f / peak);
  fs::path file = dir / (format ? "pass.codec" : "pass.wav");
  {
    // A codec at its lowest quality, as stations store passes to save room.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* f = sf_open(file.string().c_str(), SFM_WRITE, &info);
    if (!f) return {};
    double lowest = 1.0;
    if (format) sf_command(f, SFC_SET_COMPRESSION_LEVEL, &lowest, sizeof lowest);
    // In pieces: libvorbis, through libsndfile, crashes on one write of minutes of audio.
    for (std::size_t at = 0; at < scaled.size(); at += 4096)
      sf_writef_float(f, scaled.data() + at, static_cast<sf_count_t>(std::min<std::size_t>(4096, scaled.size() - at)));
    sf_close(f);
  }
  if (!soxEffects.empty()) {
    const fs::path processed = dir / "pass-sox.wav";
    const std::string cmd = "sox '" + file.string() + "' -e floating-point '" + processed.string() + "' " + soxEffects + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    file = processed;
  }
  std::string error;
  auto reader = OpenRecording(file.string(), error);
  if (!reader) return {};
  outRate = static_cast<int>(reader->SampleRate());
  std::vector<float> y;
  std::vector<float> block(1 << 14);
  while (const std::size_t n = reader->Read(block.data(), block.size())) y.insert(y.end(), block.begin(), block.begin() + n);
  return y;
}

struct Condition {
  std::string label;
  std::function<void(SynthOptions&)> key;  // how the transmitter keys
  int format = 0;                          // a codec the pass goes through (libsndfile's), if any
  std::string sox;                         // sox effects the pass goes through, if any
};

std::string Pct(int n, int of) {
  char t[32];
  std::snprintf(t, sizeof t, "%d%%", of ? static_cast<int>(std::lround(100.0 * n / of)) : 0);
  return t;
}

std::string Db(double snr) {
  if (!std::isfinite(snr)) return "no noise";
  char t[32];
  std::snprintf(t, sizeof t, "%+.0f", snr);
  return t;
}

// The SNR where half the frames come exact, from points taken from the
// strongest down: between the last at or over half and the first under it,
// on a straight line. NAN where the points never cross half.
double HalfPoint(const std::vector<std::pair<double, double>>& points) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto [s0, f0] = points[i - 1];
    const auto [s1, f1] = points[i];
    if (f0 >= 0.5 && f1 < 0.5) return s0 + (s1 - s0) * (f0 - 0.5) / (f0 - f1);
  }
  return NAN;
}

}  // namespace

void RunRealKeyingTables(int beacons, const fs::path& out, const std::string& only) {
  std::ofstream md(out / "audio-bench-keying.md");
  int seed = 500;
  auto pass = [&](double rate, double snr, const std::function<void(SynthOptions&)>& key) {
    SynthOptions o;
    o.sampleRate = rate;
    o.wpm = 20;
    o.driftHzPerSecond = 2;
    o.toneHz = 600 + 10 * (seed % 40);
    if (std::isfinite(snr)) o.snrDb = snr;
    o.beacons = beacons;
    o.groupedFrame = seed % 2 == 0;
    o.seed = static_cast<std::uint64_t>(++seed);
    if (key) key(o);
    return o;
  };
  auto run = [&](const SynthOptions& o, const Condition& c, const fs::path& dir) {
    std::vector<SynthBeacon> truth;
    std::vector<float> x = Synthesise(o, &truth);
    int rate = static_cast<int>(o.sampleRate);
    if (c.format || !c.sox.empty()) x = Through(x, rate, c.format, c.sox, dir, rate);
    return Decode(x, rate, truth);
  };
  const double kNoNoise = std::numeric_limits<double>::infinity();

  // 1. Every timing and envelope case, strong and clean.
  const std::vector<Condition> cases = {
      {"elements varying 5 %", [](SynthOptions& o) { o.elementJitter = 0.05; }, 0, ""},
      {"weighting: dots of 0.7 units", [](SynthOptions& o) { o.dotUnits = 0.7; }, 0, ""},
      {"weighting: dots of 1.3 units", [](SynthOptions& o) { o.dotUnits = 1.3; }, 0, ""},
      {"dashes of 2.5 dots", [](SynthOptions& o) { o.dashDots = 2.5; }, 0, ""},
      {"dashes of 3.5 dots", [](SynthOptions& o) { o.dashDots = 3.5; }, 0, ""},
      {"Farnsworth 20/15 WPM", [](SynthOptions& o) { o.charGapUnits = 5.6, o.wordGapUnits = 13; }, 0, ""},
      {"word spaces of 10 units", [](SynthOptions& o) { o.wordGapUnits = 10; }, 0, ""},
      {"character gaps cut to 2 units", [](SynthOptions& o) { o.charGapUnits = 2, o.wordGapUnits = 5; }, 0, ""},
      {"speed wandering 2 %", [](SynthOptions& o) { o.speedWander = 0.02; }, 0, ""},
      {"edges of 1 ms", [](SynthOptions& o) { o.edgeSeconds = 0.001; }, 0, ""},
      {"edges of 10 ms", [](SynthOptions& o) { o.edgeSeconds = 0.010; }, 0, ""},
      {"hard keying, clicks", [](SynthOptions& o) { o.edgeSeconds = 0; }, 0, ""},
      {"each element's tone started afresh", [](SynthOptions& o) { o.phaseRestart = true; }, 0, ""},
      {"receiver 300-2700 Hz and AGC", nullptr, 0, "sinc 300-2700 compand 0.005,0.3 6:-70,-60,-20 -8 -90 0.1"},
      {"Ogg Vorbis, lowest quality", nullptr, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
      {"MP3, lowest quality", nullptr, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ""},
  };
  md << "\n## Every timing and envelope case, strong (" << beacons
     << " beacons a row)\n\n| Case | SNR [dB] | exact | certain but wrong |\n|---|---|---|---|\n";
  for (const auto& c : cases) {
    if (!only.empty() && only != c.label) continue;
    for (double snr : {10.0, 40.0, kNoNoise}) {
      const Tally t = run(pass(12000, snr, c.key), c, out);
      std::printf("%-32s %8s  exact %4s  certain-wrong %d\n", c.label.c_str(), Db(snr).c_str(), Pct(t.exact, t.beacons).c_str(), t.certainWrong);
      std::fflush(stdout);
      md << "| " << c.label << " | " << Db(snr) << " | " << Pct(t.exact, t.beacons) << " | " << t.certainWrong << " |\n";
    }
  }

  // 2. Every sample rate, clean and at 0 dB.
  md << "\n## Sample rates (" << beacons << " beacons a row)\n\n| Rate [Hz] | SNR [dB] | exact | certain but wrong |\n|---|---|---|---|\n";
  for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    if (!only.empty() && only != "rates") continue;
    for (double snr : {kNoNoise, 0.0}) {
      const Tally t = run(pass(rate, snr, nullptr), Condition{}, out);
      std::printf("%6.0f Hz %8s  exact %4s  certain-wrong %d\n", rate, Db(snr).c_str(), Pct(t.exact, t.beacons).c_str(), t.certainWrong);
      std::fflush(stdout);
      md << "| " << rate << " | " << Db(snr) << " | " << Pct(t.exact, t.beacons) << " | " << t.certainWrong << " |\n";
    }
  }

  // 3. A second station, and 4. deep fades.
  const std::vector<std::pair<Condition, double>> others = {
      {{"a station 10 dB stronger 200 Hz away", [](SynthOptions& o) {
          o.otherText = "CQ CQ DE DL1ABC DL1ABC K";
          o.otherToneHz = o.toneHz + 200;
          o.otherAmplitude = o.amplitude * std::sqrt(10.0);
        }, 0, ""}, 0.0},
      {{"fades of 15 dB at 0.2 Hz", [](SynthOptions& o) { o.fadeDepthDb = 15, o.fadePeriodSeconds = 5; }, 0, ""}, 3.0},
      {{"fades of 15 dB at 0.5 Hz", [](SynthOptions& o) { o.fadeDepthDb = 15, o.fadePeriodSeconds = 2; }, 0, ""}, 3.0},
      {{"fades of 15 dB at 1 Hz", [](SynthOptions& o) { o.fadeDepthDb = 15, o.fadePeriodSeconds = 1; }, 0, ""}, 3.0},
  };
  md << "\n## Another station and deep fades (" << beacons << " beacons a row)\n\n| Case | SNR [dB] | exact | certain but wrong |\n|---|---|---|---|\n";
  for (const auto& [c, snr] : others) {
    if (!only.empty() && only != c.label) continue;
    const Tally t = run(pass(12000, snr, c.key), c, out);
    std::printf("%-38s %8s  exact %4s  certain-wrong %d\n", c.label.c_str(), Db(snr).c_str(), Pct(t.exact, t.beacons).c_str(), t.certainWrong);
    std::fflush(stdout);
    md << "| " << c.label << " | " << Db(snr) << " | " << Pct(t.exact, t.beacons) << " | " << t.certainWrong << " |\n";
  }
  // 5. Timing: where half the frames are exact, against perfect timing.
  const std::vector<Condition> sweeps = {
      {"perfect timing", nullptr, 0, ""},
      {"elements 3 %, weighting 1.15", [](SynthOptions& o) { o.elementJitter = 0.03, o.dotUnits = 1.15; }, 0, ""},
      {"elements 3 %, weighting 0.85", [](SynthOptions& o) { o.elementJitter = 0.03, o.dotUnits = 0.85; }, 0, ""},
  };
  md << "## Timing against perfect timing (" << beacons << " beacons a row)\n\n| Keying | SNR [dB] | exact | certain but wrong |\n|---|---|---|---|\n";
  // The passes key the frame in groups and without gaps by turns, and
  // grouped frames need about a decibel more: each kind has its own curve,
  // and its half point lies between its last point at or over half and its
  // first under.
  std::string halves;
  for (const auto& c : sweeps) {
    if (!only.empty() && only != c.label) continue;
    std::vector<std::pair<double, double>> curve[2];  // (SNR, share exact): without gaps, grouped
    for (double snr = -9; snr >= -16; snr -= 1) {
      const SynthOptions o = pass(12000, snr, c.key);
      const Tally t = run(o, c, out);
      std::printf("%-32s %+4.0f dB  exact %4s  certain-wrong %d\n", c.label.c_str(), snr, Pct(t.exact, t.beacons).c_str(), t.certainWrong);
      std::fflush(stdout);
      md << "| " << c.label << (o.groupedFrame ? ", grouped" : "") << " | " << Db(snr) << " | " << Pct(t.exact, t.beacons) << " | "
         << t.certainWrong << " |\n";
      curve[o.groupedFrame ? 1 : 0].push_back({snr, t.beacons ? static_cast<double>(t.exact) / t.beacons : 0.0});
      if (t.exact == 0) break;
    }
    for (int g = 0; g < 2; ++g) {
      const double half = HalfPoint(curve[g]);
      char line[160];
      std::snprintf(line, sizeof line, "| %s | %s | %+.1f |\n", c.label.c_str(), g ? "grouped" : "without gaps", half);
      halves += line;
      std::printf("%-32s half the frames, %s: %+.1f dB\n", c.label.c_str(), g ? "grouped" : "without gaps", half);
    }
  }
  md << "\n| Keying | Frame | Half the frames exact [dB] |\n|---|---|---|\n" << halves;

}

}  // namespace tirvo::audio
