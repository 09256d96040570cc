// frame_archive.h - Keeping every frame the station receives in its database, off the window's thread.
//
// A log's frames are stored by a pass of their own over the log on a thread
// of its own, after the window has its frames: the store on screen keeps 100,
// the database keeps them all. A live source's frames are stored as they
// arrive, those of one turn of the event loop in one transaction. A database
// that cannot be opened or written leaves everything else working; the
// archive says what is wrong and where the file is. What could not be kept
// because the database was held, full or not writable for a while is kept
// at the next write that succeeds; a damaged file is never written.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame_source.h"
#include "station/station_database.h"

namespace tirvo {

class FrameArchive : public QObject {
  Q_OBJECT

 public:
  // Opens (or makes) the database at `path`; Problem() says why when it
  // cannot. `busyTimeoutMs`: how long a write waits for another run's lock.
  explicit FrameArchive(const QString& path, QObject* parent = nullptr, int busyTimeoutMs = 5000);
  // Stops a log's pass (what it committed stays) and waits for it.
  ~FrameArchive() override;

  QString Path() const { return path_; }
  // Why frames are not kept, in plain words; empty when they are.
  QString Problem() const { return problem_; }
  bool Ready() const { return db_ != nullptr && problem_.isEmpty(); }

  // The receiving station's call sign, kept with each frame.
  void SetStation(const QString& callSign) { station_ = callSign; }

  // Stores every frame of the log at `path` on a thread of its own. A log
  // stored before adds nothing. One pass at a time: a log given while
  // another is stored is stored after it.
  void ArchiveLog(const QString& path);
  bool Archiving() const { return job_ != nullptr; }
  // Waits until the logs' frames are stored (for tests and the end of the program).
  void WaitForLog();

  // Stores a frame a source heard: a followed capture's with its line, a
  // recording's with its measures. `sourcePath` is a file's path, or for
  // live audio the input's own name (LiveSource::StoredName); `content` the
  // hash of a recording's bytes (ContentHash), empty for a source that is no whole file.
  void AddHeard(SourceKind kind, const QString& sourcePath, const HeardBeacon& beacon, const std::string& content = {});

 signals:
  // Frames were stored: how many were new, and from which file.
  void stored(long long added, const QString& path);
  // Storing failed: the message says why and names the file.
  void failed(const QString& message);
  // Frames are kept again after a fault, those that waited too.
  void recovered();

 private:
  struct Job;
  struct LiveFrame {
    SourceKind kind;
    QString source;
    std::string content;
    HeardBeacon beacon;
  };
  void Open();
  bool Writable();
  void Fault(const DbError& error);
  void Recovered();
  void StartLogs();
  void LogsDone(const QStringList& unfinished, const DbError& error);
  void FlushLive();

  QString path_;
  OpenOptions options_;
  QString problem_;
  DbProblem problemKind_ = DbProblem::kNone;
  QString station_;
  std::unique_ptr<StationDatabase> db_;  // the window thread's connection
  std::unique_ptr<Job> job_;
  QStringList logsWaiting_;  // logs not (wholly) stored yet: stored at the next write
  bool announced_ = false;   // a fault was told (Problem() or failed) and not yet its end
  bool flushDue_ = false;
  std::vector<LiveFrame> live_;
};

}  // namespace tirvo
