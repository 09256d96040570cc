// decode_command.h - Decodes every frame of a log or a capture to CSV or JSON Lines.
#pragma once

#include <QString>
#include <cstdio>
#include <functional>
#include <string>

#include <optional>

#include "decoder/frame_rows.h"
#include "station/station_settings.h"

namespace tirvo {

struct DecodeOptions {
  QString input;   // a path, or "-" for standard input
  QString output;  // a path, or empty for standard output
  RowFormat format = RowFormat::kCsv;
  bool capture = false;
  bool follow = false;
  // Frames with a reception time are shared with this station's server.
  std::optional<StationSettings> submit;
  bool dryRun = false;  // the requests are printed instead of sent
};

// Runs the decode; messages go to `errors`. Returns the exit status: 0 when
// the input was read to its end (or following was interrupted), 1 when the
// input cannot be opened or read or the output cannot be written, 2 when the
// output would be the input, 3 when sharing and the server refused frames.
int RunDecode(const DecodeOptions& options, std::FILE* errors);

// Decodes a whole log or capture held in memory, header first: what
// RunDecode writes for the same bytes, handed to `write` in pieces of about
// a megabyte as RunDecode writes them, without the files.
void DecodeInMemory(std::string_view input, bool capture, RowFormat format,
                    const std::function<void(std::string_view)>& write);

}  // namespace tirvo
