// archive_command.h - The station database from the command line: importing a file of frames, writing a span's history.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "decoder/frame_rows.h"

namespace tirvo {

struct DatabaseCommand {
  QString database;    // the station database; empty: the user's data folder
  QString importFile;  // --import: a file of frames to add
  QString station;     // call sign stored with imported frames
  // --history: frames received in [fromMs, toMs], both ends included.
  std::optional<std::int64_t> fromMs, toMs;
  RowFormat format = RowFormat::kCsv;
  QString output;  // a path, or empty for standard output
};

// The database file a command uses: the one given, or "station.sqlite" in
// the user's data folder (made when missing).
QString DatabasePath(const QString& given);

// Adds the frames of `command.importFile` to the database and says how many
// were new. Returns 0, 1 when the file or the database cannot be used.
int RunImport(const DatabaseCommand& command, std::FILE* errors);

// Writes the stored frames of the span, oldest first, with the columns of a
// decode; values computed from the stored characters. Returns 0, 1 when the
// database cannot be read or the output cannot be written, 2 when the
// output would be the database.
int RunHistory(const DatabaseCommand& command, std::FILE* errors);

// A time given to --from or --to: "2026-12-13", "2026-12-13T10:15Z",
// "2026-12-13T10:15:32Z" (UTC), as milliseconds since 1970. A date or a
// minute given as the end of a span stands for its last millisecond.
std::optional<std::int64_t> ParseSpanTime(const QString& text, bool end);

}  // namespace tirvo
