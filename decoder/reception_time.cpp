// reception_time.cpp - Calendar arithmetic and ISO 8601 text for reception times.
#include "reception_time.h"

#include <chrono>
#include <cstdio>

namespace tirvo {
namespace {

struct Civil {
  int year, month, day, hour, minute, second;
};

Civil CivilOf(std::int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unixSeconds}};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{t - day};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
}

}  // namespace

std::optional<std::int64_t> UnixSecondsOf(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  return sys_days{ymd}.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second;
}

std::string IsoUtc(const ReceptionTime& time) {
  const Civil c = CivilOf(time.unixSeconds);
  char text[40];
  if (time.minuteOnly) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute, c.second);
  }
  return text;
}

std::string IsoUtcMilliseconds(const ReceptionTime& time) {
  const Civil c = CivilOf(time.unixSeconds);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return text;
}

std::string ShortUtc(const ReceptionTime& time) {
  const Civil c = CivilOf(time.unixSeconds);
  char text[16];
  if (time.minuteOnly) {
    std::snprintf(text, sizeof text, "%02d:%02dZ", c.hour, c.minute);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02dZ", c.hour, c.minute, c.second);
  }
  return text;
}

}  // namespace tirvo
