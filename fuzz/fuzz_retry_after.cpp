// fuzz_retry_after.cpp - Fuzzes the reading of a server's Retry-After header: any text gives
// no wait or a wait of zero to an hour, and a plain number of seconds reads as itself.
#include <QByteArray>
#include <cstdint>

#include "fuzz/check.h"
#include "station/frame_sharer.h"

namespace {
void Check(bool ok, const char* what) { tirvo::fuzz::Check(ok, "fuzz_retry_after", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray value(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  constexpr std::int64_t now = 1797156900;  // 2026-12-13 10:15 UTC
  const auto wait = tirvo::RetryAfterSeconds(value, now);
  if (wait) Check(*wait >= 0 && *wait <= 3600, "a wait outside zero to an hour");
  const QByteArray trimmed = value.trimmed();
  bool digits = !trimmed.isEmpty() && trimmed.size() <= 4;
  for (const char c : trimmed) digits = digits && c >= '0' && c <= '9';
  if (digits) Check(wait && *wait == std::min<std::int64_t>(trimmed.toLongLong(), 3600), "seconds not read as themselves");
  return 0;
}
