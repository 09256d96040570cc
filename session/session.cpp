// session.cpp - Running the sources, the live pass and the sharer for the window.
#include "session.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include "decoder/live_pass.h"
#include "frame_archive.h"
#include "input/text_pass.h"
#include "station/content_hash.h"
#include "station/frame_sharer.h"
#include "station/station_database.h"

namespace tirvo {

// A batch pass on a thread of its own, into a copy of the store, so that the
// window keeps showing and navigating the frames it has while it reads.
struct Session::Batch {
  std::unique_ptr<BatchSource> source;
  TelemetryStore store;
  LogPassProgress progress;
  BatchOutcome outcome;
  std::string content;  // a recording's bytes hashed: the database knows it by them
  std::thread thread;

  ~Batch() {
    progress.cancel = true;
    Wait();
  }
  void Wait() {
    if (thread.joinable()) thread.join();
  }
};

Session::Session(QObject* parent) : QObject(parent) {
  qRegisterMetaType<tirvo::ShareStatus>();
  qRegisterMetaType<tirvo::BatchOutcome>();
}

Session::~Session() {
  DiscardBatch();
  StopLive();
  StopSharing();
  archive_.reset();  // stops a log's storing; what it committed stays
}

void Session::OpenDatabase(const QString& path) {
  // A log being stored is stored whole in the database it began in.
  if (archive_) archive_->WaitForLog();
  archive_ = std::make_unique<FrameArchive>(path);
  archive_->SetStation(station_.callSign);
  connect(archive_.get(), &FrameArchive::stored, this, &Session::framesStored);
  connect(archive_.get(), &FrameArchive::failed, this, &Session::databaseFailed);
  connect(archive_.get(), &FrameArchive::recovered, this, &Session::databaseRecovered);
  // The sharing queue lives in the same file: the sharer moves with it.
  if (sharer_) {
    StopSharing();
    StartSharing();
  }
}

QString Session::DatabasePath() const { return archive_ && archive_->Ready() ? archive_->Path() : QString(); }

QString Session::DatabaseProblem() const { return archive_ ? archive_->Problem() : QString(); }

void Session::DecodeText(std::string_view text) {
  EndSources();
  framesSource_.clear();
  livePass_ = false;
  tirvo::DecodeText(store_, text);
}

void Session::EndSources() {
  DiscardBatch();
  StopLive();
}

void Session::StartBatch(std::unique_ptr<BatchSource> source) {
  EndSources();
  BeginPass(store_);
  livePass_ = false;
  // From here on the frames in the store are this source's, whatever is read of it.
  framesSource_ = source->Path();
  readFiles_.insert(QFileInfo(framesSource_).canonicalFilePath());
  batch_ = std::make_unique<Batch>();
  batch_->source = std::move(source);
  batch_->store = store_;
  Batch* batch = batch_.get();
  batch->thread = std::thread([this, batch] {
    batch->outcome = batch->source->Run(batch->store, batch->progress);
    if (!batch->source->IsLog() && !batch->outcome.cancelled && batch->outcome.error.isEmpty() &&
        !batch->source->Heard().empty()) {
      batch->content = batch->source->ContentKey();
    }
    // Queued to the session's thread; dropped when the pass was discarded meanwhile.
    QMetaObject::invokeMethod(this, [this, batch] {
      if (batch_.get() == batch) FinishBatch();
    }, Qt::QueuedConnection);
  });
}

void Session::CancelReading() {
  if (batch_) batch_->progress.cancel = true;
}

void Session::WaitForReading() {
  if (batch_) FinishBatch();
}

long long Session::ReadingDone() const {
  return batch_ ? batch_->progress.bytesRead.load(std::memory_order_relaxed) : 0;
}
long long Session::ReadingSize() const { return batch_ ? batch_->source->Size() : 0; }
QString Session::ReadingPath() const { return batch_ ? batch_->source->Path() : QString(); }

void Session::FinishBatch() {
  batch_->Wait();
  const TelemetryStore& result = batch_->store;
  store_.Frames = result.Frames;
  store_.FrameCount = result.FrameCount;
  store_.FrameLinesSeen = result.FrameLinesSeen;
  store_.CurrentLine = result.CurrentLine;
  const long long size = batch_->source->Size();
  const long long done = std::min(ReadingDone(), size);
  const double fraction = batch_->outcome.cancelled && size > 0 ? static_cast<double>(done) / size : 1.0;
  const QString path = batch_->source->Path();
  const BatchOutcome outcome = batch_->outcome;
  const bool keep = batch_->source->IsLog() && !outcome.cancelled && outcome.error.isEmpty();
  const std::vector<HeardBeacon> heard = batch_->source->Heard();
  const std::string content = batch_->content;
  const QString storedPath = batch_->source->StoredPath();
  batch_.reset();
  if (keep && archive_) archive_->ArchiveLog(path);
  if (archive_) {
    for (const HeardBeacon& beacon : heard) archive_->AddHeard(SourceKind::kRecording, storedPath, beacon, content);
  }
  emit sourceEnded();
  emit batchFinished(path, outcome, fraction);
}

void Session::DiscardBatch() {
  if (!batch_) return;
  batch_.reset();  // cancels and waits for the thread
  emit sourceEnded();
}

void Session::StartLive(std::unique_ptr<LiveSource> source) {
  EndSources();
  // A live pass starts at frame 1 and grows as the source brings frames.
  BeginPass(store_);
  framesSource_ = source->Path();
  readFiles_.insert(QFileInfo(framesSource_).canonicalFilePath());
  livePass_ = true;
  garbled_ = 0;
  livePending_ = false;
  live_ = std::move(source);
  live_->setParent(nullptr);
  connect(live_.get(), &LiveSource::beaconHeard, this, &Session::Heard);
  connect(live_.get(), &LiveSource::restarted, this, [this] {
    BeginPass(store_);
    emit liveRestarted();
  });
}

void Session::StopLive() {
  if (!live_) return;
  live_->Stop();
  live_->disconnect(this);
  // The source may be the sender of the signal being handled: deleted once it returns.
  live_.release()->deleteLater();
  emit sourceEnded();
}

bool Session::WasRead(const QString& path) const {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return !canonical.isEmpty() && readFiles_.contains(canonical);
}

long long Session::FrameNumber(int slot) const {
  // Only a live pass drops its oldest frames; a log keeps its first ones.
  if (livePass_ && store_.FrameLinesSeen > store_.FrameCount) return store_.FrameLinesSeen - store_.FrameCount + slot;
  return slot;
}

void Session::Heard(const HeardBeacon& beacon) {
  if (!live_) return;
  if (beacon.garbled) {
    ++garbled_;
    emit live_->stateChanged();
    return;
  }
  if (beacon.frame.isEmpty()) return;
  if (archive_) archive_->AddHeard(live_->HearsSound() ? SourceKind::kLiveAudio : SourceKind::kCapture, live_->StoredName(), beacon);
  // A frame goes to the telemetry server while sharing is on, once it is certain and
  // its time is known: a frame without a time is shown, never shared.
  if (sharer_ && beacon.time && beacon.certain) {
    QMetaObject::invokeMethod(
        sharer_, [sharer = sharer_, text = beacon.text, time = beacon.time, norad = station_.noradId] {
          sharer->Offer(text, time, norad);
        },
        Qt::QueuedConnection);
  }
  const std::string_view frame(beacon.frame.constData(), static_cast<std::size_t>(beacon.frame.size()));
  const LiveResult result = AddLiveFrame(store_, frame, beacon.time);
  if (result == LiveResult::kNoFrame) return;
  // What the audio decoder measured goes with the frame: the counter marks an uncertain one.
  store_.Frames(store_.FrameCount).Heard = beacon.measures;
  if (result == LiveResult::kRolled) ++liveRolled_;
  if (result == LiveResult::kNewPass) liveNewPass_ = true;
  // Frames that arrive together (a capture read for the first time) are told
  // of once, on the next turn of the event loop.
  if (!livePending_) {
    livePending_ = true;
    QTimer::singleShot(0, this, [this] {
      livePending_ = false;
      const int rolled = liveRolled_;
      const bool newPass = liveNewPass_;
      liveRolled_ = 0;
      liveNewPass_ = false;
      if (live_) emit liveFramesAdded(rolled, newPass);
    });
  }
}

void Session::SetStation(const StationSettings& station) {
  station_ = station;
  if (archive_) archive_->SetStation(station_.callSign);
  if (station_.SharingOn()) {
    StartSharing();
  } else {
    StopSharing();
  }
}

// Requests, their replies and the queue's files are handled on a thread of
// their own, so that sharing never slows decoding or typing.
void Session::StartSharing() {
  if (!sharer_) {
    shareThread_ = new QThread(this);
    shareThread_->setObjectName("Sharing");
    // The queue is kept in the frames' database. The default one takes over
    // the data folder's queue files of the earlier kind.
    const bool chosen = archive_ && archive_->Path() != QString::fromStdString(DefaultDatabasePath());
    sharer_ = chosen ? new FrameSharer(ShareDatabase{archive_->Path(), QString()}) : new FrameSharer();
    sharer_->moveToThread(shareThread_);
    connect(sharer_, &FrameSharer::statusChanged, this, &Session::shareStatusChanged);  // queued: another thread
    shareThread_->start();
  }
  QMetaObject::invokeMethod(sharer_, [sharer = sharer_, station = station_] { sharer->SetStation(station); },
                            Qt::QueuedConnection);
}

void Session::StopSharing() {
  if (!sharer_) return;
  // The sharer ends in its own thread; what waits stays in its queue.
  QMetaObject::invokeMethod(sharer_, [sharer = sharer_] { delete sharer; }, Qt::BlockingQueuedConnection);
  sharer_ = nullptr;
  shareThread_->quit();
  shareThread_->wait();
  delete shareThread_;
  shareThread_ = nullptr;
}

}  // namespace tirvo
