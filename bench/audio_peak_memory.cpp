// audio_peak_memory.cpp - Peak resident memory of decoding a 4-hour recording against a 10-minute one: memory does not grow with the length.
//
// Writes each pass as a FLAC file (8 kHz, 16 bits, a beacon every ~25 s at
// -3 dB) piece by piece, then reads and decodes it the way the command line
// does, in blocks, and reads VmHWM from /proc/self/status (Linux only; the
// high-water mark is reset through /proc/self/clear_refs before each).
// Exits non-zero when the long pass peaks more than 16 MiB above the short one
// or loses beacons.
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/beacon_decoder.h"
#include "audio/sound_reader.h"
#include "audio/synth.h"

namespace {

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
  return -1;
}

struct Result {
  double peakMiB = 0, seconds = 0, audioSeconds = 0;
  int sent = 0, exact = 0;
};

Result Run(double hours, const std::filesystem::path& file) {
  tirvo::audio::SynthOptions o;
  o.sampleRate = 8000;
  o.snrDb = -3;
  o.driftHzPerSecond = 2;
  o.beacons = static_cast<int>(hours * 3600 / 25.5);
  o.gapSeconds = 3;
  o.gapJitterSeconds = 1;
  o.seed = 4;
  tirvo::audio::PassSynth synth(o);
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!f) {
      std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), sf_strerror(nullptr));
      std::exit(2);
    }
    // Noise peaks beyond full scale are clipped, as a sound card would.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> block(1 << 16);
    while (const std::size_t n = synth.Generate(block.data(), block.size()))
      if (sf_writef_float(f, block.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
        std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), sf_strerror(f));
        std::exit(2);
      }
    sf_close(f);
  }
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKiB("VmRSS:");
  const auto t0 = std::chrono::steady_clock::now();
  std::string error;
  auto reader = tirvo::audio::OpenRecording(file.string(), error);
  if (!reader) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  Result r;
  std::vector<std::string> heard;
  tirvo::audio::BeaconDecoder decoder(reader->SampleRate(), [&](const tirvo::audio::HeardBeacon& b) { heard.push_back(b.frame); });
  std::vector<float> block(4096);
  while (const std::size_t n = reader->Read(block.data(), block.size())) decoder.Push(block.data(), n);
  decoder.Finish();
  if (!reader->End().complete) std::fprintf(stderr, "%s: %s\n", file.c_str(), reader->End().error.c_str());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.audioSeconds = decoder.SecondsPushed();
  r.peakMiB = static_cast<double>(StatusKiB("VmHWM:") - before) / 1024.0;
  r.sent = static_cast<int>(synth.Beacons().size());
  std::size_t j = 0;
  for (const auto& b : synth.Beacons())
    for (std::size_t k = j; k < heard.size(); ++k)
      if (heard[k] == b.frame) {
        ++r.exact;
        j = k + 1;
        break;
      }
  std::filesystem::remove(file);
  return r;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / "tirvo-audio-peak-memory";
  std::filesystem::create_directories(dir);
  const Result shortPass = Run(10.0 / 60, dir / "short.flac");
  const Result longPass = Run(4, dir / "long.flac");
  for (const auto* r : {&shortPass, &longPass})
    std::printf("%6.0f s of audio: peak %.1f MiB above the start, %d of %d beacons exact, decoded in %.0f s (%.0fx real time)\n",
                r->audioSeconds, r->peakMiB, r->exact, r->sent, r->seconds, r->audioSeconds / r->seconds);
  std::filesystem::remove_all(dir);
  const bool bounded = longPass.peakMiB <= shortPass.peakMiB + 16;
  const bool kept = longPass.exact >= longPass.sent * 95 / 100;
  std::printf("memory %s; beacons %s\n", bounded ? "bounded" : "GROWS with the length", kept ? "kept" : "LOST");
  return bounded && kept ? 0 : 1;
}
