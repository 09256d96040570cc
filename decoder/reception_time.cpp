// reception_time.cpp - Calendar arithmetic and ISO 8601 text for reception times.
#include "reception_time.h"

#include <chrono>
#include <cstdio>

namespace tirvo {
namespace {

// Converts between calendar fields, UTC text and seconds or milliseconds since 1970. Reading goes
// from ReadUtcText through Digits to UnixSecondsOf, which decides whether the date and time exist;
// writing goes from a ReceptionTime through CivilOf into one of three fixed layouts. Nothing is
// kept between calls, and the local time zone plays no part.
struct Civil {
  int year, month, day, hour, minute, second;
};

// Reads exactly `count` decimal digits at `at`, refusing signs, blanks and text that ends too
// early. On failure `value` may hold a partial number, so callers must test the result first.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Rounding down to the day keeps the time of day non-negative before 1970 too: -1 gives day -1 and
// 23:59:59, hence 1969-12-31T23:59:59.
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
  // Second 60 is refused as well, so a leap second has no value here.
  if (!ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  // 1970-01-02 01:00:00 is 1 * 86400 + 3600 = 90000; the LL factors keep the arithmetic in 64
  // bits.
  return sys_days{ymd}.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second;
}

std::optional<UtcText> ReadUtcText(std::string_view text) {
  text = TrimBlanks(text);
  int year, month, day, hour = 0, minute = 0, second = 0;
  // The order matters: the length test must come before text[4] and text[7] are read.
  if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-' ||
      !Digits(text, 8, 2, day)) {
    return std::nullopt;
  }
  UtcText result;
  std::size_t at = 10;
  int ms = 0;
  if (at == text.size()) {
    result.precision = UtcText::Precision::kDay;
  } else {
    // The text is longer than 10 here, so text[10] exists; text[13] is read only after the length
    // is known to reach 16.
    if ((text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !Digits(text, 11, 2, hour) || text.size() < 16 ||
        text[13] != ':' || !Digits(text, 14, 2, minute)) {
      return std::nullopt;
    }
    at = 16;
    result.precision = UtcText::Precision::kMinute;
    if (at < text.size() && text[at] == ':') {
      if (!Digits(text, at + 1, 2, second)) return std::nullopt;
      at += 3;
      result.precision = UtcText::Precision::kSecond;
      if (at < text.size() && text[at] == '.') {
        ++at;
        // The first digit counts hundreds of milliseconds: ".25" gives 200 + 50 = 250. From the
        // fourth digit on the scale is 0, so ".9999" is cut to 999, not rounded up.
        int scale = 100, digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          ms += (text[at] - '0') * scale;
          scale /= 10;
          ++at;
          ++digits;
        }
        if (digits == 0) return std::nullopt;
        result.precision = UtcText::Precision::kFraction;
      }
    }
    const std::string_view zone = text.substr(at);
    if (!(zone.empty() || zone == "Z" || zone == "z" || zone == "+00:00" || zone == "+0000" || zone == "-00:00")) {
      return std::nullopt;
    }
  }
  const auto seconds = UnixSecondsOf(year, month, day, hour, minute, second);
  if (!seconds) return std::nullopt;
  // The fraction counts forward from the whole second, also before 1970: 23:59:59.250 on
  // 1969-12-31 is -1000 + 250 = -750.
  result.ms = *seconds * 1000 + ms;
  return result;
}

// The date is a valid constant, so the optional holds a value; the result is negative, being
// before 1970.
std::int64_t EarliestReceptionSeconds() { return *UnixSecondsOf(1957, 1, 1, 0, 0, 0); }

std::string ImplausibleReception(std::int64_t ms, std::int64_t nowMs) {
  if (ms < EarliestReceptionSeconds() * 1000) return "before 1957";
  // Both limits are themselves accepted: the first instant of 1957, and a time exactly one day
  // ahead of the clock.
  if (ms > nowMs + kReceptionClockSlackMs) return "more than a day after this computer's clock";
  return {};
}

std::int64_t ClockNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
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
  // A ReceptionTime holds whole seconds, so the milliseconds are written as a constant, and
  // minuteOnly makes no difference to this layout.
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
