// decode_command.h - Decodes every frame of a log or a capture to CSV or JSON Lines.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <optional>

#include "decoder/frame_rows.h"
#include "input/decode_to_rows.h"  // DecodeInMemory: what RunDecode writes, for bytes in memory
#include "station/station_settings.h"

namespace tirvo {

// The SatNOGS network's observations of a satellite in a span, as the input.
struct NetworkOptions {
  int noradId = 0;
  std::int64_t fromMs = 0, toMs = 0;
  QString token;   // never written anywhere
  QString cache;   // empty: the user's cache folder
  QString server;
  int timeoutMs = 30000;  // a request with nothing received for this long is given up
};

struct DecodeOptions {
  QString input;   // a path, or "-" for standard input
  // More recordings (or folders of them) heard with `input` and combined
  // where their spans overlap (see RunPassDecode).
  QStringList moreInputs;
  // Instead of files: the network's observations (see RunNetworkDecode).
  std::optional<NetworkOptions> network;
  QString output;  // a path, or empty for standard output
  RowFormat format = RowFormat::kCsv;
  bool capture = false;
  bool follow = false;
  // Frames with a reception time are shared with this station's server.
  std::optional<StationSettings> submit;
  bool dryRun = false;  // the requests are printed instead of sent
  // The input is raw signed 16-bit little-endian mono samples at this rate.
  std::optional<double> audioRate;
  // When a recording started (milliseconds since 1970, UTC), over a stamp in its name.
  std::optional<std::int64_t> startMs;
  // With several recordings: each station's own frames follow the combined one.
  bool perStation = false;
  bool progress = false;  // how much of a recording is decoded, on a terminal
  bool archive = false;   // the frames are stored in the station database
  QString database;       // the station database; empty: the user's data folder
  QString station;        // the receiving station's call sign, stored with archived frames
};

// Runs the decode; messages go to `errors`. Returns the exit status: 0 when
// the input was read to its end (or following was interrupted), 1 when the
// input cannot be opened or read to its end (a damaged recording: the frames
// before the damage are written), the output cannot be written or the
// station database cannot be used, 2 when the output would be the input,
// 3 when sharing and the server refused frames.
int RunDecode(const DecodeOptions& options, std::FILE* errors);

}  // namespace tirvo
