// session.h - The station's frames and what fills them: the text area's pass, a log being read,
// a followed capture, and the sharing of what is received. No widgets: the window shows it.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <string_view>
#include <thread>

#include "frame_source.h"
#include "station/station_settings.h"

class QThread;

namespace tirvo {

class FrameArchive;
class FrameSharer;
struct ShareStatus;

class Session : public QObject {
  Q_OBJECT

 public:
  explicit Session(QObject* parent = nullptr);
  // Stops reading and following and ends sharing; what waits to be shared stays queued.
  ~Session() override;

  TelemetryStore& Store() { return store_; }
  const TelemetryStore& Store() const { return store_; }

  // The text area's pass: ends any other source and decodes `text` anew.
  // The area is a scratchpad: its frames are never shared.
  void DecodeText(std::string_view text);

  // Ends any other source, begins a pass and reads `source` to its end on a
  // thread of its own, into a copy of the store: the frames on screen stay
  // until it ends. `batchFinished` follows, whether it ended, was cancelled or failed.
  void StartBatch(std::unique_ptr<BatchSource> source);
  bool IsReading() const { return batch_ != nullptr; }
  // Asks the pass to stop; the frames read so far are kept.
  void CancelReading();
  // Blocks until the pass has ended, then takes its frames.
  void WaitForReading();
  long long ReadingDone() const;
  long long ReadingSize() const;
  QString ReadingPath() const;

  // Ends any other source and begins a live pass fed by `source`, which has
  // started already (so a source that cannot start changes nothing).
  void StartLive(std::unique_ptr<LiveSource> source);
  void StopLive();
  bool IsLive() const { return live_ != nullptr; }
  LiveSource* Live() const { return live_.get(); }
  // Beacons of this live pass that were heard but were no frame.
  long long Garbled() const { return garbled_; }

  // Stops whatever fills the store: a pass still being read or a live source.
  void EndSources();

  // The file the frames in the store came from; empty after a text pass.
  QString FramesSource() const { return framesSource_; }
  // Whether `path` names a file read in this session (canonical paths).
  bool WasRead(const QString& path) const;

  // Whether the frames in the store are a live pass's (kept after it stops):
  // a live pass keeps its newest frames, a log its first ones.
  bool HoldsLivePass() const { return livePass_; }
  // The number of the frame in slot `slot` within its pass: a live pass keeps
  // its newest frames, so its slot 1 may hold the pass's 100,031st frame.
  long long FrameNumber(int slot) const;
  long long FirstShownNumber() const { return FrameNumber(1); }

  // The station database every received frame is kept in (a log's frames
  // once it is read to its end, a live source's as they arrive); the text
  // area's frames are a scratchpad and are not kept.
  void OpenDatabase(const QString& path);
  QString DatabasePath() const;
  // Why frames are not kept, in plain words naming the file; empty when they are.
  QString DatabaseProblem() const;
  FrameArchive* Archive() const { return archive_.get(); }

  // The station's details: sharing starts or stops with them.
  void SetStation(const StationSettings& station);
  const StationSettings& Station() const { return station_; }
  bool IsSharing() const { return sharer_ != nullptr; }

 signals:
  // A batch pass ended and its frames are in the store. `fraction` is how
  // much of the source was read (1 when all of it).
  void batchFinished(const QString& path, const tirvo::BatchOutcome& outcome, double fraction);
  // Frames arrived in the live pass (once per turn of the event loop, however
  // many came): `rolled` frames gave way at the oldest end, `newPass` when a
  // long gap began a new pass at frame 1.
  void liveFramesAdded(int rolled, bool newPass);
  // The live source began again from its start: the pass is empty again.
  void liveRestarted();
  // A batch or live source stopped filling the store (ended, cancelled or replaced).
  void sourceEnded();
  void shareStatusChanged(const tirvo::ShareStatus& status);
  // New frames were kept in the database (`added` of them, from `path`).
  void framesStored(long long added, const QString& path);
  // Keeping frames failed; the message names the file.
  void databaseFailed(const QString& message);
  // Frames are kept again after a fault, those that waited too.
  void databaseRecovered();

 private:
  struct Batch;
  void FinishBatch();
  void DiscardBatch();
  void Heard(const HeardBeacon& beacon);
  void StartSharing();
  void StopSharing();

  TelemetryStore store_;
  QString framesSource_;
  QSet<QString> readFiles_;

  std::unique_ptr<Batch> batch_;
  std::unique_ptr<LiveSource> live_;
  bool livePass_ = false;
  long long garbled_ = 0;
  bool livePending_ = false;
  int liveRolled_ = 0;
  bool liveNewPass_ = false;

  std::unique_ptr<FrameArchive> archive_;
  StationSettings station_;
  QThread* shareThread_ = nullptr;
  FrameSharer* sharer_ = nullptr;  // lives in shareThread_; null while sharing is off
};

}  // namespace tirvo
