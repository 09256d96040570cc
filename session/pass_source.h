// pass_source.h - Several stations' recordings of a pass as a batch source: each heard by its own decoder, each beacon once, combined.
#pragma once

#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frame_source.h"

namespace tirvo {

class PassSource : public BatchSource {
 public:
  // Opens every recording (each must be one, by its first bytes); null with
  // the reason in `error` when one cannot be read. A recording named twice,
  // or a copy of one, is heard once. Their starts come from the stamps in
  // their names; recordings whose spans overlap are one pass, one without
  // a start is heard alone.
  static std::unique_ptr<PassSource> Open(const QStringList& paths, QString& error);

  // The first recording's path; the rest are in Paths().
  QString Path() const override { return paths_.constFirst(); }
  QStringList Paths() const { return paths_; }
  // The recordings together: every path, and a hash of all their bytes.
  QString StoredPath() const override;
  std::string ContentKey() const override;
  // In milliseconds of audio over every recording, for the progress bar.
  long long Size() const override;
  BatchOutcome Run(TelemetryStore& store, LogPassProgress& progress) override;
  std::vector<HeardBeacon> Heard() const override { return heard_; }

 private:
  struct Recording {
    QString path;
    std::string hash;
    std::optional<std::int64_t> startMs;
    double seconds = 0;
  };
  explicit PassSource(std::vector<Recording> recordings);
  QStringList paths_;
  std::vector<Recording> recordings_;
  std::vector<HeardBeacon> heard_;
};

}  // namespace tirvo
