// fuzz_station.cpp - Fuzzes what the sharing reads from outside: a Maidenhead locator typed by
// the operator, and the queue file left on disk by an earlier run (perhaps cut by a crash).
#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/check.h"
#include "station/share_queue.h"
#include "station/station_settings.h"

namespace {
void Check(bool ok, const char* what) { tirvo::fuzz::Check(ok, "fuzz_station", what); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const auto position = tirvo::LocatorToPosition(QString::fromLatin1(bytes))) {
    Check(std::abs(position->first) <= 90 && std::abs(position->second) <= 180, "a position off the earth");
  }
  // Whatever the file holds, what is read back is a valid queue that writes
  // and reads back the same.
  const QList<tirvo::QueuedFrame> frames = tirvo::ShareQueue::ParseQueue(bytes);
  for (const tirvo::QueuedFrame& f : frames) Check(f.noradId > 0 && !f.text.isEmpty(), "an invalid frame kept");
  const QList<tirvo::QueuedFrame> again = tirvo::ShareQueue::ParseQueue(tirvo::ShareQueue::FormatQueue(frames));
  Check(again.size() == frames.size(), "the queue does not read back");
  for (qsizetype i = 0; i < frames.size(); ++i) Check(again[i].Key() == frames[i].Key(), "a frame changed on the way");
  return 0;
}
