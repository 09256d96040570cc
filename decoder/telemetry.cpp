// telemetry.cpp - Channel catalogue, line cleaning, field parsing and calibration.
#include "telemetry.h"

#include <cmath>
#include <cstring>

namespace tirvo {
namespace {

// The channel catalogue, in channel order.
constexpr std::array<std::pair<const char*, const char*>, kChannelCount> kCatalogue{{
    {"Voltage reference", "V"},
    {"Battery top temp", "C"},
    {"Battery bottom temp", "C"},
    {"COM temp", "C"},
    {"Battery Current", "mA"},
    {"Battery Voltage", "V"},
    {"Clock State", ""},
    {"FLASH Main", ""},
    {"FLASH Share", ""},
    {"FLASH - 300", ""},
    {"SW Share", ""},
    {"SW - 300", ""},
    {"Debris", ""},
    {"Reserve Command", ""},
    {"Heater", ""},
    {"Operation State", ""},
    {"Kill SW-Main", ""},
    {"Kill SW-COM", ""},
}};

constexpr char kCallSign[] = "QZ9QXV";
constexpr char kName[] = "TIRVO";

// Calibration of analog channel k (2..6) from its sample x = 16 * h.
// The cubics are evaluated left to right exactly as the satellite team wrote
// them, with library powers, so that every result matches their reference
// values to the last bit.
double Calibrate(int k, double x) {
  switch (k) {
    case 2:
      return -18762.6337 + 20.1087835 * x - 0.00721222547 * std::pow(x, 2) +
             8.65463839E-07 * std::pow(x, 3);
    case 3:
      return -76833.1906 + 79.1616336 * x - 0.027213206 * std::pow(x, 2) +
             3.12158024E-06 * std::pow(x, 3);
    case 4:
      return -64672.493 + 67.3602286 * x - 0.0234063489 * std::pow(x, 2) +
             2.71339774E-06 * std::pow(x, 3);
    case 5:
      return 1.596 * x - 3309;
    case 6:
      return (1.22 * x + 63) / 1000;
  }
  return 0.0;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Streaming form of "remove every occurrence of Pattern, scanning left to
// right": characters that could still start an occurrence wait in `pending`;
// the others go on to the next stage at once. Removing an occurrence can join
// two pieces into a new one; that one is not removed, just as a single
// left-to-right replace would leave it.
template <std::size_t N>
class Remover {
 public:
  explicit Remover(const char (&pattern)[N + 1]) : pattern_(pattern) {}

  template <class Emit>
  void Push(char c, Emit&& emit) {
    if (held_ == 0 && c != pattern_[0]) {
      emit(c);
      return;
    }
    pending_[held_++] = c;
    if (held_ == N && std::memcmp(pending_, pattern_, N) == 0) {
      held_ = 0;
      return;
    }
    std::size_t start = 0;
    while (start < held_ && std::memcmp(pending_ + start, pattern_, held_ - start) != 0) {
      emit(pending_[start++]);
    }
    std::memmove(pending_, pending_ + start, held_ - start);
    held_ -= start;
  }

  template <class Emit>
  void Flush(Emit&& emit) {
    for (std::size_t i = 0; i < held_; ++i) emit(pending_[i]);
    held_ = 0;
  }

 private:
  const char* pattern_;
  char pending_[N];
  std::size_t held_ = 0;
};

// Cleans `line` into `out`: upper case, call sign, name and blanks removed.
void CleanLine(std::string_view line, std::string& out) {
  out.clear();
  Remover<6> callSign(kCallSign);
  Remover<5> name(kName);
  auto keep = [&out](char c) {
    if (c != ' ') out.push_back(c);
  };
  auto toName = [&](char c) { name.Push(c, keep); };
  for (char c : line) callSign.Push(AsciiUpper(c), toName);
  callSign.Flush(toName);
  name.Flush(keep);
}

// Fills slot n from a cleaned 15-character frame.
void FillSlot(FrameRecord& frame, std::string_view f) {
  // Channel 1 is always assigned; channels 2..6 only when their sample is
  // positive, so a zero field keeps the slot's earlier value.
  for (int k = 1; k <= 6; ++k) {
    const std::int16_t h = HexToInt(f.substr(static_cast<std::size_t>(2 * (k - 1)), 2));
    const std::int16_t x = static_cast<std::int16_t>(16 * h);
    if (k == 1) {
      frame.Value(1) = static_cast<double>(x) / 1000;
    } else if (x > 0) {
      frame.Value(k) = Calibrate(k, static_cast<double>(x));
    }
  }
  // Channels 7..18: four status bits from each of positions 13, 14 and 15,
  // highest bit first.
  for (int digit = 0; digit < 3; ++digit) {
    const int d = HexToInt(f.substr(12 + static_cast<std::size_t>(digit), 1));
    const int first = kFirstStatusChannel + 4 * digit;
    frame.Value(first) = (d & 8) / 8;
    frame.Value(first + 1) = (d & 4) / 4;
    frame.Value(first + 2) = (d & 2) / 2;
    frame.Value(first + 3) = d & 1;
  }
}

}  // namespace

void InitChannels(TelemetryStore& store) {
  for (int k = 1; k <= kChannelCount; ++k) {
    store.Channels(k).Label = kCatalogue[static_cast<std::size_t>(k - 1)].first;
    store.Channels(k).Unit = kCatalogue[static_cast<std::size_t>(k - 1)].second;
  }
}

void BeginPass(TelemetryStore& store) {
  store.FrameCount = 0;
  store.FrameLinesSeen = 0;
}

void DecodeBeaconLine(TelemetryStore& store, std::string_view line) {
  CleanLine(line, store.CurrentLine);
  if (store.CurrentLine.size() != kFrameLength) return;
  ++store.FrameLinesSeen;
  if (store.FrameCount >= kFrameCapacity) return;  // store full: every slot stays as it is
  ++store.FrameCount;
  FillSlot(store.Frames(store.FrameCount), store.CurrentLine);
}

std::int16_t HexToInt(std::string_view text) {
  std::string_view digits = text;
  if (text.size() >= 2 && (text[0] == '0' || text[0] == '&')) {
    const char second = AsciiUpper(text[1]);
    if ((text[0] == '0' && second == 'X') || (text[0] == '&' && second == 'H')) {
      digits = text.substr(2);
    }
  }
  // Read the digits like a hexadecimal literal: up to four significant digits
  // form a 16-bit pattern (FFFF is -1), up to eight a 32-bit one; the result
  // is kept only if it fits 16 bits, otherwise the conversion fails and gives 0.
  std::uint32_t value = 0;
  int significant = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) break;
    if (significant == 0 && d == 0) continue;
    if (++significant > 8) return 0;
    value = (value << 4) | static_cast<std::uint32_t>(d);
  }
  if (significant <= 4) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  const auto wide = static_cast<std::int32_t>(value);
  if (wide < INT16_MIN || wide > INT16_MAX) return 0;
  return static_cast<std::int16_t>(wide);
}

}  // namespace tirvo
