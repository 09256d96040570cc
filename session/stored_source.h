// stored_source.h - One stored source's frames read back from the station database as a batch pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "frame_source.h"

namespace tirvo {

// Fills the store with the pass of the source that holds one chosen frame:
// the store keeps at most 100 frames, so a longer pass gives the 100 around
// the chosen frame. Each frame carries its reception time. Reads through a
// connection of its own, read-only, on the pass's thread.
class StoredSource : public BatchSource {
 public:
  // What the pass found, for the window once it has ended.
  struct Placement {
    int slot = 0;                // the chosen frame's slot in the store; 0 when it was not read
    long long first = 0;         // the frames stored, as positions 1.. within their pass
    long long last = 0;
    long long passFrames = 0;    // frames of that pass in the source
    bool cancelled = false;
  };

  StoredSource(std::string databasePath, std::int64_t sourceId, std::int64_t frameId, QString sourcePath);

  QString Path() const override { return path_; }
  long long Size() const override { return size_.load(); }
  BatchOutcome Run(TelemetryStore& store, LogPassProgress& progress) override;

  // Shared with the caller: read once the pass has ended.
  std::shared_ptr<const Placement> Result() const { return placement_; }

 private:
  std::string databasePath_;
  std::int64_t sourceId_, frameId_;
  QString path_;
  std::atomic<long long> size_{0};
  std::shared_ptr<Placement> placement_ = std::make_shared<Placement>();
};

}  // namespace tirvo
