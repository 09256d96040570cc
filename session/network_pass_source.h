// network_pass_source.h - The SatNOGS network's observations of a span as a batch source: listed, downloaded into the cache, then combined as a pass.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "frame_source.h"
#include "pass_source.h"
#include "station/satnogs_network.h"

namespace tirvo {

class NetworkPassSource : public BatchSource {
 public:
  // `request`'s say, stop and advanced are the source's own.
  explicit NetworkPassSource(NetworkPassRequest request);

  // What was asked for, in words ("SatNOGS network: NORAD 99999, 2026-12-13
  // 10:00 to 11:00 UTC"); no file is behind it until the audio is in.
  QString Path() const override { return title_; }
  // While downloading: a thousand for each observation listed; then the
  // recordings' milliseconds, as for recordings opened.
  long long Size() const override { return size_.load(std::memory_order_relaxed); }
  BatchOutcome Run(TelemetryStore& store, LogPassProgress& progress) override;
  std::vector<HeardBeacon> Heard() const override { return pass_ ? pass_->Heard() : std::vector<HeardBeacon>{}; }
  // The recordings downloaded, known as the recordings are when opened from files.
  QString StoredPath() const override { return pass_ ? pass_->StoredPath() : title_; }
  std::string ContentKey() const override { return pass_ ? pass_->ContentKey() : std::string(); }

  // What the network said along the way: each step, each observation skipped.
  QStringList Said() const;

 private:
  NetworkPassRequest request_;
  QString title_;
  std::atomic<long long> size_{0};
  std::unique_ptr<PassSource> pass_;  // once the audio is in
  mutable std::mutex saidLock_;
  QStringList said_;
};

}  // namespace tirvo
