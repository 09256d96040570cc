// frame_source.h - The two kinds of source that fill the station's frame store.
//
// A batch source (a log, later a recording) is read to its end on a thread
// of its own into a copy of the store, with progress and cancel. A live
// source (a followed capture, later the sound input) keeps bringing beacons
// as they are heard, each with its time when one is known. The session runs
// either kind without knowing which file or device is behind it, so a new
// source is a new class and not a new branch in the session or the window.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "decoder/reception_time.h"
#include "decoder/telemetry.h"
#include "input/log_file.h"
#include "station/content_hash.h"

namespace tirvo {

// How a batch pass ended.
struct BatchOutcome {
  bool cancelled = false;
  QString error;  // why reading failed part-way, in plain words; empty when it did not
  // What the user should know of a pass read to its end (observations that
  // had nothing to decode), in plain words.
  QString note;
};

// One beacon a source heard.
struct HeardBeacon {
  QByteArray frame;  // the 15 cleaned characters, or empty when the beacon is no frame
  QByteArray text;   // the beacon as heard
  // When it was received; absent when nothing says (never guessed): such a
  // frame is shown but never shared.
  std::optional<ReceptionTime> time;
  // The beacon's start to the millisecond (UTC), for a beacon heard in audio
  // whose time is known: `time` holds only its second.
  std::optional<qint64> utcMs;
  qint64 place = 0;      // where it ended in the source: a line, an offset
  bool garbled = false;  // heard as a beacon, but its characters are no frame: counted, never a frame
  bool certain = true;   // a frame below the confidence bar is shown as uncertain and never shared
  std::optional<HeardMeasures> measures;  // for beacons heard in audio
  // Combined from several stations' recordings: their file names, one a line (UTF-8).
  QByteArray heardBy;
};

class BatchSource {
 public:
  virtual ~BatchSource() = default;
  // What the source is read from, as the user named it.
  virtual QString Path() const = 0;
  // The amount to read (bytes, samples...), for the progress bar; 0 when unknown.
  virtual long long Size() const = 0;
  // Decodes everything into `store`, on the pass's own thread, as one pass.
  // Counts what it has read in `progress.bytesRead` (in the unit of Size());
  // stops soon after `progress.cancel` is set, with the frames read so far.
  virtual BatchOutcome Run(TelemetryStore& store, LogPassProgress& progress) = 0;
  // A log read to its end has its frames kept in the station database by a
  // pass of their own; other sources hand theirs over once read (Heard()).
  virtual bool IsLog() const { return false; }
  // The beacons the pass heard, for the station database (empty for a log).
  virtual std::vector<HeardBeacon> Heard() const { return {}; }
  // What the station database knows the source by: its file's path, and a
  // hash of its bytes (ContentHashOfFile), read on the pass's thread.
  virtual QString StoredPath() const { return Path(); }
  virtual std::string ContentKey() const { return ContentHashOfFile(Path().toStdString()); }
};

class LiveSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Starts listening; returns why it cannot, or an empty text. A source that
  // fails to start has changed nothing.
  virtual QString Start() = 0;
  virtual void Stop() = 0;
  // What is followed, as the user named it.
  virtual QString Path() const = 0;
  // What the station database knows the source by: a file's path, or a
  // device's own name and id (the same from whatever folder the program runs).
  virtual QString StoredName() const { return Path(); }
  // What holds now, for the status line ("Following capture.txt"), and
  // whether it is a problem (shown in the warning colour).
  virtual QString StateText() const = 0;
  virtual bool StateIsProblem() const { return false; }
  // Whether it hears sound (its frames are kept as live audio) rather than
  // following a decoder's text.
  virtual bool HearsSound() const { return false; }

 signals:
  void beaconHeard(const tirvo::HeardBeacon& beacon);
  // The source began again from its start (a capture written anew): so does the pass.
  void restarted();
  // Something happened worth a passing note in the status line.
  void event(const QString& text);
  // StateText() changed.
  void stateChanged();
  // Text or sound arrived (for a live indication).
  void activity();
};

}  // namespace tirvo

Q_DECLARE_METATYPE(tirvo::HeardBeacon)
