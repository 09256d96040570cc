// background_load.h - A log's decode pass on a thread of its own, with progress and cancel.
#pragma once

#include <QObject>
#include <memory>
#include <thread>

#include "decoder/telemetry.h"
#include "input/log_file.h"

namespace tirvo {

// Decodes an open log into a copy of the window's store, so that the window
// keeps showing and navigating the frames it has while the log is read.
// `finished` arrives in the thread that made the object once the pass ends,
// whether it read the whole log, was cancelled or failed part-way.
class BackgroundLoad : public QObject {
  Q_OBJECT

 public:
  // Starts at once. `start` is the store as the pass begins: slots the log
  // does not fill keep what they hold there.
  BackgroundLoad(std::unique_ptr<LogReader> reader, const TelemetryStore& start, QObject* parent = nullptr);
  // Cancels the pass and waits for its thread.
  ~BackgroundLoad() override;

  // Asks the pass to stop after the chunk it is reading.
  void Cancel() { progress_.cancel = true; }
  // Waits until the thread has ended; afterwards Result() and Outcome() may be read.
  void Wait();

  long long BytesRead() const { return progress_.bytesRead.load(std::memory_order_relaxed); }
  long long Size() const { return size_; }

  const TelemetryStore& Result() const { return store_; }
  const LogPassResult& Outcome() const { return outcome_; }

 signals:
  void finished();

 private:
  std::unique_ptr<LogReader> reader_;
  long long size_;
  TelemetryStore store_;
  LogPassResult outcome_;
  LogPassProgress progress_;
  std::thread thread_;
};

}  // namespace tirvo
