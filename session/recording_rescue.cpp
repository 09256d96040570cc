// recording_rescue.cpp - Reading what a killed recorder left and writing it again, whole, under its name.
#include "recording_rescue.h"

#include <QDir>
#include <QRegularExpression>
#include <sndfile.h>

#include <filesystem>
#include <system_error>

#include "audio/start_time.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"
#include "platform/utf8_path.h"
#include "sound_recorder.h"

namespace tirvo {
namespace {

constexpr sf_count_t kBlockFrames = 1 << 14;

// A recorder's temporary name: "." + the recording's name + "." + six random characters.
const QRegularExpression& TemporaryName() {
  static const QRegularExpression name(QStringLiteral("^\\.(tirvo2_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.flac)\\.[A-Za-z0-9]{6}$"));
  return name;
}

// Closes the descriptor (and with it the lock) when the look at one file ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) platform::Close(fd);
  }
};

bool Remove(const std::string& path, QString& error) {
  std::error_code ec;
  std::filesystem::remove(platform::PathOf(path), ec);
  if (ec) error = QString::fromStdString("It could not be removed: " + ec.message() + ".");
  return !ec;
}

// Finishes the one file `path`, left with the name `name` for `found`; false
// when it is not a recorder's (a link, a folder) or a running recorder holds it.
bool FinishOne(const std::string& path, const QString& name, const std::atomic<bool>& cancel, LeftRecording& out) {
  out.found = QString::fromStdString(path);
  platform::FileFacts facts;
  std::string reason;
  Descriptor in{platform::OpenToRead(path, platform::Links::kRefuse, facts, reason)};
  if (in.fd < 0 || facts.kind != platform::FileKind::kRegular) return false;
  if (!platform::TryLockFile(in.fd)) return false;  // being recorded into right now
  const auto start = audio::StartFromFileName(name.toStdString());
  if (!start) return false;
  SF_INFO info{};
  SNDFILE* sound = facts.size > 0 ? sf_open_fd(in.fd, SFM_READ, &info, SF_FALSE) : nullptr;
  if (!sound) {
    // Killed before any sound was written: there is nothing to keep.
    if (facts.size <= 4096) {
      Remove(path, out.error);
      return true;
    }
    out.error = QString::fromStdString("It cannot be read as a recording: " + std::string(sf_strerror(nullptr)));
    return true;
  }
  const std::string folder = platform::Utf8Of(platform::PathOf(path).parent_path());
  SoundRecorder recorder;
  const std::string began = recorder.Start(folder, *start, info.samplerate);
  if (!began.empty()) {
    sf_close(sound);
    out.error = QString::fromStdString(began);
    return true;
  }
  const auto channels = static_cast<std::size_t>(std::max(1, info.channels));
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * channels), mono(static_cast<std::size_t>(kBlockFrames));
  // Up to where the recorder was cut off: the last frame it began may be incomplete, and is left out.
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) {
      recorder.Abandon();
      sf_close(sound);
      return true;
    }
    const sf_count_t got = sf_readf_float(sound, block.data(), kBlockFrames);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += block[static_cast<std::size_t>(i) * channels + c];
      mono[static_cast<std::size_t>(i)] = sum / static_cast<float>(channels);
    }
    recorder.Write(mono.data(), static_cast<std::size_t>(got));
  }
  sf_close(sound);
  out.seconds = recorder.Seconds();
  if (recorder.Seconds() <= 0) {
    recorder.Abandon();
    Remove(path, out.error);
    return true;
  }
  std::string error;
  out.path = QString::fromStdString(recorder.Finish(error));
  out.error = QString::fromStdString(error);
  // Only a recording kept whole under its own name takes the place of what was left.
  if (error.empty()) Remove(path, out.error);
  return true;
}

}  // namespace

std::vector<LeftRecording> FinishLeftRecordings(const QString& folder, const std::atomic<bool>& cancel) {
  std::vector<LeftRecording> done;
  if (folder.isEmpty()) return done;
  const QStringList names = QDir(folder).entryList({QStringLiteral(".tirvo2_*.flac.*")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (cancel.load(std::memory_order_relaxed)) break;
    const QRegularExpressionMatch match = TemporaryName().match(name);
    if (!match.hasMatch()) continue;
    LeftRecording left;
    if (FinishOne(QDir(folder).filePath(name).toStdString(), match.captured(1), cancel, left)) done.push_back(left);
  }
  return done;
}

RecordingRescue::~RecordingRescue() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

void RecordingRescue::Start(const QStringList& folders) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, folders] {
    std::vector<LeftRecording> all;
    QStringList seen;
    for (const QString& folder : folders) {
      const QString canonical = QDir(folder).canonicalPath();
      if (canonical.isEmpty() || seen.contains(canonical)) continue;
      seen << canonical;
      for (LeftRecording& left : FinishLeftRecordings(folder, cancel_)) all.push_back(std::move(left));
    }
    // Told in the rescue's own thread; dropped when it is gone meanwhile.
    QMetaObject::invokeMethod(this, [this, all] { emit finished(all); }, Qt::QueuedConnection);
  });
}

}  // namespace tirvo
