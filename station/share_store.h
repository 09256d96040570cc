// share_store.h - The queue of frames to share, kept in the station database: any number of runs
// (windows, command lines) on one database send each frame once and set each refused frame aside once.
//
// Its operations mirror ShareQueue's (Add, MarkShared, Reject, Postpone,
// Waiting), with one more step between them: a run claims the next due frame
// for a while (a lease) before sending it, so that no other run sends it at
// the same time. Every step is one transaction (BEGIN IMMEDIATE).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "share_queue.h"
#include "station_database.h"

namespace tirvo {

// A frame this run has claimed: it alone sends it until the lease ends.
struct ShareClaim {
  std::int64_t id = 0;
  QueuedFrame frame;
};

struct ShareCounts {
  long long waiting = 0, shared = 0, refused = 0;
};

struct RefusedShare {
  QueuedFrame frame;
  int httpStatus = 0;
  QByteArray reply;
};

// What taking over a queue folder of the earlier kind found.
struct TakeoverReport {
  bool alreadyTaken = false;  // done before (by this run or another): nothing was read
  long long waiting = 0, shared = 0, refused = 0;  // entries added from the files
};

class DatabaseShareQueue {
 public:
  // `worker` names this run in its claims (unique per run, e.g. host and
  // process id); a claim lasts `leaseSeconds`, longer than any request.
  DatabaseShareQueue(StationDatabase& db, std::string worker, int leaseSeconds = 120);

  // Queues a frame unless it is waiting, shared or refused already: true
  // when it was newly queued. When it was there already, `stateBefore` (when
  // given) gets its state: "waiting", "shared" or "refused".
  DbResult<bool> Add(const QueuedFrame& frame, std::string* stateBefore = nullptr);
  // The next frame due at `nowSeconds` that no other run holds, claimed for
  // this run; nullopt when none is due.
  DbResult<std::optional<ShareClaim>> ClaimNextDue(std::int64_t nowSeconds);
  // The server stored the frame: true when this made it shared (false when
  // it was shared or refused already).
  DbResult<bool> MarkShared(std::int64_t id);
  // The server refused it for good: set aside with its status and reply.
  DbResult<bool> Reject(std::int64_t id, int httpStatus, const QByteArray& reply);
  // To be tried again at `nextTrySeconds`, one more attempt counted; the
  // claim ends. False when this run no longer held it.
  DbResult<bool> Postpone(std::int64_t id, std::int64_t nextTrySeconds);
  // Every waiting frame, the earliest due first.
  DbResult<QList<QueuedFrame>> Waiting();
  // When the next waiting frame falls due (seconds), nullopt when none waits.
  DbResult<std::optional<std::int64_t>> NextDue();
  DbResult<ShareCounts> Counts();
  DbResult<QList<RefusedShare>> Refused();
  // A new run tries every waiting frame at once: the network may be back.
  DbError RetryAllNow();

  // Takes over the files of a queue folder of the earlier kind, once: the
  // waiting frames, the shared keys and the rejected log go into the
  // database, and the takeover is recorded; the files are left as they are.
  DbResult<TakeoverReport> TakeOverFolder(const QString& folder, std::int64_t nowSeconds);

 private:
  template <class Work>
  DbError InTransaction(Work work);

  StationDatabase& db_;
  std::string worker_;
  int leaseSeconds_;
};

}  // namespace tirvo
