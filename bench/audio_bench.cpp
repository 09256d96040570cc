// audio_bench.cpp - Frames copied from synthetic passes against SNR: this decoder, multimon-ng through the capture cutter, and an ideal receiver.
//
// Each row is one pass of random beacons (20 WPM unless said, the tone
// drifting 2 Hz/s, white noise at the SNR in 2500 Hz). The decoder hears the
// pass at 12 kHz; multimon-ng hears the same audio through a 500 Hz filter on
// the tone, resampled by sox to 22050 Hz 16-bit raw, and its text is cut into
// beacons exactly as `--decode - --capture` does. The ideal receiver knows the tone, its phase, its level and where
// each character starts and the next begins, and picks each character by
// likelihood over its whole element pattern (a non-coherent matched filter
// per element).
// Prints a table, and writes it with a PNG plot into the output folder.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/beacon_decoder.h"
#include "audio/synth.h"
#include "combining_bench.h"
#include "ideal_receiver.h"
#include "input/capture_cutter.h"
#include "real_keying_bench.h"

namespace fs = std::filesystem;
using namespace tirvo::audio;

namespace {

constexpr double kRate = 12000;

struct Counts {
  int exact = 0, certainWrong = 0, wrong = 0, missed = 0, heard = 0;
};

struct Row {
  std::string label;
  double snr;
  int beacons;
  Counts ours, multimon, ideal;
};

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

Counts Score(const std::vector<SynthBeacon>& truth, const std::vector<std::pair<std::string, bool>>& heard) {
  Counts c;
  std::multiset<std::string> left;
  for (const auto& t : truth) left.insert(t.frame);
  for (const auto& [frame, certain] : heard) {
    ++c.heard;
    auto it = left.find(frame);
    if (it != left.end()) {
      ++c.exact;
      left.erase(it);
    } else {
      ++c.wrong;
      if (certain) ++c.certainWrong;
    }
  }
  c.missed = static_cast<int>(truth.size()) - c.exact;
  return c;
}

// Frames this decoder reported, over the whole run, by the confidence it gave:
// how often a frame given a confidence in [from, to) was exact.
struct ConfidenceBin {
  double from, to;
  int exact = 0, wrong = 0;
};
std::vector<ConfidenceBin> calibration = {{0, 0.5}, {0.5, 0.9}, {0.9, 0.98}, {0.98, 0.999}, {0.999, 1.01}};

Counts Ours(const std::vector<float>& x, const std::vector<SynthBeacon>& truth) {
  std::vector<std::pair<std::string, bool>> heard;
  std::multiset<std::string> sent;
  for (const auto& t : truth) sent.insert(t.frame);
  BeaconDecoder d(kRate, [&](const HeardBeacon& b) {
    heard.push_back({b.frame, b.certain});
    for (auto& bin : calibration)
      if (b.confidence >= bin.from && b.confidence < bin.to) ++(sent.count(b.frame) ? bin.exact : bin.wrong);
  });
  for (std::size_t i = 0; i < x.size(); i += 4096) d.Push(x.data() + i, std::min<std::size_t>(4096, x.size() - i));
  d.Finish();
  return Score(truth, heard);
}

Counts Multimon(const std::vector<float>& x, const std::vector<SynthBeacon>& truth, double toneHz, const fs::path& dir) {
  // Scaled into 16 bits without clipping, as a station sets its level.
  float peak = 1e-9f;
  for (float v : x) peak = std::max(peak, std::abs(v));
  std::vector<float> scaled(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) scaled[i] = x[i] * (0.8f / peak);
  const fs::path wav = dir / "pass.wav", raw = dir / "pass.raw";
  WriteSoundFile(wav.string(), scaled, static_cast<int>(kRate), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // Through a 500 Hz filter on the tone, as a station would set its receiver for it.
  char band[64];
  std::snprintf(band, sizeof band, " sinc %.0f-%.0f", toneHz - 250, toneHz + 250);
  Run("sox '" + wav.string() + "' -t raw -r 22050 -e signed -b 16 -c 1 '" + raw.string() + "'" + band + " 2>/dev/null");
  const std::string text = Run("multimon-ng -q -a MORSE_CW -t raw '" + raw.string() + "' 2>/dev/null");
  std::vector<std::pair<std::string, bool>> heard;
  tirvo::CaptureCutter cutter;
  auto keep = [&](const tirvo::CapturedBeacon& b) {
    if (!b.frame.empty()) heard.push_back({std::string(b.frame), true});
  };
  cutter.Feed(text, 0, keep);
  cutter.Finish(keep);
  return Score(truth, heard);
}

Counts Ideal(const std::vector<float>& x, const SynthOptions& o, const std::vector<SynthBeacon>& truth, double sigma) {
  std::vector<std::pair<std::string, bool>> heard;
  for (const FrameScores& scores : IdealScores(x, o, truth, sigma)) heard.push_back({IdealFrame(scores), true});
  return Score(truth, heard);
}

std::string Pct(int n, int of) {
  char t[32];
  std::snprintf(t, sizeof t, "%d%%", static_cast<int>(std::lround(100.0 * n / of)));
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int beacons = 30;
  fs::path out = "build-bench/audio-bench";
  fs::path plot;
  bool withMultimon = true;
  bool keying = true;
  bool keyingOnly = false;
  bool combining = true;
  bool combiningOnly = false;
  std::string only;  // one case by its label, for a closer look with more beacons
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--beacons" && i + 1 < argc) beacons = std::atoi(argv[++i]);
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--plot" && i + 1 < argc) plot = argv[++i];
    else if (a == "--no-multimon") withMultimon = false;
    else if (a == "--no-keying") keying = false;
    else if (a == "--keying-only") keying = true, keyingOnly = true, combining = false;
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--no-combining") combining = false;
    else if (a == "--combining-only") combining = true, combiningOnly = true;
    else {
      std::fprintf(stderr, "usage: %s [--beacons N] [--out DIR] [--plot FILE.png] [--no-multimon] [--no-keying] [--keying-only] [--only CASE] [--no-combining] [--combining-only]\n", argv[0]);
      return 2;
    }
  }
  fs::create_directories(out);
  if (plot.empty()) plot = out / "audio-bench.png";
  // One pass heard by several stations: what combining them gains against the ideal combiner.
  if (combining && only.empty()) RunCombiningTable(beacons, out);
  if (combiningOnly) return 0;
  // Real keying's tables: they decide this decoder's goals for audio made elsewhere.
  if (keying) RunRealKeyingTables(beacons, out, only);
  if (keyingOnly) return 0;

  struct Case {
    std::string label;
    double wpm, fade;
    std::vector<double> snrs;
  };
  auto range = [](std::vector<double> v, double from, double to) {
    for (double s = from; s >= to; s -= 1) v.push_back(s);
    return v;
  };
  const std::vector<Case> cases = {
      {"20 WPM", 20, 0, range({10, 6, 3, 0, -3, -6}, -7, -16)},
      {"12 WPM", 12, 0, range({10, 3, 0, -4, -8}, -9, -18)},
      {"30 WPM", 30, 0, range({10, 3, 0, -3}, -4, -13)},
      {"20 WPM, fades 6 dB", 20, 6, range({10, 3, 0, -3}, -4, -12)},
  };
  std::vector<Row> rows;
  int seed = 100;
  for (const auto& c : cases) {
    if (!only.empty() && c.label != only) continue;
    for (double snr : c.snrs) {
      SynthOptions o;
      o.sampleRate = kRate;
      o.wpm = c.wpm;
      o.driftHzPerSecond = 2;
      o.fadeDepthDb = c.fade;
      o.fadePeriodSeconds = 8;
      o.toneHz = 700 + 10 * (seed % 30);
      o.snrDb = snr;
      o.beacons = beacons;
      o.seed = static_cast<std::uint64_t>(++seed);
      PassSynth synth(o);
      std::vector<float> x(synth.TotalSamples());
      synth.Generate(x.data(), x.size());
      const auto& truth = synth.Beacons();
      Row r{c.label, snr, beacons, Ours(x, truth), {}, Ideal(x, o, truth, synth.NoiseSigma())};
      if (withMultimon) r.multimon = Multimon(x, truth, o.toneHz, out);
      std::printf("%-20s %+5.0f dB  ours %3s exact %2d certain-wrong %2d missed | multimon %3s exact %2d wrong | ideal %3s\n",
                  c.label.c_str(), snr, Pct(r.ours.exact, beacons).c_str(), r.ours.certainWrong, r.ours.missed,
                  Pct(r.multimon.exact, beacons).c_str(), r.multimon.wrong, Pct(r.ideal.exact, beacons).c_str());
      std::fflush(stdout);
      rows.push_back(r);
      if (r.ours.exact == 0 && r.ideal.exact == 0) break;
    }
  }
  // Pure noise: as long as the 20 WPM passes, nothing but noise.
  SynthOptions noise;
  noise.sampleRate = kRate;
  noise.noBeacon = true;
  noise.leadSeconds = 0;
  noise.tailSeconds = beacons * 25.0;
  noise.snrDb = 0;
  noise.seed = 7;
  const auto nx = Synthesise(noise);
  const Counts nc = Ours(nx, {});
  std::printf("pure noise, %.0f s: %d frames heard, %d reported certain\n", nx.size() / kRate, nc.heard, nc.certainWrong);
  for (const auto& bin : calibration)
    std::printf("confidence %.3f to %.3f: %d exact, %d wrong\n", bin.from, std::min(bin.to, 1.0), bin.exact, bin.wrong);

  // The table as Markdown, and the data and plot of frames exact against SNR.
  std::ofstream md(out / "audio-bench.md");
  md << "| Case | SNR [dB] | This decoder: exact | certain but wrong | missed | multimon-ng: exact | wrong | missed | Ideal: exact |\n";
  md << "|---|---|---|---|---|---|---|---|---|\n";
  for (const auto& r : rows) {
    md << "| " << r.label << " | " << (r.snr > 0 ? "+" : "") << r.snr << " | " << Pct(r.ours.exact, r.beacons) << " | "
       << r.ours.certainWrong << " | " << r.ours.missed << " | " << Pct(r.multimon.exact, r.beacons) << " | " << r.multimon.wrong
       << " | " << r.multimon.missed << " | " << Pct(r.ideal.exact, r.beacons) << " |\n";
  }
  md << "\nPure noise, " << static_cast<int>(nx.size() / kRate) << " s: " << nc.heard << " frames heard, " << nc.certainWrong
     << " reported certain.\n";
  md << "\n| Confidence given | frames exact | frames wrong |\n|---|---|---|\n";
  for (const auto& bin : calibration)
    md << "| " << bin.from << " to " << std::min(bin.to, 1.0) << " | " << bin.exact << " | " << bin.wrong << " |\n";
  std::ofstream dat(out / "audio-bench.dat");
  for (const auto& c : cases) {
    dat << "# " << c.label << "\n";
    for (const auto& r : rows)
      if (r.label == c.label)
        dat << r.snr << " " << 100.0 * r.ours.exact / r.beacons << " " << 100.0 * r.multimon.exact / r.beacons << " "
            << 100.0 * r.ideal.exact / r.beacons << "\n";
    dat << "\n\n";
  }
  dat.close();
  std::ofstream gp(out / "audio-bench.gp");
  gp << "set terminal pngcairo size 900,520 font 'DejaVu Sans,11'\n"
     << "set output '" << fs::absolute(plot).string() << "'\n"
     << "set title 'Frames copied exactly, 20 WPM, drift 2 Hz/s (" << beacons << " beacons a point)'\n"
     << "set xlabel 'SNR in 2500 Hz [dB]'\nset ylabel 'frames exact [%]'\nset yrange [0:105]\nset grid\n"
     << "set key bottom right\n"
     << "plot '" << fs::absolute(out / "audio-bench.dat").string() << "' index 0 using 1:2 with linespoints lw 2 title 'this decoder', "
     << "'' index 0 using 1:3 with linespoints lw 2 title 'multimon-ng MORSE\\_CW, 500 Hz filter', "
     << "'' index 0 using 1:4 with linespoints lw 2 dt 2 title 'ideal receiver (known tone and timing)'\n";
  gp.close();
  if (std::system(("gnuplot '" + (out / "audio-bench.gp").string() + "'").c_str()) != 0) std::fprintf(stderr, "gnuplot failed\n");
  std::printf("table: %s\nplot: %s\n", (out / "audio-bench.md").c_str(), plot.c_str());
  return 0;
}
