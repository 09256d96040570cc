// command_line.h - The program's command line: decoding without a window, or a file to open in one.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "archive_command.h"
#include "decode_command.h"

namespace tirvo {

// Whether the arguments ask for the command-line mode (--decode, --help,
// --version or any other long option) rather than the window. Decided from
// argv alone, before any application object exists.
bool WantsCommandLine(int argc, char** argv);

// Runs the command-line mode and returns the process's exit status: 0 when
// the input was read to its end, 1 when it could not be opened or read, 2 for
// a usage error. Starts only a QCoreApplication: it needs no display.
int RunCommandLine(int argc, char** argv);

// What the command-line arguments ask for, read without running anything.
struct ParsedCommand {
  enum class Kind { kDecode, kImport, kHistory, kHelp, kVersion, kUsageError };
  Kind kind = Kind::kUsageError;
  DecodeOptions options;     // for kDecode
  DatabaseCommand database;  // for kImport and kHistory
  QString text;              // the help text, or what is wrong with the arguments
};
// `arguments` as QCoreApplication::arguments() gives them, the program first.
ParsedCommand ParseCommandLine(const QStringList& arguments);

// The file to open in the window ("tirvo2-decoder FILE"), from the
// application's arguments once Qt has taken its own out.
std::optional<QString> FileToOpen(const QStringList& arguments);

}  // namespace tirvo
