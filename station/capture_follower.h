// capture_follower.h - Follows a CW decoder's capture file as it is written, beacon by beacon.
//
// Reads only what was added since the last read. Watches the file with
// QFileSystemWatcher and checks it on a timer as well, since the watcher
// misses changes after a rename and on some file systems. A file that
// shrinks, or whose first bytes are no longer those read, was started again
// by its decoder; a file that was deleted is waited for; a file replaced by
// another is followed from the new file's start.
//
// Only text that arrives while followed takes its arrival time. What a file
// already holds when it is first seen is dated only by a stamp close before
// it, or not at all: such a frame is shown, never shared.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "decoder/reception_time.h"
#include "input/capture_cutter.h"
#include "platform/file_access.h"

class QFileSystemWatcher;
class QTimer;

namespace tirvo {

// One beacon of a followed capture.
struct FollowedBeacon {
  QByteArray frame;  // the 15 cleaned characters; empty when the beacon is no frame
  QByteArray text;   // the beacon's text as received
  std::optional<ReceptionTime> time;  // absent when not known: shown, never shared
  qint64 line = 0;   // the capture's line on which it ended
  bool garbled = false;  // a beacon whose characters are not a 15-hex-digit frame: counted, no frame
};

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
  // Garbled beacons since the session (or the file) started.
  qint64 Garbled() const { return garbled_; }

  // A beacon is delivered once the blank or line break after its 15th
  // character is written, as a decode of the finished file would end it,
  // or once the file has been quiet for kQuietMs after its 15th character:
  // a decoder that goes quiet after a beacon may never write what ends it.
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // Reads what was added and checks the file; the watcher and the timer call it.
  void Poll();

 signals:
  // A beacon has ended.
  void beaconReceived(const tirvo::FollowedBeacon& beacon);
  // The file was started again from its beginning: the session starts again.
  void restarted();
  void fileStateChanged(tirvo::CaptureFollower::FileState state);
  // Text arrived (for a live indication).
  void textArrived(qint64 bytesRead);

 private:
  QString Open(const QString& path);
  void CloseFile();
  bool ReadAvailable();
  bool StartedAgain();
  void Restart();
  void Emit(const CapturedBeacon& beacon);
  void SetState(FileState state);
  void Quiet();

  QString path_;
  int fd_ = -1;
  platform::FileId id_;  // the open file's identity, to tell it replaced
  qint64 offset_ = 0;
  // Up to here the file's text was already there when first seen: it has no
  // arrival time.
  qint64 liveFrom_ = 0;
  // The first bytes read, to tell a file written anew from its start.
  QByteArray head_;
  qint64 garbled_ = 0;
  FileState state_ = FileState::kFollowing;
  CaptureCutter cutter_;
  Clock clock_;
  QFileSystemWatcher* watcher_;
  QTimer* timer_;
  QTimer* quiet_;  // runs from the last text read until kQuietMs without more
  bool polling_ = false;
};

}  // namespace tirvo

Q_DECLARE_METATYPE(tirvo::ReceptionTime)
Q_DECLARE_METATYPE(tirvo::FollowedBeacon)
