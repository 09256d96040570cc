// recording_rescue.h - Recordings left under their temporary names by a program that was
// killed while recording, found at the next start and finished under their own names.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

namespace tirvo {

// One recording found unfinished.
struct LeftRecording {
  QString found;       // the temporary file it was left as
  QString path;        // the finished recording; empty when there is none
  QString error;       // what went wrong, in plain words; empty when nothing did
  double seconds = 0;  // the sound it holds
};

// Finishes every recording left in `folder` under a recorder's temporary
// name (".tirvo2_2026-12-13T10-15-00.flac.Ab3xYz") that no running recorder
// holds: its sound is written as a whole FLAC file under the name it was to
// have (never over another file: " (2)" is added then) and the temporary file
// is removed. One with no sound at all is only removed. A file that cannot be
// read or written is left as it is, with the reason. Stops soon after
// `cancel` is set, leaving the recording it was at as it was found.
std::vector<LeftRecording> FinishLeftRecordings(const QString& folder, const std::atomic<bool>& cancel);

// FinishLeftRecordings over some folders on a thread of its own: a long
// recording takes a while to write again, and the window goes on meanwhile.
class RecordingRescue : public QObject {
  Q_OBJECT

 public:
  explicit RecordingRescue(QObject* parent = nullptr) : QObject(parent) {}
  // Cancels the work and waits for it.
  ~RecordingRescue() override;
  void Start(const QStringList& folders);

 signals:
  // In the thread the rescue was made in, once every folder was looked at.
  void finished(const std::vector<tirvo::LeftRecording>& recordings);

 private:
  std::thread thread_;
  std::atomic<bool> cancel_{false};
};

}  // namespace tirvo
