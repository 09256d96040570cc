// recording_start.h - When a recording decoded on the command line started: the --start given, or a stamp in its name.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tirvo {

struct RecordingStart {
  std::optional<std::int64_t> ms;  // milliseconds since 1970 UTC; absent: its frames have no time
  QString untimed;                 // when absent, why, and how to give one, in one line
};

// The start of the recording `input` (a path, or "-" for standard input):
// `given` (--start) when set, otherwise the stamp in the file's name when it
// can be a reception time (not before 1957, not more than a day after the
// clock `nowMs`). A stamp that cannot be one is refused and named.
RecordingStart StartOfRecording(const QString& input, std::optional<std::int64_t> given, std::int64_t nowMs);

}  // namespace tirvo
