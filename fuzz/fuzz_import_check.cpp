// fuzz_import_check.cpp - Fuzzes the --import file check: any first bytes give a refusal of one line, or none, without fault.
#include <QString>
#include <cstdint>
#include <string_view>

#include "cli/import_check.h"
#include "fuzz/check.h"

using tirvo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  for (const bool whole : {true, false}) {
    const QString why = tirvo::NotAFrameFile(QStringLiteral("frames.csv"), QStringLiteral("frames.csv"), head, whole);
    Check(!why.contains(QLatin1Char('\n')), "fuzz_import_check", "a refusal of more than one line");
    // The same bytes, the same answer.
    Check(why == tirvo::NotAFrameFile(QStringLiteral("frames.csv"), QStringLiteral("frames.csv"), head, whole), "fuzz_import_check",
          "two answers for the same bytes");
  }
  return 0;
}
