// log_file.cpp - Log opening, chunked reading and the log's decode pass.
#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "beacon_sink.h"
#include "decoder/telemetry.h"
#include "line_splitter.h"

namespace tirvo {
namespace {
std::string Reason(int err) { return std::strerror(err); }
}  // namespace

std::unique_ptr<LogReader> LogReader::Open(const std::string& path, std::string& error) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer for
  // ever. The type is checked on the open descriptor, so nothing can be
  // swapped in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = Reason(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "It is a folder, not a file." : "It is not a regular file.";
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  error.clear();
  return std::unique_ptr<LogReader>(new LogReader(fd, static_cast<long long>(st.st_size)));
}

LogReader::~LogReader() { ::close(fd_); }

std::string LogReader::ReadChunks(const std::function<bool(std::string_view)>& onChunk) {
  std::vector<char> buffer(kReadChunkSize);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return Reason(errno);
    }
    if (!onChunk(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return {};
  }
}

namespace {

// Hands every line of the log to `sink` in file order, counting and checking
// `progress` chunk by chunk.
template <class Sink>
LogPassResult ReadLines(LogReader& reader, Sink& sink, LogPassProgress* progress) {
  LineSplitter splitter;
  LogPassResult result;
  result.error = reader.ReadChunks([&](std::string_view chunk) {
    if (progress && progress->cancel.load(std::memory_order_relaxed)) {
      result.cancelled = true;
      return false;
    }
    splitter.Feed(chunk, sink);
    if (progress) progress->bytesRead.fetch_add(static_cast<long long>(chunk.size()), std::memory_order_relaxed);
    return true;
  });
  // The end of the file ends the last line. A line cut off by a cancel or a
  // read error is not decoded: its beginning alone could pass for a frame.
  if (!result.cancelled && result.error.empty()) splitter.Finish(sink);
  return result;
}

// A LineSplitter sink that hands on each line's frame with its line number.
class FrameLineSink {
 public:
  explicit FrameLineSink(const std::function<void(std::string_view, long long)>& onFrame) : onFrame_(onFrame) {}
  void Line(std::string_view text) {
    ++line_;
    std::array<char, kFrameLength> frame;
    if (CleanToFrame(text, frame)) onFrame_(std::string_view(frame.data(), frame.size()), line_);
  }
  void Part(std::string_view text) { cleaner_.Feed(text); }
  void End() {
    ++line_;
    const std::string_view frame = cleaner_.Finish();
    if (frame.size() == kFrameLength) onFrame_(frame, line_);
    cleaner_.Reset();
  }

 private:
  const std::function<void(std::string_view, long long)>& onFrame_;
  LineCleaner cleaner_;
  long long line_ = 0;
};

}  // namespace

LogPassResult DecodeLog(LogReader& reader, TelemetryStore& store, LogPassProgress* progress) {
  BeginPass(store);
  BeaconSink sink(store);
  return ReadLines(reader, sink, progress);
}

LogPassResult ForEachLogFrame(LogReader& reader, const std::function<void(std::string_view frame, long long line)>& onFrame,
                              LogPassProgress* progress) {
  FrameLineSink sink(onFrame);
  return ReadLines(reader, sink, progress);
}

}  // namespace tirvo
