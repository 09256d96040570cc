// recording_source.cpp - Decoding a recording for the session: each beacon heard becomes a line
// decoded exactly like a typed one, with what the decoder measured of it.
#include "recording_source.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "audio/beacon_decoder.h"
#include "audio/sound_reader.h"
#include "audio/start_time.h"
#include "decoder/reception_time.h"
#include "platform/file_access.h"

namespace tirvo {

bool RecordingSource::IsRecording(const QString& path) {
  platform::FileFacts facts;
  std::string ignored;
  const int fd = platform::OpenRegularFile(path.toStdString(), facts, ignored);
  if (fd < 0) return false;
  char head[16];
  const long long n = platform::ReadSome(fd, head, sizeof head);
  platform::Close(fd);
  return n > 0 && audio::SniffSoundFormat(std::string_view(head, static_cast<std::size_t>(n))) != audio::SoundFormat::kNone;
}

std::optional<HeardBeacon> StoreHeard(TelemetryStore& store, const audio::HeardBeacon& b, const HeardMeasures& measures,
                                      std::optional<ReceptionTime> time, std::optional<qint64> utcMs) {
  const int before = store.FrameCount;
  const long long seen = store.FrameLinesSeen;
  DecodeBeaconLine(store, b.line);
  if (store.FrameLinesSeen == seen) return std::nullopt;  // no frame after all
  if (store.FrameCount > before) {
    store.Frames(store.FrameCount).Heard = measures;
    store.Frames(store.FrameCount).Received = time;
  }
  HeardBeacon heard;
  heard.frame = QByteArray(b.frame.data(), static_cast<qsizetype>(b.frame.size()));
  heard.text = QByteArray(b.line.data(), static_cast<qsizetype>(b.line.size()));
  heard.time = time;
  heard.utcMs = utcMs;
  heard.place = std::llround(b.startSeconds * 1000);  // milliseconds into the recording
  heard.certain = b.certain;
  heard.measures = measures;
  return heard;
}

RecordingSource::RecordingSource(QString path, std::unique_ptr<audio::SoundReader> reader)
    : path_(std::move(path)), reader_(std::move(reader)) {
  // Only a stamp in the name dates the frames; nothing else (not the file's time) is guessed.
  start_ = audio::StartFromFileName(QFileInfo(path_).fileName().toStdString());
  // A stamp before 1957 or ahead of the clock is a mistake in the name, not when the beacons were heard.
  if (start_ && !ImplausibleReception(*start_ * 1000, ClockNowMs()).empty()) start_.reset();
}

RecordingSource::~RecordingSource() = default;

std::unique_ptr<RecordingSource> RecordingSource::Open(const QString& path, QString& error) {
  std::string reason;
  auto reader = audio::OpenRecording(path.toStdString(), reason);  // UTF-8, as the platform files take paths
  if (!reader) {
    error = QString::fromStdString(reason);
    return nullptr;
  }
  return std::unique_ptr<RecordingSource>(new RecordingSource(path, std::move(reader)));
}

long long RecordingSource::Size() const { return static_cast<long long>(std::llround(reader_->Seconds() * 1000)); }

BatchOutcome RecordingSource::Run(TelemetryStore& store, LogPassProgress& progress) {
  BeginPass(store);
  heard_.clear();
  audio::BeaconDecoder decoder(reader_->SampleRate(), [&](const audio::HeardBeacon& b) {
    HeardMeasures measures{b.startSeconds, b.snrDb, b.wpm, b.toneHz, b.confidence, b.certain};
    // The instant stored is the one shown, rounded down as the second is.
    std::optional<ReceptionTime> time;
    std::optional<qint64> utcMs;
    if (start_) {
      utcMs = *start_ * 1000 + static_cast<qint64>(std::floor(b.startSeconds * 1000));
      time = ReceptionAtMs(*utcMs);
    }
    if (auto heard = StoreHeard(store, b, measures, time, utcMs)) heard_.push_back(std::move(*heard));
  });
  std::vector<float> block(1 << 15);
  BatchOutcome outcome;
  for (;;) {
    if (progress.cancel.load(std::memory_order_relaxed)) {
      outcome.cancelled = true;
      break;
    }
    const std::size_t n = reader_->Read(block.data(), block.size());
    if (n == 0) break;
    decoder.Push(block.data(), n);
    progress.bytesRead.store(static_cast<long long>(reader_->SecondsRead() * 1000), std::memory_order_relaxed);
  }
  // A recording cut short still gives the beacons heard before the damage.
  decoder.Finish();
  if (!reader_->End().complete) {
    outcome.error = QString::fromStdString(reader_->End().error);
  }
  return outcome;
}

}  // namespace tirvo
