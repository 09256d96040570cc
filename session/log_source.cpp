// log_source.cpp - Reading a log for the session.
#include "log_source.h"

#include <QFile>

namespace tirvo {

// Opens a log and decodes it into a store; a LogSource is made only once its reader has opened, so
// Run() and Size() use the reader without a null check.
std::unique_ptr<LogSource> LogSource::Open(const QString& path, QString& error) {
  std::string reason;
  std::unique_ptr<LogReader> reader = LogReader::Open(path.toStdString(), reason);
  if (!reader) {
    error = QString::fromLocal8Bit(reason);
    return nullptr;
  }
  // The constructor is private, out of std::make_unique's reach, hence the plain new.
  return std::unique_ptr<LogSource>(new LogSource(path, std::move(reader)));
}

HeaderOutcome LogSource::WriteHeader(const std::string& infoPath) const {
  return WriteInfoHeader(infoPath, path_.toStdString());
}

BatchOutcome LogSource::Run(TelemetryStore& store, LogPassProgress& progress) {
  const LogPassResult result = DecodeLog(*reader_, store, &progress);
  return {result.cancelled, QString::fromLocal8Bit(result.error), {}};
}

}  // namespace tirvo
