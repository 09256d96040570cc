// log_file.h - Reading a station's log and writing the ".info" header file beside it.
//
// Errors are values: each call returns the reason in plain words, or an empty
// text when all went well.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tirvo {

// Bytes read from a log at a time.
inline constexpr std::size_t kReadChunkSize = 1 << 16;

// First line of the header file: the program's title, three blanks and the
// maker's credit, 56 characters in all.
inline constexpr std::string_view kInfoTitleLine =
    "TIRVO-2 CW Telemetry Decoder   by Open Beacon Tools 2026";

// The header file's path for a log: in the log's own folder, named after the
// log's file name up to its first "." and ending in ".info". The folder's name
// never counts; a name without "." gets ".info" after the whole name.
std::string InfoPathFor(const std::string& logPath);

// Writes the three header lines (title, 56 "=", empty), each ended by CR LF,
// replacing any earlier header. Never writes over `logPath` itself: when the
// header's path names the log, nothing is written and no error is reported.
std::string WriteInfoHeader(const std::string& infoPath, const std::string& logPath);

// An open log, read as a stream of lines with bounded memory.
class LogReader {
 public:
  // Opens `path` for reading; sets `error` and returns null when it cannot be
  // opened or is not a regular file.
  static std::unique_ptr<LogReader> Open(const std::string& path, std::string& error);
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Hands every line, without its ending, to `onLine` in file order. Returns
  // the reason when reading fails part-way; the lines before it were handed over.
  std::string ReadLines(const std::function<void(std::string_view)>& onLine);

 private:
  explicit LogReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace tirvo
