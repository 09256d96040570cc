// info_header.h - The ".info" header file written beside a station's log.
//
// The header is written through a temporary file and a rename, never through
// a symbolic link, never into anything but a regular file, and never over a
// file that holds anything other than the header itself.
#pragma once

#include <string>
#include <string_view>

namespace tirvo {

// First line of the header file: the program's title, three blanks and the
// maker's credit, 56 characters in all.
inline constexpr std::string_view kInfoTitleLine =
    "TIRVO-2 CW Telemetry Decoder   by Open Beacon Tools 2026";

// The header file's whole text: title, 56 "=", empty line, each ended by CR LF.
std::string InfoHeaderText();

// The header file's path for a log: in the log's own folder, named after the
// log's file name up to its first "." and ending in ".info". The folder's name
// never counts; a name without "." gets ".info" after the whole name.
std::string InfoPathFor(const std::string& logPath);

// What became of the header file.
enum class HeaderResult {
  kWritten,        // written afresh, or rewritten over an earlier header
  kIsTheLog,       // its path names the log itself: nothing written
  kKeptOtherFile,  // a regular file holding something else is there: left as it is
  kNotAFile,       // a link, folder, named pipe or device is there: left as it is
  kFailed,         // could not be written
};

struct HeaderOutcome {
  HeaderResult result = HeaderResult::kWritten;
  std::string reason;  // in plain words, for every result but kWritten and kIsTheLog
};

// Writes the header for the log at `logPath` to `infoPath`. Never blocks on a
// named pipe and never follows a symbolic link at `infoPath`.
HeaderOutcome WriteInfoHeader(const std::string& infoPath, const std::string& logPath);

}  // namespace tirvo
