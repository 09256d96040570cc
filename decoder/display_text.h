// display_text.h - The texts the window shows for values, status bits, the counter and the chart.
//
// Kept beside the decoder as plain functions so that the exact wording and
// rounding can be tested without a window.
#pragma once

#include <string>

#include "telemetry.h"

namespace tirvo {

// The value with exactly two decimals and at least one digit before the point,
// "." as the separator. Rounds half away from zero on the value's decimal form
// (fifteen significant digits), so 2.675 shows as 2.68 although the nearest
// double lies just below it. A value that rounds to zero shows as "0.00".
std::string FormatFixed2(double value);

// The word a status channel k (7..18) shows for a value: the first word for 1,
// the second for anything else. Empty for an analog channel.
std::string StateWord(int k, double value);

// A value as the operator reads it: "4.12 V" for an analog channel (the
// number alone when it has no unit), the status word for a status channel.
std::string ValueWithUnit(const ChannelDef& channel, int k, double value);

// Navigator counter: "#3 / 25".
std::string CounterText(int position, int frameCount);

// Chart title: the channel's name without trailing blanks, then " [unit]"
// when it has a unit, as in "Battery Current [mA]".
std::string ChartTitle(const ChannelDef& channel);

// How the value of channel k in `frame` came about, for the value box's
// tooltip: the raw field in hexadecimal, the sample x and the value with its
// unit; for a status channel the digit and its bit. Says so when a zero field
// left an earlier frame's value in place, or when no frame filled the slot.
std::string ValueExplanation(const FrameRecord& frame, const ChannelDef& channel, int k);

}  // namespace tirvo
