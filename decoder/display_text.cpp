// display_text.cpp - Value formatting, status words, counter and chart title.
#include "display_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tirvo {
namespace {

struct WordPair {
  const char* whenOne;
  const char* otherwise;
};

// Status words of channels 7..18. The sense differs from channel to channel:
// for the Operation State "NORMAL" means 0, for the kill switches "ON" means 0.
constexpr std::array<WordPair, kChannelCount - kFirstStatusChannel + 1> kStateWords{{
    {"NORMAL", "ABNORMAL"},    // 7 Clock State
    {"NORMAL", "ABNORMAL"},    // 8 FLASH Main
    {"NORMAL", "ABNORMAL"},    // 9 FLASH Share
    {"NORMAL", "ABNORMAL"},    // 10 FLASH - 300
    {"NORMAL", "ABNORMAL"},    // 11 SW Share
    {"NORMAL", "ABNORMAL"},    // 12 SW - 300
    {"NO CHANGE", "CHANGE"},   // 13 Debris
    {"RESERVE", "UNRESERVED"}, // 14 Reserve Command
    {"ON", "OFF"},             // 15 Heater
    {"MISSION", "NORMAL"},     // 16 Operation State
    {"OFF", "ON"},             // 17 Kill SW-Main
    {"OFF", "ON"},             // 18 Kill SW-COM
}};

constexpr int kSignificantDigits = 15;

// Adds one to a string of decimal digits, growing it on a carry out.
void Increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::string FormatFixed2(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";

  // The decimal form: fifteen significant digits d0.d1...d14 times 10^exponent.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*e", kSignificantDigits - 1, std::fabs(value));
  std::string digits(1, buf[0]);
  digits.append(buf + 2, kSignificantDigits - 1);
  const int exponent = std::atoi(std::strchr(buf, 'e') + 1);

  // Keep the digits down to hundredths, then look at the first digit dropped.
  const int kept = exponent + 1 + 2;
  std::string hundredths;
  int dropped = 0;
  if (kept <= 0) {
    hundredths = "0";
    dropped = kept == 0 ? digits[0] - '0' : 0;
  } else {
    for (int i = 0; i < kept; ++i) hundredths.push_back(i < kSignificantDigits ? digits[static_cast<std::size_t>(i)] : '0');
    dropped = kept < kSignificantDigits ? digits[static_cast<std::size_t>(kept)] - '0' : 0;
  }
  if (dropped >= 5) Increment(hundredths);

  const auto first = hundredths.find_first_not_of('0');
  hundredths.erase(0, first == std::string::npos ? hundredths.size() : first);
  const bool zero = hundredths.empty();
  if (hundredths.size() < 3) hundredths.insert(0, 3 - hundredths.size(), '0');
  hundredths.insert(hundredths.size() - 2, 1, '.');
  if (value < 0 && !zero) hundredths.insert(0, 1, '-');
  return hundredths;
}

std::string StateWord(int k, double value) {
  if (k < kFirstStatusChannel || k > kChannelCount) return {};
  const WordPair& words = kStateWords[static_cast<std::size_t>(k - kFirstStatusChannel)];
  return value == 1 ? words.whenOne : words.otherwise;
}

std::string ValueWithUnit(const ChannelDef& channel, int k, double value) {
  if (!IsAnalogChannel(k)) return StateWord(k, value);
  return channel.Unit.empty() ? FormatFixed2(value) : FormatFixed2(value) + " " + channel.Unit;
}

std::string CounterText(int position, int frameCount) {
  std::string text = "#";
  text += std::to_string(position);
  text += " / ";
  text += std::to_string(frameCount);
  return text;
}

std::string ChartTitle(const ChannelDef& channel) {
  std::string title = channel.Label;
  title.erase(title.find_last_not_of(' ') + 1);
  if (!channel.Unit.empty()) title += " [" + channel.Unit + "]";
  return title;
}

std::string ValueExplanation(const FrameRecord& frame, const ChannelDef& channel, int k) {
  if (!frame.Filled) return "No frame has filled this slot yet.";
  // Field characters as written, with any byte outside printable ASCII as \xNN.
  auto quoted = [&frame](std::size_t from, std::size_t count) {
    std::string text = "\"";
    for (std::size_t i = from; i < from + count; ++i) {
      const auto c = static_cast<unsigned char>(frame.Fields[i]);
      if (c >= 0x20 && c < 0x7f) {
        text.push_back(static_cast<char>(c));
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        text += hex;
      }
    }
    return text + "\"";
  };
  const double value = frame.Value(k);
  if (IsAnalogChannel(k)) {
    const std::size_t at = static_cast<std::size_t>(2 * (k - 1));
    const int h = HexToInt(std::string_view(frame.Fields.data() + at, 2));
    const std::string shown = ValueWithUnit(channel, k, value);
    char head[96];
    std::snprintf(head, sizeof head, "Field %s = 0x%02X = %d, x = 16 \u00d7 %d = %d", quoted(at, 2).c_str(), h, h, h, 16 * h);
    if (k > 1 && h == 0) return std::string(head) + ": no reading, so the value " + shown + " is kept from an earlier frame";
    return std::string(head) + " \u2192 " + shown;
  }
  const int index = k - kFirstStatusChannel;
  const std::size_t at = 12 + static_cast<std::size_t>(index / 4);
  const int bit = 8 >> (index % 4);
  const int d = HexToInt(std::string_view(frame.Fields.data() + at, 1));
  char text[128];
  std::snprintf(text, sizeof text, "Digit %s at position %zu = 0x%X, bit %d is %d \u2192 %s", quoted(at, 1).c_str(), at + 1,
                d, bit, (d & bit) != 0 ? 1 : 0, StateWord(k, value).c_str());
  return text;
}

}  // namespace tirvo
