// frame_import.h - Adds a file of received frames to the station database, in the background
// if the caller likes: streaming, with progress and cancel, merged without doubles.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "frame_file_parser.h"
#include "station_database.h"

namespace tirvo {

struct ImportOptions {
  FrameFileFormat format = FrameFileFormat::kUnknown;  // kUnknown: told by the file's first line
  std::string station;                                 // call sign stored with the frames; may be empty
  // Called after each piece read: bytes read so far, and the file's size.
  std::function<void(long long read, long long total)> progress;
  // Set from any thread to stop: what was read so far is stored, then the import ends.
  const std::atomic<bool>* cancel = nullptr;
  std::size_t batch = 20000;  // frames per transaction
};

// Given the first piece read, before anything is stored: a reason to refuse
// the input (it is no file of frames), or an empty text.
using ImportHeadCheck = std::function<std::string(std::string_view head)>;

struct ImportReport {
  FrameFileFormat format = FrameFileFormat::kUnknown;
  long long frames = 0;    // frames read from the file
  long long added = 0;     // of those, new to the database
  long long skipped = 0;   // rows without a frame's characters
  long long badLines = 0;  // lines that could not be read
  std::vector<long long> firstBadLines;
  long long implausibleTimes = 0;  // of the bad lines, those with a time before 1957 or ahead of the clock
  std::vector<long long> firstImplausibleLines;
  bool cancelled = false;
};

// Reads the file at `path` and stores its frames as an import from it (the
// source is the file's absolute path; a frame without a time is placed by
// its line). An error stops the import: the report in the value still says
// what was stored before it (every transaction committed stays).
DbResult<ImportReport> ImportFrameFile(StationDatabase& db, const std::string& path, const ImportOptions& options = {});

// The same from the open descriptor `fd` (standard input, say), read to its
// end; `name` is its source's path, `size` its size when known (0 when not).
// `checkHead`, when set, may refuse the input from its first piece;
// `content` is the hash of a whole file's bytes (ContentHash), empty for a stream.
DbResult<ImportReport> ImportFrameStream(StationDatabase& db, int fd, const std::string& name, long long size,
                                         const ImportOptions& options = {}, const ImportHeadCheck& checkHead = {},
                                         const std::string& content = {});

}  // namespace tirvo
