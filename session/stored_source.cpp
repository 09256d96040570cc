// stored_source.cpp - Reading a stored source's pass into the store: once to find the pass, once to fill it.
#include "stored_source.h"

#include <algorithm>

#include "station/history_columns.h"
#include "station/station_database.h"

namespace tirvo {

StoredSource::StoredSource(std::string databasePath, std::int64_t sourceId, std::int64_t frameId, QString sourcePath)
    : databasePath_(std::move(databasePath)), sourceId_(sourceId), frameId_(frameId), path_(std::move(sourcePath)) {}

BatchOutcome StoredSource::Run(TelemetryStore& store, LogPassProgress& progress) {
  OpenOptions options;
  options.readOnly = true;  // looking at the history never changes it
  auto opened = StationDatabase::Open(databasePath_, options);
  if (!opened.ok()) return {false, QString::fromStdString(opened.error.message), {}};
  StationDatabase& db = *opened.value;

  // First reading: where the chosen frame's pass begins and ends in the
  // source (frames more than a pass gap apart belong to different passes).
  long long index = 0, passStart = 0, passEnd = -1, chosen = -1;
  std::optional<std::int64_t> lastMs;
  DbError error = db.ForEachFrameOfSource(sourceId_, [&](const StoredFrame& f) {
    if (f.utcMs && lastMs && *f.utcMs - *lastMs > kPassGapMs) {
      if (chosen >= 0) {
        passEnd = index - 1;
        return false;
      }
      passStart = index;
    }
    if (f.utcMs) lastMs = f.utcMs;
    if (f.id == frameId_) chosen = index;
    ++index;
    progress.bytesRead.fetch_add(1, std::memory_order_relaxed);
    return !progress.cancel.load();
  });
  if (error) return {false, QString::fromStdString(error.message), {}};
  if (progress.cancel.load()) {
    placement_->cancelled = true;
    return {true, {}, {}};
  }
  if (chosen < 0) return {false, QStringLiteral("The frame is no longer in the station database."), {}};
  if (passEnd < 0) passEnd = index - 1;
  const long long passFrames = passEnd - passStart + 1;
  size_ = index + std::min<long long>(passFrames, kFrameCapacity);

  // The 100 around the chosen frame, moved inwards at the pass's ends.
  const long long half = kFrameCapacity / 2 - 1;
  const long long first = std::clamp(chosen - half, passStart, std::max(passStart, passEnd - (kFrameCapacity - 1)));
  const long long last = std::min(passEnd, first + kFrameCapacity - 1);

  // Second reading: those frames through the decoder, each with its time.
  index = 0;
  error = db.ForEachFrameOfSource(sourceId_, [&](const StoredFrame& f) {
    const long long i = index++;
    if (i < first) return true;
    if (i > last || progress.cancel.load()) return false;
    const int before = store.FrameCount;
    StoreCleanedLine(store, f.Frame());
    if (store.FrameCount > before) {
      store.Frames(store.FrameCount).Received = ReceptionTimeOf(f);
      if (f.id == frameId_) placement_->slot = store.FrameCount;
    }
    progress.bytesRead.fetch_add(1, std::memory_order_relaxed);
    return true;
  });
  if (error) return {false, QString::fromStdString(error.message), {}};
  placement_->first = first - passStart + 1;
  placement_->last = last - passStart + 1;
  placement_->passFrames = passFrames;
  placement_->cancelled = progress.cancel.load();
  return {placement_->cancelled, {}, {}};
}

}  // namespace tirvo
