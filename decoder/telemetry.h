// telemetry.h - Channel table, frame store and the TIRVO-2 beacon frame decoder.
//
// Plain C++ with no toolkit dependency, so the decoder can be tested, fuzzed and
// benchmarked on its own. Text is 8-bit: one byte is one character, exactly as
// in the receiving stations' log files.
//
// All indices are 1-based, as operators count them: channel k is 1..18 and
// frame n is 1..100. The accessors check the index, so no code can reach a
// slot outside the store.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "reception_time.h"

namespace tirvo {

inline constexpr int kChannelCount = 18;
inline constexpr int kFirstStatusChannel = 7;  // 1..6 analog, 7..18 status bits
inline constexpr int kFrameCapacity = 100;
inline constexpr std::size_t kFrameLength = 15;  // characters of a cleaned frame

// One telemetry channel: its name and its unit (empty for status channels).
struct ChannelDef {
  std::string Label;
  std::string Unit;
};

inline bool IsAnalogChannel(int k) { return k >= 1 && k < kFirstStatusChannel; }

// A fixed array addressed by a 1-based index; an index outside 1..N throws
// std::out_of_range instead of touching memory that is not a slot.
template <class T, int N>
class OneBased {
 public:
  T& operator()(int i) { return items_.at(Slot(i)); }
  const T& operator()(int i) const { return items_.at(Slot(i)); }
  static constexpr int size() { return N; }

 private:
  static std::size_t Slot(int i) {
    if (i < 1 || i > N) throw std::out_of_range("index outside 1.." + std::to_string(N));
    return static_cast<std::size_t>(i - 1);
  }
  std::array<T, N> items_{};
};

// The engineering values of one decoded frame: Value(k) for channel k.
// Fields keeps the cleaned frame the slot was last filled from, so that the
// window can explain each value; Filled says whether that ever happened.
// Received is when the frame arrived, where that is known (a followed
// capture); every fill of the slot sets it anew.
// What the audio decoder measured of a frame it heard in a recording or the
// sound input.
struct HeardMeasures {
  double OffsetSeconds = 0;  // the beacon's start in the audio
  double SnrDb = 0;          // key-down tone power over the noise power in 2500 Hz
  double Wpm = 0;
  double ToneHz = 0;
  double Confidence = 0;     // how likely the frame is exact, 0..1
  bool Certain = false;      // above the confidence bar; an uncertain frame is never shared
  int Stations = 1;          // how many stations' recordings it was combined from
  double BestSingle = 0;     // with several: the highest confidence any one of them had
};

struct FrameRecord {
  OneBased<double, kChannelCount> Value;
  std::array<char, kFrameLength> Fields{};
  bool Filled = false;
  std::optional<ReceptionTime> Received;
  std::optional<HeardMeasures> Heard;  // only for frames heard in audio; set anew with every fill
};

// Every store of the program. The program makes one and hands it to whoever
// needs it; each test makes its own. Slots are never cleared: a pass
// overwrites only what it assigns, so slots above FrameCount and values that a
// pass leaves unassigned keep what an earlier pass put there.
struct TelemetryStore {
  OneBased<ChannelDef, kChannelCount> Channels;
  OneBased<FrameRecord, kFrameCapacity> Frames;
  // Frames accepted by the latest pass (at most kFrameCapacity).
  std::int16_t FrameCount = 0;
  // Frame lines the latest pass met, including those the full store had to
  // leave out; equals FrameCount unless more than kFrameCapacity arrived.
  long long FrameLinesSeen = 0;
  std::string CurrentLine;   // cleaned frame of the line last decoded; empty when it was no frame
  std::string LogFileName;   // path chosen in the Open dialog
  std::string InfoFilePath;  // header file written beside that log
};

// Fills the channel table with the names and units of the eighteen channels.
// Touches neither Frames nor FrameCount.
void InitChannels(TelemetryStore& store);

// Starts a decode pass: FrameCount and FrameLinesSeen go back to 0.
void BeginPass(TelemetryStore& store);

// Decodes one beacon line (without its line ending). Upper-cases it (ASCII
// only), removes every "QZ9QXV", then every "TIRVO", then every blank, each as
// one left-to-right pass; a result of exactly 15 characters is a frame and
// fills the next slot. A frame line that finds the store full is counted in
// FrameLinesSeen and changes no slot.
void DecodeBeaconLine(TelemetryStore& store, std::string_view line);

// The second half of DecodeBeaconLine, for a line cleaned elsewhere (in
// pieces, by LineCleaner): a `frame` of exactly 15 characters fills the next
// slot as a frame line; any other text is a line that is no frame.
void StoreCleanedLine(TelemetryStore& store, std::string_view frame);

// The cleaning of DecodeBeaconLine alone: true, with the frame in `frame`,
// when `line` cleans to exactly 15 characters.
bool CleanToFrame(std::string_view line, std::array<char, kFrameLength>& frame);

// The reading (0..255) of analog channel k's field (1..6) in a cleaned frame,
// and of status digit 0..2 (0..15), as HexToInt gives them.
int AnalogField(std::string_view frame, int k);
int StatusDigit(std::string_view frame, int digit);

// The calibrated value of analog channel k for a field reading h (0..255):
// channel 1 always has one (h / 1000 of its sample x = 16 h); channels 2..6
// have none for h = 0, which is no reading.
std::optional<double> AnalogValue(int k, int h);

// Reads a hexadecimal field: an optional "0X" or "&H" prefix (either case),
// then hexadecimal digits up to the first other character. Never fails: no
// digit, or a number that does not fit 16 bits, gives 0.
std::int16_t HexToInt(std::string_view text);

}  // namespace tirvo
