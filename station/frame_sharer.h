// frame_sharer.h - Shares received frames with a telemetry database by the Simple Downlink
// Share Convention (SiDS): one form-encoded HTTP POST per frame, nothing lost, nothing twice.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdio>
#include <memory>
#include <optional>

#include "decoder/reception_time.h"
#include "share_queue.h"
#include "station_settings.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace tirvo {

// The fields of one SiDS request, form-encoded; the same text is the URL's
// query and the request's body.
QByteArray SidsForm(const QueuedFrame& frame, const StationSettings& station);

// A reply's Retry-After header: a number of seconds or an HTTP date, as the
// seconds to wait from `now` (seconds since 1970); none when it is neither.
std::optional<std::int64_t> RetryAfterSeconds(const QByteArray& value, std::int64_t now);

// What the window and the command line tell about sharing.
struct ShareStatus {
  int sent = 0;       // stored by the server in this run, frames of earlier runs too
  int waiting = 0;    // in the queue, whoever queued them
  int dropped = 0;    // refused by the server for good in this run
  int noTime = 0;     // not shared: no reception time known
  int offered = 0;     // frames this run queued
  int ownSent = 0;     // of those, stored by the server
  int ownWaiting = 0;  // of those, still in the queue
  // Frames this run offered that were in the queue already, by what became of them.
  int ownSharedBefore = 0, ownWaitingBefore = 0, ownRefusedBefore = 0;
  int badTime = 0;  // not shared: a time before 1957 or more than a day after the computer's clock
  QString lastError;  // in plain words; empty after a success
  QString problem;    // the same in a few words, for a status line
};

class StationDatabase;
class DatabaseShareQueue;

// Where the queue is kept: a station database file, and a folder whose queue
// files of the earlier kind are taken into it once (none when empty).
struct ShareDatabase {
  QString path;
  QString earlierFolder;
};

// Any number of sharers, in any number of processes, may share one database
// at once: each frame is sent by one of them, once, or set aside once.
class FrameSharer : public QObject {
  Q_OBJECT

 public:
  // Keeps its queue in the station database "station.sqlite" in `folder` (by
  // default the user's data folder), taking over that folder's queue files of
  // the earlier kind once.
  explicit FrameSharer(const QString& folder = QString(), QObject* parent = nullptr);
  explicit FrameSharer(const ShareDatabase& database, QObject* parent = nullptr);
  ~FrameSharer() override;

  // Why the queue cannot be kept (the database could not be opened or
  // written), in plain words; empty when all is well.
  QString DatabaseError() const { return databaseError_; }

  // The station's details; sending happens only while they say sharing is on.
  void SetStation(const StationSettings& station);
  // Prints each request to `out` instead of sending it, and keeps no queue.
  void SetDryRun(std::FILE* out) { dryRun_ = out; }
  // The first retry's delay; each further retry waits twice as long, up to an hour.
  void SetRetryBaseMs(int ms) { retryBaseMs_ = ms; }
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

  // Offers a received frame: queued and sent when it has a reception time
  // that can be one and was not shared before. Returns whether it was queued.
  bool Offer(const QByteArray& text, const std::optional<ReceptionTime>& time, int noradId);

  ShareStatus Status() const;
  // Refused frames are also written, with the server's reply, to this file
  // beside the database, to be read without SQLite.
  QString RejectedLogPath() const { return rejectedLog_; }
  // Nothing in flight and nothing due before a retry's delay.
  bool Idle() const;
  // Stops at once: the request in flight is abandoned and no retry follows;
  // every frame not yet stored stays in the queue for a later run.
  void Abort();

 signals:
  void statusChanged(const tirvo::ShareStatus& status);
  // Nothing is in flight and nothing more is due now.
  void idle();

 private:
  void Open(const ShareDatabase& database);
  void SendNext();
  void Finished(QNetworkReply* reply, std::int64_t id, const QueuedFrame& frame);
  // Gives the frame in flight back to the queue, for any run to send.
  void Release();
  void Changed();
  void Refresh() const;
  void Fault(const std::string& message);

  std::unique_ptr<StationDatabase> db_;
  std::unique_ptr<DatabaseShareQueue> queue_;
  QString databaseError_;
  QString rejectedLog_;
  StationSettings station_;
  QNetworkAccessManager* network_;
  QTimer* retry_;
  QNetworkReply* inFlight_ = nullptr;
  std::FILE* dryRun_ = nullptr;
  int retryBaseMs_ = 30000;
  int timeoutMs_ = 30000;
  std::int64_t inFlightId_ = 0;
  mutable ShareStatus status_;
  mutable bool stale_ = false;  // the counts are read again before they are told
  QSet<QString> offeredKeys_;   // frames this run queued
  mutable QHash<QString, QueuedFrame> ownPending_;  // of those, not yet known shared or refused
  bool aborted_ = false;
};

}  // namespace tirvo

Q_DECLARE_METATYPE(tirvo::ShareStatus)
