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

}  // namespace tirvo
