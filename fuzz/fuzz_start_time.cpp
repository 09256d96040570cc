// fuzz_start_time.cpp - Fuzzes the start stamps of file names and the UTC times every option takes: a time
// found is the one written, at the precision written.
#include <cstdint>
#include <string>

#include "audio/start_time.h"
#include "decoder/reception_time.h"
#include "fuzz/check.h"

using tirvo::fuzz::Check;

namespace {
std::int64_t FloorSeconds(std::int64_t ms) { return (ms - ((ms % 1000) + 1000) % 1000) / 1000; }

// The stamp of a time in the file name form.
std::string FileStamp(std::int64_t t) {
  std::string iso = tirvo::IsoUtc(tirvo::ReceptionTime{t, false, 0});  // 2026-12-13T10:15:32Z
  iso.pop_back();
  for (char& c : iso)
    if (c == ':') c = '-';
  return iso;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto t = tirvo::audio::StartFromFileName(text)) {
    // The stamp found stands written in the name (after its last folder).
    const std::string name = text.substr(text.find_last_of('/') == std::string::npos ? 0 : text.find_last_of('/') + 1);
    Check(name.find(FileStamp(*t)) != std::string::npos, "fuzz_start_time", "the time found is not written in the name");
  }
  const auto read = tirvo::ReadUtcText(text);
  const auto start = tirvo::audio::ParseStartOption(text);
  Check(read.has_value() == start.has_value() && (!read || read->ms == *start), "fuzz_start_time",
        "--start does not take the forms every other time takes");
  if (read) {
    using Precision = tirvo::UtcText::Precision;
    std::string written = text.substr(text.find_first_not_of(" \t"));
    const std::string iso = tirvo::IsoUtc(tirvo::ReceptionTime{FloorSeconds(read->ms), false, 0});
    Check(written.compare(0, 10, iso, 0, 10) == 0, "fuzz_start_time", "the date read is not the one written");
    if (read->precision != Precision::kDay) {
      Check(written.compare(11, 5, iso, 11, 5) == 0, "fuzz_start_time", "the hour and minute read are not the ones written");
    }
    if (read->precision == Precision::kSecond || read->precision == Precision::kFraction) {
      Check(written.compare(17, 2, iso, 17, 2) == 0, "fuzz_start_time", "the second read is not the one written");
    }
    Check(read->precision == Precision::kFraction || read->ms % 1000 == 0, "fuzz_start_time",
          "milliseconds where none were written");
  }
  return 0;
}
