// record_helper.cpp - Records a sound file through the program's recorder, then waits to be
// killed: a recording cut short the way kill -9 leaves one, for the listening tests.
//
//   record_helper FOLDER SOUND UNIX_SECONDS
//
// Prints "recording" once all of SOUND was handed to the recorder.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_reader.h"
#include "session/sound_recorder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: record_helper FOLDER SOUND UNIX_SECONDS\n");
    return 2;
  }
  std::string error;
  auto reader = tirvo::audio::OpenRecording(argv[2], error);
  if (!reader) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tirvo::SoundRecorder recorder;
  error = recorder.Start(argv[1], std::stoll(argv[3]), static_cast<int>(reader->SampleRate()));
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<float> block(4096);
  while (const std::size_t n = reader->Read(block.data(), block.size())) recorder.Write(block.data(), n);
  std::printf("recording\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
