// frame_sharer.h - Shares received frames with a telemetry database by the Simple Downlink
// Share Convention (SiDS): one form-encoded HTTP POST per frame, nothing lost, nothing twice.
#pragma once

#include <QObject>
#include <QString>
#include <cstdio>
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
  QString lastError;  // in plain words; empty after a success
  QString problem;    // the same in a few words, for a status line
};

class FrameSharer : public QObject {
  Q_OBJECT

 public:
  // Keeps its queue in `folder`: by default the user's data folder.
  explicit FrameSharer(const QString& folder = QString(), QObject* parent = nullptr);
  ~FrameSharer() override;

  // The station's details; sending happens only while they say sharing is on.
  void SetStation(const StationSettings& station);
  // Prints each request to `out` instead of sending it, and keeps no queue.
  void SetDryRun(std::FILE* out) { dryRun_ = out; }
  // The first retry's delay; each further retry waits twice as long, up to an hour.
  void SetRetryBaseMs(int ms) { retryBaseMs_ = ms; }
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

  // Offers a received frame: queued and sent when it has a reception time
  // and was not shared before. Returns whether it was queued.
  bool Offer(const QByteArray& text, const std::optional<ReceptionTime>& time, int noradId);

  ShareStatus Status() const;
  QString RejectedLogPath() const { return queue_.RejectedLogPath(); }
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
  void SendNext();
  void Finished(QNetworkReply* reply, const QString& key);
  void Changed();

  ShareQueue queue_;
  StationSettings station_;
  QNetworkAccessManager* network_;
  QTimer* retry_;
  QNetworkReply* inFlight_ = nullptr;
  std::FILE* dryRun_ = nullptr;
  int retryBaseMs_ = 30000;
  int timeoutMs_ = 30000;
  ShareStatus status_;
  QSet<QString> offeredKeys_;  // frames this run queued
  bool aborted_ = false;
};

}  // namespace tirvo

Q_DECLARE_METATYPE(tirvo::ShareStatus)
