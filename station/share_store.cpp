// share_store.cpp - Claims with a lease under BEGIN IMMEDIATE, and the takeover of the earlier queue files.
#include "share_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "frame_file_parser.h"

namespace tirvo {
namespace {

// Keeps the frames to share as rows of one table, where a row starts as waiting and ends as shared
// or refused. A sender claims a due row with ClaimNextDue, which puts its name and a lease on it,
// and then passes the row's id to MarkShared, Reject or Postpone, which clear the claim. The
// writing methods run their statements through InTransaction, so a row is picked and claimed under
// one write lock; the listing and counting methods are single SELECTs. TakeOverFolder fills the
// same table from three text files, once for each folder, through the parsers and InsertShare
// below.
constexpr const char* kWaitingFile = "share-queue.jsonl";
constexpr const char* kSharedFile = "share-sent.txt";
constexpr const char* kRejectedFile = "share-rejected.log";

// Keeps the result of preparing, so that callers chain binds without checking each one: after a
// failed prepare the binds meet a null statement and do nothing, and Step returns the prepare's
// error instead of running.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  int rc = SQLITE_OK;
  Statement(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement& Int(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt, i, v);
    return *this;
  }
  Statement& Text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because InsertShare passes a
    // temporary string that is gone before Step runs.
    sqlite3_bind_text(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Blob(int i, const QByteArray& v) {
    // A null pointer would bind SQL NULL, which no "heard = ?" ever matches; the "" gives a blob
    // of length zero instead.
    sqlite3_bind_blob(stmt, i, v.isEmpty() ? "" : v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return rc == SQLITE_OK ? sqlite3_step(stmt) : rc; }
};

// NULL and an empty blob both come back as empty bytes. The bytes are copied, since SQLite's
// pointer ends with the next step or the finalize.
QByteArray ColumnBytes(sqlite3_stmt* s, int i) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
  return p ? QByteArray(p, sqlite3_column_bytes(s, i)) : QByteArray();
}

// The key of the earlier queue: seconds, as the share key writes them.
std::int64_t TimeMs(const QueuedFrame& f) { return f.time.unixSeconds * 1000; }

// ReadQueued reads these by position, and Refused adds its own columns as 8 and 9 behind them, so
// a change of order or number must be made in all three places.
constexpr const char* kFrameColumns = "id, norad, utc_ms, minute_only, place_in_line, heard, attempts, next_try_ms";

// Skips column 0, the id, which ClaimNextDue reads by itself. Times are stored in milliseconds and
// held in seconds here: 5000 in the row becomes 5.
QueuedFrame ReadQueued(sqlite3_stmt* s) {
  QueuedFrame f;
  f.noradId = sqlite3_column_int(s, 1);
  f.time.unixSeconds = sqlite3_column_int64(s, 2) / 1000;
  f.time.minuteOnly = sqlite3_column_int(s, 3) != 0;
  f.time.placeInLine = sqlite3_column_int(s, 4);
  f.text = ColumnBytes(s, 5);
  f.attempts = sqlite3_column_int(s, 6);
  f.nextTry = sqlite3_column_int64(s, 7) / 1000;
  return f;
}

// Inserts one entry of the earlier files in a given state; true when new.
int InsertShare(sqlite3* db, const QueuedFrame& f, const char* state, int http, const QByteArray& reply, std::int64_t nowMs,
                bool& added) {
  // OR IGNORE leaves a row that is already there untouched, with its state. TakeOverFolder relies
  // on this: the first file that names a frame decides its state.
  Statement s(db,
              "INSERT OR IGNORE INTO share (norad, utc_ms, minute_only, place_in_line, heard, state, attempts, "
              "next_try_ms, http_status, reply, done_ms) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
  s.Int(1, f.noradId).Int(2, TimeMs(f)).Int(3, f.time.minuteOnly ? 1 : 0).Int(4, f.time.placeInLine).Blob(5, f.text);
  s.Text(6, state).Int(7, f.attempts).Int(8, f.nextTry * 1000);
  // A status of 0 stands for "no answer known" and is stored as NULL, together with the reply.
  if (http) {
    s.Int(9, http).Blob(10, reply);
  } else {
    sqlite3_bind_null(s.stmt, 9);
    sqlite3_bind_null(s.stmt, 10);
  }
  // Only a finished row has a done time. For entries from the files it is the time of the
  // takeover, so Refused lists them in the order they were inserted, by id.
  if (std::string(state) == "waiting") {
    sqlite3_bind_null(s.stmt, 11);
  } else {
    s.Int(11, nowMs);
  }
  const int rc = s.Step();
  // The step also ends with SQLITE_DONE when the row was ignored; only the change count, 0 or 1,
  // tells the two apart.
  added = rc == SQLITE_DONE && sqlite3_changes(db) > 0;
  return rc;
}

// A line of the shared keys file: "NORAD 2026-12-13T10:15:00.000Z HEX".
std::optional<QueuedFrame> ParseSharedKey(const QByteArray& line) {
  // Splits at single spaces, so an empty line gives one part and a doubled space gives four; both
  // are passed over. Trimming also removes the carriage return of a Windows line end.
  const QList<QByteArray> parts = line.trimmed().split(' ');
  if (parts.size() != 3) return std::nullopt;
  bool ok = false;
  QueuedFrame f;
  f.noradId = parts[0].toInt(&ok);
  const auto time = ParseUtc(parts[1].toStdString());
  // "4142" becomes "AB". fromHex skips characters that are no hex digits, so text without any
  // gives empty bytes, which the next check refuses.
  f.text = QByteArray::fromHex(parts[2]);
  if (!ok || f.noradId <= 0 || !time || f.text.isEmpty()) return std::nullopt;
  f.time.unixSeconds = time->ms / 1000;
  return f;
}

// A line of the rejected log: 'TIME NORAD N frame "TEXT": the server answered STATUS: REPLY'.
std::optional<RefusedShare> ParseRejected(const QByteArray& line) {
  // The line is cut at three fixed phrases, not at spaces or quotes, because the frame's text may
  // hold both.
  const qsizetype norad = line.indexOf(" NORAD ");
  const qsizetype frame = line.indexOf(" frame \"");
  const QByteArray answered = "\": the server answered ";
  const qsizetype end = line.lastIndexOf(answered);
  // The phrases must come in this order without overlapping; 8 is the length of the one before the
  // text. With a time of 20 characters, number 123 and text AB, norad is 20, frame 30 and end 40:
  // the number is the 3 bytes from 27, the text the 2 bytes from 38.
  if (norad < 0 || frame < norad || end < frame + 8) return std::nullopt;
  const auto time = ParseUtc(line.left(norad).toStdString());
  bool ok = false, statusOk = false;
  RefusedShare r;
  r.frame.noradId = line.mid(norad + 7, frame - norad - 7).toInt(&ok);
  r.frame.text = line.mid(frame + 8, end - frame - 8);
  // What follows is like "400: bad request: x". Only the first colon divides status and reply, so
  // the reply keeps its own colons; without a colon the whole rest is the status.
  const QByteArray rest = line.mid(end + answered.size());
  const qsizetype colon = rest.indexOf(':');
  r.httpStatus = rest.left(colon < 0 ? rest.size() : colon).toInt(&statusOk);
  r.reply = colon < 0 ? QByteArray() : rest.mid(colon + 1).trimmed();
  if (!time || !ok || !statusOk || r.frame.noradId <= 0 || r.frame.text.isEmpty()) return std::nullopt;
  r.frame.time.unixSeconds = time->ms / 1000;
  r.frame.time.minuteOnly = time->minuteOnly;
  return r;
}

}  // namespace

// The database is held by reference and must outlive the queue. Nothing is read or written until a
// method is called.
DatabaseShareQueue::DatabaseShareQueue(StationDatabase& db, std::string worker, int leaseSeconds)
    : db_(db), worker_(std::move(worker)), leaseSeconds_(leaseSeconds) {}

// Runs `work` between Begin and Commit; it returns an SQLite code, and any code but OK, DONE or
// ROW undoes everything it did. When Begin fails, `work` is not run at all. Its statements are
// local to it and so are finalized before the commit.
template <class Work>
DbError DatabaseShareQueue::InTransaction(Work work) {
  if (DbError e = db_.Begin()) return e;
  const int rc = work();
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // The message is fetched before the rollback, which is a statement of its own and would
    // replace it.
    const DbError e = db_.ErrorOf(rc, "keeping the queue of frames to share");
    db_.Rollback();
    return e;
  }
  return db_.Commit();
}

// A frame that is there already keeps its attempts, due time and claim; the new values are
// dropped.
DbResult<bool> DatabaseShareQueue::Add(const QueuedFrame& frame, std::string* stateBefore) {
  DbResult<bool> result;
  sqlite3* h = db_.Handle();
  result.error = InTransaction([&] {
    Statement s(h,
                "INSERT OR IGNORE INTO share (norad, utc_ms, minute_only, place_in_line, heard, attempts, next_try_ms) "
                "VALUES (?,?,?,?,?,?,?)");
    s.Int(1, frame.noradId).Int(2, TimeMs(frame)).Int(3, frame.time.minuteOnly ? 1 : 0).Int(4, frame.time.placeInLine);
    s.Blob(5, frame.text).Int(6, frame.attempts).Int(7, frame.nextTry * 1000);
    int rc = s.Step();
    result.value = rc == SQLITE_DONE && sqlite3_changes(h) > 0;
    // Looked up in the same transaction as the insert, so no other run can change the state
    // between the two.
    if (rc == SQLITE_DONE && !result.value && stateBefore) {
      // The frame the insert met: the same satellite, time and text.
      Statement state(h, "SELECT state FROM share WHERE norad = ? AND utc_ms = ? AND heard = ?");
      state.Int(1, frame.noradId).Int(2, TimeMs(frame)).Blob(3, frame.text);
      rc = state.Step();
      if (rc == SQLITE_ROW) {
        *stateBefore = reinterpret_cast<const char*>(sqlite3_column_text(state.stmt, 0));
        rc = SQLITE_DONE;
      }
    }
    return rc;
  });
  // The value was set before the commit; when that fails, the row is not there and must not be
  // reported as added.
  if (result.error) result.value = false;
  return result;
}

// Picking and claiming are two statements, but the write lock taken by Begin covers both, so two
// runs cannot pick the same row.
DbResult<std::optional<ShareClaim>> DatabaseShareQueue::ClaimNextDue(std::int64_t nowSeconds) {
  DbResult<std::optional<ShareClaim>> result;
  sqlite3* h = db_.Handle();
  const std::int64_t nowMs = nowSeconds * 1000;
  result.error = InTransaction([&] {
    // ?1 is the current time, bound once and used twice. A frame claimed at second 1000 for 120
    // seconds has its lease end at 1120000: at second 1119 it is passed over, at 1120 another run
    // may take it. This is how the frames of a run that died come back.
    const std::string sql = std::string("SELECT ") + kFrameColumns +
                            " FROM share WHERE state = 'waiting' AND next_try_ms <= ?1 "
                            "AND (lease_until_ms IS NULL OR lease_until_ms <= ?1) ORDER BY next_try_ms, id LIMIT 1";
    Statement pick(h, sql.c_str());
    pick.Int(1, nowMs);
    int rc = pick.Step();
    // No row means nothing is due; the empty transaction commits and the value stays nullopt.
    if (rc != SQLITE_ROW) return rc;
    // The row is copied out before the UPDATE below changes it under the open SELECT.
    ShareClaim claim{sqlite3_column_int64(pick.stmt, 0), ReadQueued(pick.stmt)};
    Statement take(h, "UPDATE share SET claimed_by = ?, lease_until_ms = ? WHERE id = ?");
    take.Text(1, worker_).Int(2, nowMs + leaseSeconds_ * 1000LL).Int(3, claim.id);
    rc = take.Step();
    if (rc == SQLITE_DONE) result.value = claim;
    return rc;
  });
  // Without a committed claim the caller must not get the frame, or another run could send it at
  // the same time.
  if (result.error) result.value.reset();
  return result;
}

// Changes a row only while it is waiting, so a second call, or an id that is not there, gives
// false without an error.
DbResult<bool> DatabaseShareQueue::MarkShared(std::int64_t id) {
  DbResult<bool> result;
  sqlite3* h = db_.Handle();
  // Whoever holds the claim now, the server has the frame: it is shared.
  result.error = InTransaction([&] {
    Statement s(h,
                "UPDATE share SET state = 'shared', done_ms = CAST(strftime('%s', 'now') AS INTEGER) * 1000, "
                "claimed_by = NULL, lease_until_ms = NULL WHERE id = ? AND state = 'waiting'");
    const int rc = s.Int(1, id).Step();
    result.value = rc == SQLITE_DONE && sqlite3_changes(h) > 0;
    return rc;
  });
  if (result.error) result.value = false;
  return result;
}

// Like MarkShared, it does not ask who holds the claim: the server's answer counts even when the
// lease has run out.
DbResult<bool> DatabaseShareQueue::Reject(std::int64_t id, int httpStatus, const QByteArray& reply) {
  DbResult<bool> result;
  sqlite3* h = db_.Handle();
  result.error = InTransaction([&] {
    Statement s(h,
                "UPDATE share SET state = 'refused', http_status = ?, reply = ?, "
                "done_ms = CAST(strftime('%s', 'now') AS INTEGER) * 1000, claimed_by = NULL, lease_until_ms = NULL "
                "WHERE id = ? AND state = 'waiting'");
    // At most 2000 bytes of the reply are kept.
    const int rc = s.Int(1, httpStatus).Blob(2, reply.left(2000)).Int(3, id).Step();
    result.value = rc == SQLITE_DONE && sqlite3_changes(h) > 0;
    return rc;
  });
  if (result.error) result.value = false;
  return result;
}

// Here the claim's owner matters: a run whose lease ended must not clear the claim of the run that
// took the frame over. If nobody took it, the row still names this worker and the call succeeds.
DbResult<bool> DatabaseShareQueue::Postpone(std::int64_t id, std::int64_t nextTrySeconds) {
  DbResult<bool> result;
  sqlite3* h = db_.Handle();
  result.error = InTransaction([&] {
    Statement s(h,
                "UPDATE share SET attempts = attempts + 1, next_try_ms = ?, claimed_by = NULL, lease_until_ms = NULL "
                "WHERE id = ? AND state = 'waiting' AND claimed_by = ?");
    const int rc = s.Int(1, nextTrySeconds * 1000).Int(2, id).Text(3, worker_).Step();
    result.value = rc == SQLITE_DONE && sqlite3_changes(h) > 0;
    return rc;
  });
  if (result.error) result.value = false;
  return result;
}

// Includes frames that are claimed at the moment, since a claim leaves the state at waiting.
DbResult<QList<QueuedFrame>> DatabaseShareQueue::Waiting() {
  DbResult<QList<QueuedFrame>> result;
  const std::string sql =
      std::string("SELECT ") + kFrameColumns + " FROM share WHERE state = 'waiting' ORDER BY next_try_ms, id";
  Statement s(db_.Handle(), sql.c_str());
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) result.value << ReadQueued(s.stmt);
  result.error = db_.ErrorOf(rc, "reading the queue of frames to share");
  return result;
}

// For each row the later of due time and lease end counts, and the earliest of these is the
// answer: rows due at 5000 with a lease to 9000, and at 7000 without one, give 7000. The coalesce
// is needed because max of two values is NULL when either is.
DbResult<std::optional<std::int64_t>> DatabaseShareQueue::NextDue() {
  DbResult<std::optional<std::int64_t>> result;
  Statement s(db_.Handle(),
              "SELECT min(max(next_try_ms, coalesce(lease_until_ms, 0))) FROM share WHERE state = 'waiting'");
  const int rc = s.Step();
  if (rc == SQLITE_ROW && sqlite3_column_type(s.stmt, 0) != SQLITE_NULL) {
    // Rounded up, so that ClaimNextDue finds the frame at that second: 7001 gives 8, while 7 would
    // come one millisecond early.
    result.value = (sqlite3_column_int64(s.stmt, 0) + 999) / 1000;
  }
  result.error = db_.ErrorOf(rc, "reading the queue of frames to share");
  return result;
}

// A state without rows does not appear in the result and keeps its count of 0.
DbResult<ShareCounts> DatabaseShareQueue::Counts() {
  DbResult<ShareCounts> result;
  Statement s(db_.Handle(), "SELECT state, count(*) FROM share GROUP BY state");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    const std::string state(reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0)));
    const long long n = sqlite3_column_int64(s.stmt, 1);
    if (state == "waiting") result.value.waiting = n;
    if (state == "shared") result.value.shared = n;
    if (state == "refused") result.value.refused = n;
  }
  result.error = db_.ErrorOf(rc, "counting the frames to share");
  return result;
}

DbResult<QList<RefusedShare>> DatabaseShareQueue::Refused() {
  DbResult<QList<RefusedShare>> result;
  const std::string sql = std::string("SELECT ") + kFrameColumns +
                          ", http_status, reply FROM share WHERE state = 'refused' ORDER BY done_ms, id";
  Statement s(db_.Handle(), sql.c_str());
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    result.value << RefusedShare{ReadQueued(s.stmt), sqlite3_column_int(s.stmt, 8), ColumnBytes(s.stmt, 9)};
  }
  result.error = db_.ErrorOf(rc, "reading the refused frames");
  return result;
}

// Leaves attempts and leases alone, so a frame another run is sending stays with that run.
DbError DatabaseShareQueue::RetryAllNow() {
  sqlite3* h = db_.Handle();
  return InTransaction([&] {
    Statement s(h, "UPDATE share SET next_try_ms = 0 WHERE state = 'waiting' AND next_try_ms > 0");
    return s.Step();
  });
}

DbResult<TakeoverReport> DatabaseShareQueue::TakeOverFolder(const QString& folder, std::int64_t nowSeconds) {
  DbResult<TakeoverReport> result;
  const QFileInfo info(folder);
  // The canonical path gives one key for a folder reached by a link or another spelling. It is
  // empty for a folder that does not exist, hence the absolute path there.
  const std::string key = (info.exists() ? info.canonicalFilePath() : info.absoluteFilePath()).toStdString();
  const QDir dir(folder);
  auto read = [&dir](const char* name) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // Read before the transaction: the files are only read, never changed.
  const QByteArray waitingText = read(kWaitingFile);
  const QByteArray sharedText = read(kSharedFile);
  const QByteArray rejectedText = read(kRejectedFile);
  sqlite3* h = db_.Handle();
  const std::int64_t nowMs = nowSeconds * 1000;
  TakeoverReport& report = result.value;
  result.error = InTransaction([&] {
    {
      // Asked under the write lock, so of two runs starting together the second waits and then
      // finds the folder taken.
      Statement done(h, "SELECT 1 FROM share_takeover WHERE folder = ?");
      const int rc = done.Text(1, key).Step();
      if (rc == SQLITE_ROW) {
        report.alreadyTaken = true;
        return SQLITE_OK;
      }
      if (rc != SQLITE_DONE) return rc;
    }
    bool added = false;
    // Refused first (the earlier queue also remembers a refused frame among
    // the shared keys, so that it is never sent), then shared, then waiting:
    // a frame shared just before a crash is in both files and must not be
    // sent again.
    for (const QByteArray& line : rejectedText.split('\n')) {
      const auto r = ParseRejected(line);
      // Lines that do not parse are passed over, among them the empty piece after the last line
      // end.
      if (!r) continue;
      if (const int rc = InsertShare(h, r->frame, "refused", r->httpStatus, r->reply, nowMs, added); rc != SQLITE_DONE) {
        return rc;
      }
      report.refused += added;
    }
    for (const QByteArray& line : sharedText.split('\n')) {
      const auto f = ParseSharedKey(line);
      if (!f) continue;
      if (const int rc = InsertShare(h, *f, "shared", 0, {}, nowMs, added); rc != SQLITE_DONE) return rc;
      report.shared += added;
    }
    for (QueuedFrame f : ShareQueue::ParseQueue(waitingText)) {
      // The waiting time from the file is dropped, so these frames are due at once; their count of
      // attempts stays.
      f.nextTry = 0;
      if (const int rc = InsertShare(h, f, "waiting", 0, {}, nowMs, added); rc != SQLITE_DONE) return rc;
      report.waiting += added;
    }
    // Recorded in the same transaction as the rows: a crash before the commit leaves neither, and
    // the next run starts over.
    Statement mark(h,
                   "INSERT INTO share_takeover (folder, taken_ms, waiting, shared, refused) VALUES (?,?,?,?,?)");
    return mark.Text(1, key).Int(2, nowMs).Int(3, report.waiting).Int(4, report.shared).Int(5, report.refused).Step();
  });
  if (result.error) report = TakeoverReport{};
  return result;
}

}  // namespace tirvo
