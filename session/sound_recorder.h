// sound_recorder.h - Keeps a live session's audio as a FLAC file, written under a temporary name and renamed when done.
#pragma once

#include <cstdint>
#include <string>

#include "platform/replace_file.h"

typedef struct sf_private_tag SNDFILE;

namespace tirvo {

class SoundRecorder {
 public:
  SoundRecorder() = default;
  ~SoundRecorder();  // an unfinished recording is finished
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;

  // The name of a recording begun at `unixSeconds` UTC, in the form the
  // recording reader takes its start from: tirvo2_2026-12-13T10-15-00.flac.
  static std::string FileName(std::int64_t unixSeconds);

  // Begins a mono recording at `sampleRate` in `folder`; returns why it
  // cannot, or the empty text.
  std::string Start(const std::string& folder, std::int64_t unixSeconds, int sampleRate);
  bool IsRecording() const { return file_ != nullptr; }
  // Samples in -1..1 (clipped beyond).
  void Write(const float* samples, std::size_t n);
  // Closes the file and gives it its name, never over an existing file: when
  // the name is taken, " (2)", " (3)"... is added. Returns the final path,
  // or empty with the reason in `error`.
  std::string Finish(std::string& error);
  // Closes the file and removes it: nothing of the recording is kept.
  void Abandon();
  const std::string& TargetPath() const { return target_; }
  double Seconds() const { return rate_ > 0 ? static_cast<double>(written_) / rate_ : 0; }

 private:
  SNDFILE* file_ = nullptr;
  platform::TempFile temp_;  // the recording under its hidden name until it is given its own
  std::string target_;
  std::string writeError_;
  int rate_ = 0;
  long long written_ = 0;
};

}  // namespace tirvo
