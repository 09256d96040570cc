// frame_archive.h - Keeping every frame the station receives in its database, off the window's thread.
//
// A log's frames are stored by a pass of their own over the log on a thread
// of its own, after the window has its frames: the store on screen keeps 100,
// the database keeps them all. A live source's frames are stored as they
// arrive, those of one turn of the event loop in one transaction. A database
// that cannot be opened or written leaves everything else working; the
// archive says what is wrong and where the file is.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "frame_source.h"
#include "station/station_database.h"

namespace tirvo {

class FrameArchive : public QObject {
  Q_OBJECT

 public:
  // Opens (or makes) the database at `path`; Problem() says why when it cannot.
  explicit FrameArchive(const QString& path, QObject* parent = nullptr);
  // Stops a log's pass (what it committed stays) and waits for it.
  ~FrameArchive() override;

  QString Path() const { return path_; }
  // Why frames cannot be kept, in plain words; empty when they can.
  QString Problem() const { return problem_; }
  bool Ready() const { return db_ != nullptr && problem_.isEmpty(); }

  // The receiving station's call sign, kept with each frame.
  void SetStation(const QString& callSign) { station_ = callSign; }

  // Stores every frame of the log at `path` on a thread of its own. A log
  // stored before adds nothing. One log at a time: a new one waits for the last.
  void ArchiveLog(const QString& path);
  bool Archiving() const { return job_ != nullptr; }
  // Waits until the log's frames are stored (for tests and the end of the program).
  void WaitForLog();

  // Stores a frame a source heard: a followed capture's with its line, a
  // recording's with its measures. `sourcePath` is a file's path, or for
  // live audio the input's own name (LiveSource::StoredName).
  void AddHeard(SourceKind kind, const QString& sourcePath, const HeardBeacon& beacon);

 signals:
  // Frames were stored: how many were new, and from which file.
  void stored(long long added, const QString& path);
  // Storing failed: the message says why and names the file.
  void failed(const QString& message);

 private:
  struct Job;
  void FlushLive();

  QString path_;
  QString problem_;
  QString station_;
  std::unique_ptr<StationDatabase> db_;  // the window thread's connection
  std::unique_ptr<Job> job_;
  struct LiveFrame {
    SourceKind kind;
    QString source;
    HeardBeacon beacon;
  };
  std::vector<LiveFrame> live_;
};

}  // namespace tirvo
