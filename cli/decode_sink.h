// decode_sink.h - Where every decode's frames go, whichever input they came from: rows, the station database, the sharer.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "decode_command.h"
#include "decoder/frame_rows.h"
#include "decoder/reception_time.h"
#include "output_target.h"
#include "station/station_database.h"

namespace tirvo {

class DecodeArchive;
class FrameSharer;

// One frame as a decode hands it on.
struct DecodedFrame {
  std::string_view frame;  // the 15 cleaned characters
  std::string_view text;   // as typed or heard
  std::optional<ReceptionTime> utc;   // its row's time, and what sharing sends
  std::optional<std::int64_t> utcMs;  // its time in the database
  bool minuteOnly = false;
  std::int64_t place = 0;  // in the database: its line, or milliseconds into a recording
  long long line = 0;      // its row's input line; 0 for audio
  int placeInLine = 0;
  const HeardDetails* heard = nullptr;  // heard in audio: its measures
  // Combined from several stations' recordings (stored as such); `heardBy`
  // names them one a line when more than one heard it.
  bool combined = false;
  std::string_view heardBy;
};

class DecodeSink {
 public:
  // Opens the station database (with --archive, for `source`) before
  // anything is written, so that a fault changes nothing, then the output
  // and the sharer. Null when one cannot be used: said on `errors`, the
  // exit status in `status`.
  static std::unique_ptr<DecodeSink> Open(const DecodeOptions& options, const std::optional<FrameSource>& source,
                                          FrameRowWriter writer, std::FILE* errors, int& status);
  ~DecodeSink();

  // The frame's row, its place in the database, and its offer to the
  // sharer: an uncertain frame is never shared. Following, each frame is
  // written and stored as it comes. Returns the frame's number.
  long long Take(const DecodedFrame& f);
  // A row under frame `number` that is only written (one station's own
  // hearing of a combined frame).
  void AppendRow(long long number, std::string_view frame, const ReceptionTime* utc, const HeardDetails& heard);
  // Between pieces of input: requests go on, and rows are written once a
  // piece's worth waits.
  void Between();
  bool WriteFailed() const { return writeFailed_; }
  long long Count() const { return number_; }

  // A fault before the input's end: nothing of the output is kept. 1.
  int Discard();
  // Input found not to be what it seemed part-way: nothing written, nothing sent. 1.
  int Abandon();
  // Interrupted before the input's end: nothing written, nothing sent. 130.
  int Interrupted(const QString& what, std::FILE* errors);
  // Puts every row in its place; false (said, the output discarded) when
  // they could not all be written.
  bool Commit(std::FILE* errors);
  // Stores what waits, says how many were new and how many were not
  // shared, and sends what is due: `status` unless storing or sharing failed.
  int Close(int status, std::FILE* errors);

 private:
  DecodeSink(const DecodeOptions& options, FrameRowWriter writer);
  // Writes the rows that wait and flushes them (following: each frame as it comes).
  void WriteNow();

  const DecodeOptions& options_;
  FrameRowWriter writer_;
  Output output_;
  std::unique_ptr<DecodeArchive> archive_;
  std::unique_ptr<FrameSharer> sharer_;
  std::string rows_;
  long long number_ = 0;
  long long uncertain_ = 0;
  bool writeFailed_ = false;
};

}  // namespace tirvo
