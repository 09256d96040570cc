// log_file.cpp - Log opening, chunked reading and the log's decode pass.
#include "log_file.h"

#include <algorithm>
#include <vector>

#include "beacon_sink.h"
#include "content_kind.h"
#include "decoder/telemetry.h"
#include "line_splitter.h"
#include "platform/file_access.h"

namespace tirvo {

std::unique_ptr<LogReader> LogReader::Open(const std::string& path, std::string& error) {
  // Only a regular file is a log; a named pipe is refused without waiting
  // for a writer, and the type is told from the open file.
  platform::FileFacts facts;
  const int fd = platform::OpenRegularFile(path, facts, error);
  if (fd < 0) return nullptr;
  // A file that holds no text is refused before a line of it is read.
  std::string head(static_cast<std::size_t>(std::min<long long>(facts.size, kContentSniffBytes)), '\0');
  const long long got = head.empty() ? 0 : platform::ReadAt(fd, head.data(), head.size(), 0);
  if (got < 0) {
    error = platform::LastError();
    platform::Close(fd);
    return nullptr;
  }
  head.resize(static_cast<std::size_t>(got));
  if (const std::string reason = NotTextReason(KindOfContent(head, facts.size <= got)); !reason.empty()) {
    error = reason;
    platform::Close(fd);
    return nullptr;
  }
  return std::unique_ptr<LogReader>(new LogReader(fd, facts.size));
}

LogReader::~LogReader() { platform::Close(fd_); }

std::string LogReader::ReadChunks(const std::function<bool(std::string_view)>& onChunk) {
  std::vector<char> buffer(kReadChunkSize);
  for (;;) {
    const long long n = platform::ReadSome(fd_, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n == platform::kReadInterrupted) continue;
    if (n < 0) return platform::LastError();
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
