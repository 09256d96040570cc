// fuzz_options.cpp - Fuzzes the command line's option reading: any arguments give one clear
// answer (decode, import, history, help, version or a usage error), never a crash, and what
// it answers was asked for: a sample rate in range, a span in order, a task named.
//
// The input is split at NUL bytes into arguments after the program's name.
#include <QCoreApplication>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/check.h"
#include "cli/command_line.h"

namespace {
void Check(bool ok, const char* what) { tirvo::fuzz::Check(ok, "fuzz_options", what); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QStringList arguments{QStringLiteral("tirvo2-decoder")};
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const QByteArray& part : bytes.split('\0')) arguments << QString::fromLocal8Bit(part);
  const tirvo::ParsedCommand command = tirvo::ParseCommandLine(arguments);
  // Whether an option was written, alone or with its value joined by "=".
  auto Given = [&arguments](const char* name) {
    const QString option = QString::fromLatin1(name);
    for (const QString& a : arguments) {
      if (a == QLatin1String("--")) break;
      if (a == option || a.startsWith(option + '=')) return true;
    }
    return false;
  };
  using Kind = tirvo::ParsedCommand::Kind;
  switch (command.kind) {
    case Kind::kDecode:
      Check(!command.options.input.isEmpty(), "decode without an input");
      Check(arguments.contains(QStringLiteral("--decode")) || arguments.filter(QStringLiteral("--decode=")).size() > 0,
            "decode without --decode");
      Check(!command.options.audioRate || (*command.options.audioRate >= 8000 && *command.options.audioRate <= 192000),
            "a sample rate out of range");
      Check(!command.options.audioRate || !command.options.capture, "raw samples read as a capture");
      Check(!command.options.startMs || Given("--start"), "a start without --start");
      Check(!command.options.archive || Given("--archive"), "an archive without --archive");
      break;
    case Kind::kImport:
      Check(!command.database.importFile.isEmpty(), "an import without a file");
      Check(Given("--import"), "an import without --import");
      break;
    case Kind::kHistory:
      Check(Given("--history"), "a history without --history");
      Check(!command.database.fromMs || !command.database.toMs || *command.database.fromMs <= *command.database.toMs,
            "a span that ends before it starts");
      Check(!command.database.fromMs || Given("--from"), "a span's start without --from");
      Check(!command.database.toMs || Given("--to"), "a span's end without --to");
      break;
    case Kind::kUsageError:
    case Kind::kHelp:
      Check(!command.text.isEmpty(), "an answer without its text");
      break;
    case Kind::kVersion:
      break;
  }
  return 0;
}
