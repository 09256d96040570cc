// share_queue.h - Frames waiting to be shared, kept on disk so that a restart, a crash or a day
// offline loses none, and the frames already shared, so that none is sent twice.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>

#include "decoder/reception_time.h"

namespace tirvo {

// One frame to share: which satellite, when it was received, what was received.
struct QueuedFrame {
  int noradId = 0;
  ReceptionTime time;
  QByteArray text;  // the beacon's received text
  int attempts = 0;
  std::int64_t nextTry = 0;  // seconds since 1970; 0 = at once

  // The same frame is the same satellite, time and text.
  QString Key() const;
};

class ShareQueue {
 public:
  // Keeps its files in `folder` (created when missing).
  explicit ShareQueue(QString folder);

  // Reads the files; entries already shared are left out. A line that cannot
  // be read (a crash mid-write) is skipped.
  void Load();

  // Adds a frame unless it was shared or refused, or is waiting already; false then.
  bool Add(const QueuedFrame& frame);
  // The frame was stored by the server: remembered as shared, then removed.
  void MarkShared(const QString& key);
  // The server refused the frame for good: written with its reply to the
  // rejected log, remembered like a shared one so that it is never offered
  // again, then removed.
  void Reject(const QString& key, int httpStatus, const QByteArray& reply);
  // The frame is to be tried again at `nextTry`.
  void Postpone(const QString& key, std::int64_t nextTry);

  const QList<QueuedFrame>& Waiting() const { return waiting_; }
  QString RejectedLogPath() const;
  // Whatever could not be written, in plain words; empty when all went well.
  QString LastWriteError() const { return writeError_; }

  // Parses the queue file's text (exposed for the fuzzer).
  static QList<QueuedFrame> ParseQueue(const QByteArray& text);
  static QByteArray FormatQueue(const QList<QueuedFrame>& frames);

 private:
  void Save();
  void AppendLine(const QString& name, const QByteArray& line);
  QString folder_;
  QList<QueuedFrame> waiting_;
  QSet<QString> shared_;
  QString writeError_;
};

}  // namespace tirvo
