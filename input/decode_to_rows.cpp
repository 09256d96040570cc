// decode_to_rows.cpp - The command line's rows for bytes in memory.
#include "decode_to_rows.h"

#include <string>

#include "frame_stream.h"

namespace tirvo {

void DecodeInMemory(std::string_view input, bool capture, RowFormat format,
                    const std::function<void(std::string_view)>& write) {
  const FrameRowWriter writer(format);
  std::string rows = writer.Header();
  rows.reserve(kRowWritePiece + 4096);
  long long number = 0;
  // The callback runs inside Feed and Finish and appends to rows, which therefore must outlive the
  // stream; number runs on across pieces.
  FrameStream stream(capture ? FrameStream::Kind::kCapture : FrameStream::Kind::kLog,
                     [&](const StreamFrame& f) { writer.AppendRow(rows, ++number, f.frame, f.utc, f.line); });
  for (std::size_t at = 0; at < input.size(); at += kDecodeReadPiece) {
    stream.Feed(input.substr(at, kDecodeReadPiece));
    if (rows.size() >= kRowWritePiece) {
      write(rows);
      rows.clear();
    }
  }
  // Input without a final line break may still hold a frame that only Finish releases, so the last
  // write comes after it.
  stream.Finish();
  write(rows);
}

}  // namespace tirvo
