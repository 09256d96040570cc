// frame_import.cpp - Reading a file in pieces, parsing it, storing its frames a batch at a time.
#include "frame_import.h"

#include <deque>
#include <filesystem>
#include <vector>

#include "content_hash.h"
#include "platform/file_access.h"
#include "platform/utf8_path.h"

namespace tirvo {
namespace {
// Brings a file of frames into the station database without holding the whole of it in memory.
// ImportFrameFile opens, checks and hashes the file, then hands its descriptor to
// ImportFrameStream. That reads a piece, feeds the parser, whose callback only collects frames,
// and stores them once a batch has gathered. End of input, cancel and errors leave the loop for
// the same closing lines, which fill in the report; only a refused first piece returns at once.
constexpr std::size_t kReadPiece = 1 << 20;
}  // namespace

DbResult<ImportReport> ImportFrameFile(StationDatabase& db, const std::string& path, const ImportOptions& options) {
  DbResult<ImportReport> result;
  // Opened without waiting (a named pipe would wait for a writer), and only
  // a regular file is read.
  platform::FileFacts st;
  std::string reason;
  const int fd = platform::OpenToRead(path, platform::Links::kFollow, st, reason);
  if (fd < 0) {
    result.error = {DbProblem::kCannotOpen, "\"" + path + "\" cannot be read: " + reason + "."};
    return result;
  }
  // Closes the descriptor on each return below, and only after the import has finished with it.
  struct Closer {
    int fd;
    ~Closer() { platform::Close(fd); }
  } closer{fd};
  if (st.kind != platform::FileKind::kRegular) {
    result.error = {DbProblem::kNotAFile, "\"" + path + "\" is not a regular file; only files of frames are imported."};
    return result;
  }

  std::error_code ec;
  auto absolute = std::filesystem::absolute(platform::PathOf(path), ec);
  // The file is known by its bytes, whatever its name.
  return ImportFrameStream(db, fd, ec ? path : platform::Utf8Of(absolute.lexically_normal()), st.size, options, {}, ContentHash(fd));
}

DbResult<ImportReport> ImportFrameStream(StationDatabase& db, int fd, const std::string& name, long long size,
                                         const ImportOptions& options, const ImportHeadCheck& checkHead, const std::string& content) {
  DbResult<ImportReport> result;
  ImportReport& report = result.value;
  const std::string& path = name;
  FrameSource source{SourceKind::kImport, name, options.station, content};

  // Parsed frames wait here until a batch is full; the deque keeps each
  // frame's text where it is while the batch grows.
  std::deque<ParsedFrame> parsed;
  std::vector<NewFrame> batch;
  const std::size_t batchSize = options.batch ? options.batch : 20000;
  auto store = [&]() -> bool {
    if (parsed.empty()) return true;
    batch.clear();
    for (const ParsedFrame& f : parsed) {
      NewFrame n;
      n.frame = f.Frame();
      n.heard = f.heard;
      if (f.utc) {
        n.utcMs = f.utc->ms;
        n.minuteOnly = f.utc->minuteOnly;
      }
      // The line number is what tells untimed frames apart: the same characters on the same line
      // of the same source are stored once.
      n.place = f.line;
      batch.push_back(n);
    }
    const auto added = db.AddFrames(source, batch, batchSize);
    // Added before the error is looked at, so what was stored ahead of a failure still counts.
    report.added += added.value;
    parsed.clear();
    if (!added.ok()) {
      result.error = added.error;
      return false;
    }
    return true;
  };
  FrameFileParser parser([&](const ParsedFrame& f) {
    ++report.frames;
    parsed.push_back(f);
  }, options.format);

  std::vector<char> buffer(kReadPiece);
  long long read = 0;
  for (;;) {
    // A cancel skips Finish, so a line read only in part is not taken; the frames already parsed
    // are stored below.
    if (options.cancel && options.cancel->load()) {
      report.cancelled = true;
      break;
    }
    const long long n = platform::ReadSome(fd, buffer.data(), buffer.size());
    if (n == platform::kReadInterrupted) continue;
    if (n < 0) {
      result.error = {DbProblem::kOther, "\"" + path + "\" could not be read to its end: " + platform::LastError() + "."};
      break;
    }
    if (n == 0) {
      parser.Finish();
      break;
    }
    // Asked before the parser sees anything, so a refused input leaves no frames and an empty
    // report.
    if (read == 0 && checkHead) {
      if (std::string why = checkHead(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !why.empty()) {
        result.error = {DbProblem::kOther, std::move(why)};
        return result;
      }
    }
    read += n;
    parser.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // Tested once a piece, so more than batchSize frames may be waiting; AddFrames is given the
    // size as well.
    if (parsed.size() >= batchSize && !store()) break;
    if (options.progress) options.progress(read, size);
  }
  // Stores the last, partly filled batch. After an error, frames still waiting are dropped.
  if (!result.error) store();
  report.format = parser.Format();
  report.skipped = parser.Skipped();
  report.badLines = parser.BadLines();
  report.firstBadLines = parser.FirstBadLines();
  report.implausibleTimes = parser.ImplausibleTimes();
  report.firstImplausibleLines = parser.FirstImplausibleLines();
  return result;
}

}  // namespace tirvo
