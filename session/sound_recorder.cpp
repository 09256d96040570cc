// sound_recorder.cpp - A live session's audio kept as FLAC through a temporary file and a rename that never replaces.
#include "sound_recorder.h"

#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/file_lock.h"
#include "platform/utf8_path.h"

namespace tirvo {
namespace fs = std::filesystem;

SoundRecorder::~SoundRecorder() {
  std::string ignored;
  if (file_) Finish(ignored);
}

std::string SoundRecorder::FileName(std::int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds t{seconds(unixSeconds)};
  const sys_days day = floor<days>(t);
  const year_month_day date(day);
  const hh_mm_ss time(t - day);
  char name[64];
  std::snprintf(name, sizeof name, "tirvo2_%04d-%02u-%02uT%02lld-%02lld-%02lld.flac", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()), static_cast<long long>(time.seconds().count()));
  return name;
}

std::string SoundRecorder::Start(const std::string& folder, std::int64_t unixSeconds, int sampleRate) {
  if (file_) return "A recording is already being made.";
  std::error_code ec;
  if (!fs::is_directory(platform::PathOf(folder), ec)) return "The folder \"" + folder + "\" does not exist.";
  target_ = platform::Utf8Of(platform::PathOf(folder) / FileName(unixSeconds));
  // A hidden temporary name in the same folder: an interrupted recording
  // never takes the final name, and the rename stays on one file system.
  if (!temp_.Create(platform::Utf8Of(platform::PathOf(folder) / ("." + FileName(unixSeconds) + ".")))) {
    return "Cannot write in \"" + folder + "\": " + temp_.Error() + ".";
  }
  // Held while it is written: a program started meanwhile leaves it alone
  // (FinishLeftRecordings), and once this one ends, killed or not, the
  // system lets go of it.
  platform::TryLockFile(temp_.Descriptor());
  // The temporary file is made for its owner alone; the recording it becomes
  // is shared as the user's other new files are (the umask's permissions).
  if (!temp_.SetPermissions(platform::NewFilePermissions())) {
    const std::string reason = temp_.Error();
    temp_.Discard();
    return "Cannot write in \"" + folder + "\": " + reason + ".";
  }
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  file_ = sf_open_fd(temp_.Descriptor(), SFM_WRITE, &info, SF_TRUE);
  temp_.GiveAwayDescriptor();  // libsndfile closes it, also when it fails
  if (!file_) {
    const std::string reason = sf_strerror(nullptr);
    temp_.Discard();
    return "Cannot begin the recording: " + reason;
  }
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

void SoundRecorder::Abandon() {
  if (!file_) return;
  sf_close(file_);
  file_ = nullptr;
  temp_.Discard();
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
  const fs::path target = platform::PathOf(target_);
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = target_;
    if (n > 1) {
      candidate = platform::Utf8Of(target.parent_path() / (platform::Utf8Of(target.stem()) + " (" + std::to_string(n) + ")" +
                                                           platform::Utf8Of(target.extension())));
    }
    // Never over an existing file.
    switch (temp_.PlaceAs(candidate, platform::Replace::kNever)) {
      case platform::Placed::kDone:
        target_ = candidate;
        return candidate;
      case platform::Placed::kNameTaken: continue;
      case platform::Placed::kFailed: {
        const std::string kept = temp_.Path();
        error = "The recording is kept as \"" + kept + "\": it could not be named \"" + candidate + "\" (" + temp_.Error() + ").";
        temp_.Keep();
        return kept;
      }
    }
  }
  const std::string kept = temp_.Path();
  error = "The recording is kept as \"" + kept + "\": every name was taken.";
  temp_.Keep();
  return kept;
}

}  // namespace tirvo
