// capture_follower.h - Follows a CW decoder's capture file as it is written, beacon by beacon.
//
// Reads only what was added since the last read. Watches the file with
// QFileSystemWatcher and checks it on a timer as well, since the watcher
// misses changes after a rename and on some file systems. A file that
// shrinks was started again by its decoder; a file that was deleted is
// waited for; a file replaced by another is followed from the new file's start.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <sys/types.h>

#include "decoder/reception_time.h"
#include "input/capture_cutter.h"

class QFileSystemWatcher;
class QTimer;

namespace tirvo {

class CaptureFollower : public QObject {
  Q_OBJECT

 public:
  // What the followed path holds now.
  enum class FileState { kFollowing, kMissing, kReplaced };
  Q_ENUM(FileState)

  // The system clock in seconds since 1970 (UTC); tests set their own.
  using Clock = std::function<std::int64_t()>;

  explicit CaptureFollower(QObject* parent = nullptr);
  ~CaptureFollower() override;

  // Starts following `path`: what it holds now is cut on the next turn of
  // the event loop, later additions as they come. Only a regular file can be followed. Returns the
  // reason when it cannot be, or an empty text.
  QString Start(const QString& path);
  void Stop();
  bool IsFollowing() const { return fd_ >= 0; }
  QString Path() const { return path_; }
  FileState State() const { return state_; }
  qint64 BytesRead() const { return offset_; }

  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // How long the capture must be quiet before a last beacon that is already
  // a frame is closed, in milliseconds (3000 by default).
  void SetQuietMs(int ms) { quietMs_ = ms; }

  // Reads what was added and checks the file; the watcher and the timer call it.
  void Poll();

 signals:
  // A beacon has ended: its cleaned frame (empty when it is no frame), its
  // received text, and when it was received.
  void beaconReceived(const QByteArray& frame, const QByteArray& text, const tirvo::ReceptionTime& time, qint64 line);
  // The file was started again from its beginning: the session starts again.
  void restarted();
  void fileStateChanged(tirvo::CaptureFollower::FileState state);
  // Text arrived (for a live indication).
  void textArrived(qint64 bytesRead);

 private:
  QString Open(const QString& path);
  void CloseFile();
  bool ReadAvailable();
  void Emit(const CapturedBeacon& beacon);
  void SetState(FileState state);

  QString path_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  qint64 offset_ = 0;
  FileState state_ = FileState::kFollowing;
  CaptureCutter cutter_;
  Clock clock_;
  int quietMs_ = 3000;
  QElapsedTimer sinceText_;
  QFileSystemWatcher* watcher_;
  QTimer* timer_;
  bool polling_ = false;
};

}  // namespace tirvo

Q_DECLARE_METATYPE(tirvo::ReceptionTime)
