// synthetic_history.h - Made-up passes of the satellite for a station database: a year of history for
// trying the History window, its tests and its screenshot. Not received from the satellite.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "station/station_database.h"

namespace tirvo {

struct SyntheticPlan {
  std::int64_t startMs = 1765152000000;  // 2025-12-08T00:00Z
  int days = 365;
  int passesPerDay = 4;
  int framesPerPass = 12;
  std::string station = "DL1ABC";
  std::string path = "/home/dl1abc/captures/fldigi.log";
};

// The frame of pass `pass`, minute `minute`: the battery voltage sags during a
// pass and with the seasons, the temperatures swing over the year, the heater
// switches on in the cold.
inline std::string SyntheticFrame(long long pass, int minute, double yearPhase) {
  const double season = std::sin(2 * M_PI * yearPhase);
  const int voltage = static_cast<int>(0xD2 - 0.6 * minute - 4 * season + (pass % 7) * 0.5);
  const int top = static_cast<int>(0xB4 + 10 * season + (pass % 5));
  const int bottom = static_cast<int>(0xB0 + 9 * season);
  const int com = static_cast<int>(0xB6 + 6 * season + minute % 3);
  const int current = 0x80 - minute;
  const int heater = season < -0.5 ? 1 : 0;
  char text[16];
  // Status digits: channels 7-10, 11-14, 15-18 (the heater is the third's high bit).
  std::snprintf(text, sizeof text, "9C%02X%02X%02X%02X%02X84%X", top & 0xFF, bottom & 0xFF, com & 0xFF, current & 0xFF,
                voltage & 0xFF, 2 | (heater << 3));
  return text;
}

// Stores the plan's passes, about 95 minutes apart, a frame a minute.
inline DbResult<long long> AddSyntheticPasses(StationDatabase& db, const SyntheticPlan& plan) {
  std::vector<std::string> texts;
  std::vector<NewFrame> rows;
  const long long passes = static_cast<long long>(plan.days) * plan.passesPerDay;
  texts.reserve(static_cast<std::size_t>(passes * plan.framesPerPass));
  const std::int64_t passStep = 24LL * 3600 * 1000 / plan.passesPerDay;
  for (long long p = 0; p < passes; ++p) {
    const std::int64_t start = plan.startMs + p * passStep + (p * 7919 % 600) * 1000;
    const double phase = static_cast<double>(p) / std::max<long long>(1, passes);
    for (int m = 0; m < plan.framesPerPass; ++m) {
      texts.push_back(SyntheticFrame(p, m, phase));
      NewFrame f;
      f.utcMs = start + m * 60'000LL;
      f.place = static_cast<std::int64_t>(texts.size());
      rows.push_back(f);
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].frame = texts[i];
  return db.AddFrames({SourceKind::kCapture, plan.path, plan.station}, rows);
}

}  // namespace tirvo
