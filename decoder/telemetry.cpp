// telemetry.cpp - Channel catalogue, line cleaning, field parsing and calibration.
#include "telemetry.h"

#include "line_cleaner.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// What a byte means to the cleaning, looked up rather than computed because
// cleaning touches every byte of a log.
// Blank and ordinary are 0 and 1: the count of characters a byte adds.
enum ByteKind : unsigned char { kBlank = 0, kOrdinary = 1, kStartsCallSign, kStartsName };
struct ByteTables {
  ByteKind kind[256];
  char upper[256];
};
constexpr ByteTables MakeByteTables() {
  ByteTables t{};
  for (int b = 0; b < 256; ++b) {
    const char upper = AsciiUpper(static_cast<char>(b));
    t.upper[b] = upper;
    t.kind[b] = upper == ' ' ? kBlank : upper == 'Q' ? kStartsCallSign : upper == 'T' ? kStartsName : kOrdinary;
  }
  return t;
}
constexpr ByteTables kBytes = MakeByteTables();

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Where cleaning a line stopped: the cleaned text is shorter than, exactly,
// or longer than a frame. Once more than kFrameLength characters have come
// out, no later removal can take them back, so cleaning stops there.
constexpr std::size_t kTooLong = kFrameLength + 1;

// The cleaned text, kept only while it could still be a frame.
struct FrameText {
  char text[kTooLong];  // one spare place, written but never counted
  std::size_t size = 0;

  // Appends a character; false once the text is too long for a frame.
  bool Append(char c) {
    if (size == kFrameLength) {
      size = kTooLong;
      return false;
    }
    text[size++] = c;
    return true;
  }
};

// Whether `p` starts with `pattern` (upper case), letters compared ASCII
// case-insensitively. The caller guarantees enough characters.
template <std::size_t N>
bool StartsWithUpper(const unsigned char* p, const char (&pattern)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (kBytes.upper[p[i]] != pattern[i]) return false;
  }
  return true;
}

// Whether none of the next `count` characters (fewer at the end) is a Q,
// where a call sign could start.
bool NoCallSignWithin(const unsigned char* p, const unsigned char* end, std::ptrdiff_t count) {
  for (const unsigned char* stop = end - p > count ? p + count : end; p != stop; ++p) {
    if (kBytes.kind[*p] == kStartsCallSign) return false;
  }
  return true;
}

// The general case: both removals as streaming stages, then the blanks.
// Starts with nothing pending in either stage.
std::size_t CleanGeneral(const char* p, const char* end, FrameText& out) {
  Remover<6> callSign(kCallSign);
  Remover<5> name(kName);
  bool open = true;
  auto keep = [&](char c) {
    if (c != ' ' && open) open = out.Append(c);
  };
  auto toName = [&](char c) { name.Push(c, keep); };
  for (; p != end && open; ++p) callSign.Push(AsciiUpper(*p), toName);
  if (open) callSign.Flush(toName);
  if (open) name.Flush(keep);
  return out.size;
}

// Cleans `line` in one pass: upper case, every "QZ9QXV" removed, then every
// "TIRVO", then every blank, with exactly the result of three separate
// left-to-right passes. Returns the cleaned length, or kTooLong as soon as it
// exceeds a frame; `out` holds the text when the length is kFrameLength.
//
// Each character is settled where it stands: blanks vanish, a whole call
// sign or name is dropped at once, anything else goes to the output. Only a
// T whose name could be completed by a later call-sign removal hands the rest
// of the line to the general streaming form.
std::size_t CleanFrame(std::string_view line, FrameText& out) {
  if (line.size() < kFrameLength) return 0;  // removals only shorten a line
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const auto* const end = p + line.size();
  std::size_t n = 0;
  while (p != end) {
#if defined(__SSE2__)
    // Sixteen characters at a time up to the next Q or T: blanks dropped,
    // the rest upper-cased and kept.
    if (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
      const unsigned special = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('q')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('t')))));
      const unsigned run = special != 0 ? static_cast<unsigned>(__builtin_ctz(special)) : 16u;
      unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')))) &
                      ((1u << run) - 1u);
      const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                          _mm_cmplt_epi8(bytes, _mm_set1_epi8('z' + 1)));
      alignas(16) char upper[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(upper),
                      _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20))));
      for (; keep != 0; keep &= keep - 1) {
        if (n == kFrameLength) return kTooLong;
        out.text[n++] = upper[__builtin_ctz(keep)];
      }
      p += run;
      if (run == 16) continue;
    }
#endif
    const unsigned char c = *p;
    const ByteKind kind = kBytes.kind[c];
    if (kind <= kOrdinary) {
      // A blank is written too but not counted, so the next character
      // overwrites it: no branch on the commonest two kinds.
      out.text[n] = kBytes.upper[c];
      n += kind;
      if (n > kFrameLength) return kTooLong;
      ++p;
      continue;
    }
    if (kind == kStartsCallSign) {
      if (end - p >= 6 && StartsWithUpper(p, kCallSign)) {
        p += 6;
        continue;
      }
      // No call sign starts here, so the first removal passes this Q on,
      // and a Q never starts a name.
    } else {
      if (end - p >= 5 && StartsWithUpper(p, kName)) {
        p += 5;
        continue;
      }
      // The name is matched on the text left by the call-sign removal,
      // which differs from the raw text only after a Q. With a Q among the
      // next four characters, the general form decides.
      if (!NoCallSignWithin(p + 1, end, 4)) {
        out.size = n;
        return CleanGeneral(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end), out);
      }
    }
    out.text[n++] = static_cast<char>(kBytes.upper[c]);
    if (n > kFrameLength) return kTooLong;
    ++p;
  }
  out.size = n;
  return n;
}

// Fills slot n from a cleaned 15-character frame.
void FillSlot(FrameRecord& frame, std::string_view f) {
  std::memcpy(frame.Fields.data(), f.data(), kFrameLength);
  frame.Filled = true;
  frame.Received.reset();  // whoever knows when it arrived says so afterwards
  frame.Heard.reset();
  // Channel 1 is always assigned; channels 2..6 only when their sample is
  // positive, so a zero field keeps the slot's earlier value.
  for (int k = 1; k <= 6; ++k) {
    if (const auto value = AnalogValue(k, AnalogField(f, k))) frame.Value(k) = *value;
  }
  // Channels 7..18: four status bits from each of positions 13, 14 and 15,
  // highest bit first.
  for (int digit = 0; digit < 3; ++digit) {
    const int d = StatusDigit(f, digit);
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
  FrameText frame;
  const bool isFrame = CleanFrame(line, frame) == kFrameLength;
  StoreCleanedLine(store, isFrame ? std::string_view(frame.text, kFrameLength) : std::string_view());
}

bool CleanToFrame(std::string_view line, std::array<char, kFrameLength>& frame) {
  FrameText text;
  if (CleanFrame(line, text) != kFrameLength) return false;
  std::memcpy(frame.data(), text.text, kFrameLength);
  return true;
}

// HexToInt of a field of two characters, from a table: every frame of a
// stream reads nine fields. A prefix ("0X", "&H") leaves no digit and so
// reads 0, as does a first character that is no digit; a second character
// that is no digit leaves the first alone.
namespace {
struct DigitTable {
  signed char digit[256];
};
constexpr DigitTable MakeDigitTable() {
  DigitTable t{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    t.digit[b] = static_cast<signed char>((c >= '0' && c <= '9') ? c - '0'
                                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                                   : -1);
  }
  return t;
}
constexpr DigitTable kDigits = MakeDigitTable();
}  // namespace

int AnalogField(std::string_view frame, int k) {
  const auto* f = reinterpret_cast<const unsigned char*>(frame.data()) + 2 * (k - 1);
  const int high = kDigits.digit[f[0]];
  if (high < 0) return 0;
  const int low = kDigits.digit[f[1]];
  return low < 0 ? high : high * 16 + low;
}

int StatusDigit(std::string_view frame, int digit) {
  const int d = kDigits.digit[static_cast<unsigned char>(frame[12 + static_cast<std::size_t>(digit)])];
  return d < 0 ? 0 : d;
}

std::optional<double> AnalogValue(int k, int h) {
  const std::int16_t x = static_cast<std::int16_t>(16 * h);
  if (k == 1) return static_cast<double>(x) / 1000;
  if (x > 0) return Calibrate(k, static_cast<double>(x));
  return std::nullopt;
}

void StoreCleanedLine(TelemetryStore& store, std::string_view frame) {
  if (frame.size() != kFrameLength) {
    store.CurrentLine.clear();
    return;
  }
  store.CurrentLine.assign(frame);  // no allocation: the text fits in place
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
