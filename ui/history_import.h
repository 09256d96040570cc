// history_import.h - A file of frames imported on a thread of its own, with its own database connection.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

namespace tirvo {

// Runs ImportFrameFile in the background: the window stays usable, reads its
// own connection meanwhile (WAL lets them both work), and can cancel; what
// was stored before a cancel stays stored.
class HistoryImport : public QObject {
  Q_OBJECT

 public:
  explicit HistoryImport(QObject* parent = nullptr);
  // Cancels a running import and waits for its thread.
  ~HistoryImport() override;

  // Starts importing `file` into the database at `databasePath`; false when
  // an import runs already.
  bool Start(const QString& databasePath, const QString& file);
  bool IsRunning() const { return thread_.joinable(); }
  void Cancel() { cancel_ = true; }
  // Blocks until the running import has ended and `finished` was emitted.
  void Wait();
  long long BytesRead() const { return read_.load(); }
  long long BytesTotal() const { return total_.load(); }

 signals:
  // `message` says in plain words what happened (or what failed).
  void finished(const QString& file, bool ok, const QString& message, long long frames, long long added);

 private:
  void Finish();

  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::atomic<long long> read_{0}, total_{0};
  QString file_;
  bool ok_ = false;
  QString message_;
  long long frames_ = 0, added_ = 0;
};

}  // namespace tirvo
