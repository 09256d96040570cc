// decode_command.h - Decodes every frame of a log or a capture to CSV or JSON Lines.
#pragma once

#include <QString>
#include <cstdio>
#include <string>

#include "decoder/frame_rows.h"

namespace tirvo {

struct DecodeOptions {
  QString input;   // a path, or "-" for standard input
  QString output;  // a path, or empty for standard output
  RowFormat format = RowFormat::kCsv;
  bool capture = false;
  bool follow = false;
  int quietMs = 3000;  // a capture's last beacon is shown after this much quiet when following
};

// Runs the decode; messages go to `errors`. Returns the exit status: 0 when
// the input was read to its end (or following was interrupted), 1 when the
// input cannot be opened or read or the output cannot be written, 2 when the
// output would be the input.
int RunDecode(const DecodeOptions& options, std::FILE* errors);

// Decodes a whole log or capture held in memory into `out`, header first:
// what RunDecode writes for the same bytes, without the files.
void DecodeToText(std::string_view input, bool capture, RowFormat format, std::string& out);

}  // namespace tirvo
