// fuzz_options.cpp - Fuzzes the command line's option reading: any arguments give one clear
// answer (decode, help, version or a usage error), never a crash.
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
  using Kind = tirvo::ParsedCommand::Kind;
  switch (command.kind) {
    case Kind::kDecode:
      Check(!command.options.input.isEmpty(), "decode without an input");
      Check(arguments.contains(QStringLiteral("--decode")) || arguments.filter(QStringLiteral("--decode=")).size() > 0,
            "decode without --decode");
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
