// sound_recorder.cpp - A live session's audio kept as FLAC through a temporary file and a rename that never replaces.
#include "sound_recorder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace tirvo {
namespace fs = std::filesystem;

SoundRecorder::~SoundRecorder() {
  std::string ignored;
  if (file_) Finish(ignored);
}

std::string SoundRecorder::FileName(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char name[64];
  std::strftime(name, sizeof name, "tirvo2_%Y-%m-%dT%H-%M-%S.flac", &tm);
  return name;
}

std::string SoundRecorder::Start(const std::string& folder, std::int64_t unixSeconds, int sampleRate) {
  if (file_) return "A recording is already being made.";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "The folder \"" + folder + "\" does not exist.";
  target_ = (fs::path(folder) / FileName(unixSeconds)).string();
  // A hidden temporary name in the same folder: an interrupted recording
  // never takes the final name, and the rename stays on one file system.
  std::string temp = (fs::path(folder) / ("." + FileName(unixSeconds) + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return "Cannot write in \"" + folder + "\": " + std::strerror(errno) + ".";
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!file_) {
    const std::string reason = sf_strerror(nullptr);
    ::unlink(temp.c_str());
    return "Cannot begin the recording: " + reason;
  }
  temp_ = temp;
  rate_ = sampleRate;
  written_ = 0;
  writeError_.clear();
  return {};
}

void SoundRecorder::Write(const float* samples, std::size_t n) {
  if (!file_ || n == 0) return;
  const sf_count_t done = sf_writef_float(file_, samples, static_cast<sf_count_t>(n));
  if (done != static_cast<sf_count_t>(n) && writeError_.empty()) writeError_ = sf_strerror(file_);
  written_ += done;
}

std::string SoundRecorder::Finish(std::string& error) {
  if (!file_) {
    error = "No recording is being made.";
    return {};
  }
  sf_write_sync(file_);
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0 || !writeError_.empty()) {
    // What was written is still kept: a full disk should not cost the whole pass.
    error = "The recording may be incomplete: " + (writeError_.empty() ? std::string(sf_error_number(closed)) : writeError_);
  }
  const fs::path target(target_);
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = target.string();
    if (n > 1) candidate = (target.parent_path() / (target.stem().string() + " (" + std::to_string(n) + ")" + target.extension().string())).string();
    // link() never replaces an existing file.
    if (::link(temp_.c_str(), candidate.c_str()) == 0) {
      ::unlink(temp_.c_str());
      target_ = candidate;
      return candidate;
    }
    if (errno != EEXIST) {
      error = "The recording is kept as \"" + temp_ + "\": it could not be named \"" + candidate + "\" (" + std::strerror(errno) + ").";
      return temp_;
    }
  }
  error = "The recording is kept as \"" + temp_ + "\": every name was taken.";
  return temp_;
}

}  // namespace tirvo
