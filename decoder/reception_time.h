// reception_time.h - When a frame was received, in UTC, and how the program writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tirvo {

// The reception time of a frame. Frames typed, pasted or read from a log
// have none; frames of a followed capture have the minute of their line's
// stamp, or the second the system clock read when their text arrived.
struct ReceptionTime {
  std::int64_t unixSeconds = 0;  // seconds since 1970-01-01 00:00 UTC
  bool minuteOnly = false;       // from a decoder's stamp, which gives only the minute
  int placeInLine = 0;           // under a stamp: 1 for the line's first beacon, 2 for the next...

  friend bool operator==(const ReceptionTime&, const ReceptionTime&) = default;
};

// The clock reading of the second an instant (milliseconds since 1970, UTC)
// falls in: rounded down, also before 1970.
inline ReceptionTime ReceptionAtMs(std::int64_t ms) { return {ms / 1000 - (ms % 1000 < 0 ? 1 : 0), false, 0}; }

// ISO 8601 with "Z": "2026-12-13T10:15Z" for a stamp's minute,
// "2026-12-13T10:15:32Z" for a clock reading.
std::string IsoUtc(const ReceptionTime& time);

// The same with seconds and milliseconds always written, as servers that
// collect frames ask for it: "2026-12-13T10:15:00.000Z".
std::string IsoUtcMilliseconds(const ReceptionTime& time);

// The short form the window shows: "10:15Z" or "10:15:32Z".
std::string ShortUtc(const ReceptionTime& time);

// Seconds since 1970 of a UTC calendar date and time; nullopt when a field is
// out of range (month 13, 31 April, minute 60...).
std::optional<std::int64_t> UnixSecondsOf(int year, int month, int day, int hour, int minute, int second);

// A UTC time written as options and files of frames write it.
struct UtcText {
  enum class Precision { kDay, kMinute, kSecond, kFraction };
  std::int64_t ms = 0;  // since 1970 UTC, at the start of what is written
  Precision precision = Precision::kSecond;
};

// "2026-12-13", "2026-12-13T10:15", "2026-12-13T10:15:32", "2026-12-13 10:15:32.250", each with "Z",
// "+00:00", "+0000", "-00:00" or nothing after it (always UTC); blanks around it are ignored. Any other
// text, or a date or time the calendar does not have, gives nullopt.
std::optional<UtcText> ReadUtcText(std::string_view text);

// The first second no frame can have been received before: 1957-01-01, the year the first satellite was
// launched. A time before it, or more than a day after the computer's clock, is a mistake, not a reception.
std::int64_t EarliestReceptionSeconds();
inline constexpr std::int64_t kReceptionClockSlackMs = 86400000;

// Why `ms` (since 1970 UTC) cannot be a reception time, given the computer's clock `nowMs`: "before 1957"
// or "more than a day after this computer's clock"; empty when it can be.
std::string ImplausibleReception(std::int64_t ms, std::int64_t nowMs);

// The computer's clock, in milliseconds since 1970 UTC.
std::int64_t ClockNowMs();

}  // namespace tirvo
