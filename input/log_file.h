// log_file.h - Opening a station's log without blocking and reading it in chunks.
//
// Errors are values: each call returns the reason in plain words, or an empty
// text when all went well.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tirvo {

// Bytes read from a log at a time: large enough that the copy from the page
// cache costs little beside the decode, small enough to stay in the cache.
inline constexpr std::size_t kReadChunkSize = 1 << 18;

// An open log file.
class LogReader {
 public:
  // Opens `path` for reading. Only a regular file is a log: a named pipe, a
  // device or a folder is refused at once, without waiting for a writer.
  // Sets `error` and returns null when the log cannot be opened.
  static std::unique_ptr<LogReader> Open(const std::string& path, std::string& error);
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // The log's size when it was opened, in bytes.
  long long Size() const { return size_; }

  // Hands the log's bytes to `onChunk` in file order, up to kReadChunkSize at
  // a time, until the end of the file or until `onChunk` returns false.
  // Returns the reason when reading fails part-way.
  std::string ReadChunks(const std::function<bool(std::string_view)>& onChunk);

 private:
  LogReader(int fd, long long size) : fd_(fd), size_(size) {}
  int fd_;
  long long size_;
};

// How a decode pass over a log ended.
struct LogPassResult {
  bool cancelled = false;
  std::string error;  // the reason reading failed part-way, or empty
};

// Progress of a pass shared with another thread: the reader counts bytes, the
// other side may ask it to stop.
struct LogPassProgress {
  std::atomic<long long> bytesRead{0};
  std::atomic<bool> cancel{false};
};

struct TelemetryStore;

// The log pass after the header and the text area: starts a pass on `store`
// and decodes every line of the log in order, with memory bounded whatever
// the line length. Stops early, with the frames read so far, when
// `progress->cancel` is set.
LogPassResult DecodeLog(LogReader& reader, TelemetryStore& store, LogPassProgress* progress = nullptr);

// Every frame of a log with the line it stands on (1-based), in file order,
// cleaned exactly as the log pass cleans it, however many there are: for
// keeping them all where the store keeps 100. `onFrame` gets the 15 characters.
LogPassResult ForEachLogFrame(LogReader& reader, const std::function<void(std::string_view frame, long long line)>& onFrame,
                              LogPassProgress* progress = nullptr);

}  // namespace tirvo
