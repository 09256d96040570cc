// log_source.h - A station's log as a batch source: opened without blocking, its header written beside it.
#pragma once

#include <memory>
#include <string>

#include "frame_source.h"
#include "input/info_header.h"
#include "input/log_file.h"

namespace tirvo {

class LogSource : public BatchSource {
 public:
  // Opens the log at `path`; null, with the reason in `error`, when it cannot
  // be read. Nothing is written before the log is known to be readable.
  static std::unique_ptr<LogSource> Open(const QString& path, QString& error);

  // Writes the header file beside the log (at `infoPath`).
  HeaderOutcome WriteHeader(const std::string& infoPath) const;

  QString Path() const override { return path_; }
  long long Size() const override { return reader_->Size(); }
  BatchOutcome Run(TelemetryStore& store, LogPassProgress& progress) override;
  bool IsLog() const override { return true; }

 private:
  LogSource(QString path, std::unique_ptr<LogReader> reader) : path_(std::move(path)), reader_(std::move(reader)) {}
  QString path_;
  std::unique_ptr<LogReader> reader_;
};

}  // namespace tirvo
