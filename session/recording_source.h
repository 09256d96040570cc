// recording_source.h - A recording of the beacon's audio as a batch source: heard by the program's own decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "frame_source.h"

namespace tirvo {

namespace audio {
class SoundReader;
struct HeardBeacon;
}

// A beacon the audio decoder heard, through the text paths' decoder into
// `store` (the line a station would have typed) with its measures and time;
// what the station database keeps of it, or nothing when it was no frame.
std::optional<HeardBeacon> StoreHeard(TelemetryStore& store, const audio::HeardBeacon& b, const HeardMeasures& measures,
                                      std::optional<ReceptionTime> time, std::optional<qint64> utcMs);

class RecordingSource : public BatchSource {
 public:
  // Whether the file at `path` is a recording by its first bytes (WAV,
  // FLAC, Ogg, MP3), whatever its name. Never blocks, never follows a link
  // to a special file: only a regular file can be one.
  static bool IsRecording(const QString& path);

  // Opens the recording; null with the reason in `error` when it cannot be read.
  static std::unique_ptr<RecordingSource> Open(const QString& path, QString& error);
  ~RecordingSource() override;

  QString Path() const override { return path_; }
  // In milliseconds of audio, for the progress bar.
  long long Size() const override;
  BatchOutcome Run(TelemetryStore& store, LogPassProgress& progress) override;
  std::vector<HeardBeacon> Heard() const override { return heard_; }

 private:
  RecordingSource(QString path, std::unique_ptr<audio::SoundReader> reader);
  QString path_;
  std::unique_ptr<audio::SoundReader> reader_;
  std::optional<std::int64_t> start_;  // the recording's start in UTC, from a stamp in its name
  std::vector<HeardBeacon> heard_;
};

}  // namespace tirvo
