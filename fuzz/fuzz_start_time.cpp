// fuzz_start_time.cpp - Fuzzes the start stamps of file names and of --start: a time found is the one written.
#include <cstdint>
#include <string>

#include "audio/start_time.h"
#include "decoder/reception_time.h"
#include "fuzz/check.h"

using tirvo::fuzz::Check;

namespace {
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
  if (const auto t = tirvo::audio::ParseStartOption(text)) {
    std::string back = FileStamp(*t);
    back[13] = back[16] = ':';
    Check(text.rfind(back.substr(0, 10), 0) == 0 && text.substr(11, 8) == back.substr(11, 8), "fuzz_start_time",
          "the option's time is not the one written");
  }
  return 0;
}
