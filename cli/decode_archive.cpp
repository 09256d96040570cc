// decode_archive.cpp - Batches of decoded frames committed to the station database.
#include "decode_archive.h"

#include <QFile>
#include <vector>

namespace tirvo {

std::unique_ptr<StationDatabase> OpenWritableDatabase(const QString& path, QString& error, int busyTimeoutMs) {
  OpenOptions options;
  options.busyTimeoutMs = busyTimeoutMs;
  auto opened = StationDatabase::Open(path.toStdString(), options);
  if (!opened.ok()) {
    error = QStringLiteral("frames not kept: %1").arg(QString::fromStdString(opened.error.message));
    return nullptr;
  }
  // A file that can only be read, or is damaged (opened only to read what
  // can be read), is not written at all.
  if (opened.value->ReadOnly()) {
    error = QStringLiteral("frames not kept: %1").arg(QString::fromStdString(opened.value->Refusal().message));
    return nullptr;
  }
  return std::move(opened.value);
}

std::unique_ptr<DecodeArchive> DecodeArchive::Open(const QString& path, FrameSource source, QString& error,
                                                   int busyTimeoutMs) {
  auto db = OpenWritableDatabase(path, error, busyTimeoutMs);
  if (!db) return nullptr;
  return std::unique_ptr<DecodeArchive>(new DecodeArchive(std::move(db), std::move(source)));
}

void DecodeArchive::Add(std::string_view frame, std::string_view heard, std::optional<std::int64_t> utcMs, bool minuteOnly,
                        std::int64_t place, int placeInLine, const std::optional<AudioMeasures>& audio) {
  ++given_;
  Pending& p = pending_.emplace_back();
  p.frame.assign(frame);
  p.heard.assign(heard);
  p.meta.utcMs = utcMs;
  p.meta.minuteOnly = minuteOnly;
  p.meta.place = place;
  p.meta.placeInLine = placeInLine;
  p.meta.audio = audio;
}

void DecodeArchive::AddCombined(std::string_view frame, std::string_view heard, std::optional<std::int64_t> utcMs,
                                std::int64_t place, const AudioMeasures& audio, int stations, std::string_view heardBy) {
  Add(frame, heard, utcMs, false, place, 0, audio);
  Pending& p = pending_.back();
  p.meta.stations = stations;
  p.heardBy.assign(heardBy);
}

bool DecodeArchive::Flush() {
  // After a fault that lasts nothing more is stored: the run reports it and fails.
  if (!error_.isEmpty() && !waiting_) {
    pending_.clear();
    return false;
  }
  if (pending_.empty()) return true;
  std::vector<NewFrame> batch;
  batch.reserve(pending_.size());
  for (Pending& p : pending_) {
    p.meta.frame = p.frame;
    p.meta.heard = p.heard;
    p.meta.heardBy = p.heardBy;
    batch.push_back(p.meta);
  }
  const auto stored = db_->AddFrames(source_, batch, kBatch);
  added_ += stored.value;
  if (!stored.ok()) {
    error_ = QStringLiteral("frames not kept: %1").arg(QString::fromStdString(stored.error.message));
    const bool wasWaiting = waiting_;
    waiting_ = PassingProblem(stored.error.problem);
    if (!waiting_) {
      pending_.clear();
      return false;
    }
    // Tried again with the next frames; what was committed of these adds
    // nothing then.
    while (pending_.size() > kWaitLimit) pending_.pop_front();
    tried_ = pending_.size();
    if (!wasWaiting && notice_) notice_(error_ + QStringLiteral(" (they wait, and are kept once it can be written)"));
    return false;
  }
  pending_.clear();
  tried_ = 0;
  if (waiting_) {
    waiting_ = false;
    error_.clear();
    if (notice_) notice_(QStringLiteral("frames kept again in %1").arg(Path()));
  }
  return true;
}

}  // namespace tirvo
