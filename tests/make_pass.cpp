// make_pass.cpp - Writes a synthetic beacon pass as a recording or raw samples, for the tests that run the command line.
//
//   make_pass FILE wav|flac|raw RATE SNR FRAME...
//
// Keys one beacon per FRAME at 20 WPM; SNR "none" for no noise. Prints each
// beacon's frame and start (seconds), one a line.
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "audio/synth.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: make_pass FILE wav|flac|raw RATE SNR FRAME...\n");
    return 2;
  }
  const std::string path = argv[1], kind = argv[2];
  tirvo::audio::SynthOptions o;
  o.sampleRate = std::stod(argv[3]);
  if (std::strcmp(argv[4], "none") != 0) o.snrDb = std::stod(argv[4]);
  for (int i = 5; i < argc; ++i) o.frames.emplace_back(argv[i]);
  o.beacons = argc - 5;
  o.toneHz = 700;
  o.leadSeconds = 1;
  o.tailSeconds = 1;
  o.gapSeconds = 1;
  o.gapJitterSeconds = 0.5;
  o.wpm = 30;
  std::vector<tirvo::audio::SynthBeacon> beacons;
  const std::vector<float> samples = tirvo::audio::Synthesise(o, &beacons);
  std::string error;
  if (kind == "raw") {
    std::ofstream out(path, std::ios::binary);
    for (const float s : samples) {
      const auto v = static_cast<std::int16_t>(std::max(-32768.f, std::min(32767.f, s * 32768.f)));
      const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
      out.write(bytes, 2);
    }
    if (!out) error = "cannot write " + path;
  } else {
    const int format = kind == "flac" ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    error = tirvo::audio::WriteSoundFile(path, samples, static_cast<int>(o.sampleRate), format);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "make_pass: %s\n", error.c_str());
    return 1;
  }
  for (const auto& b : beacons) std::printf("%s %.3f\n", b.frame.c_str(), b.start);
  return 0;
}
