// frame_rows.h - Every frame of a stream as a CSV row or a JSON Lines object.
//
// A stream has no slots: each frame stands alone, numbered from 1 without
// limit, and a field that reads 00 in channels 2 to 6 is no reading (an
// empty cell, or null). Every cell a field can give is made once, up front,
// by the same calibration as the window's, so a row is a few copies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reception_time.h"
#include "telemetry.h"

namespace tirvo {

enum class RowFormat { kCsv, kJsonLines };

// What a frame heard in audio adds to its row; a frame from text has none of
// it and is certain.
struct HeardDetails {
  double offsetSeconds = 0;  // the beacon's start from the start of the recording
  double snrDb = 0;
  double wpm = 0;
  double toneHz = 0;
  double confidence = 0;  // 0..1
  bool certain = false;
  // Heard by several stations at once and combined (a writer made withStations).
  int stations = 1;                 // how many heard it
  double bestSingleConfidence = 0;  // the highest confidence any one of them had
  // One station's own hearing of a combined beacon: its recording as named
  // (a writer made withRecording); empty for the combined row.
  std::string_view recording{};
};

class FrameRowWriter {
 public:
  // withStations: every row also says how many stations heard the frame and
  // the best any one of them did ("Stations", "Best single"; "stations",
  // "best_single_confidence"), for frames combined from several recordings.
  // withRecording: every row also names the recording it was heard in
  // ("Recording", "recording"), empty (null) for a row combined from several.
  explicit FrameRowWriter(RowFormat format, bool withStations = false, bool withRecording = false);

  // What comes before the first row: for CSV the header row ("Frame", the
  // eighteen channel titles, "UTC", "Line", "Raw", "Offset [s]", "SNR [dB]",
  // "WPM", "Tone [Hz]", "Confidence", "Certain", and with stations
  // "Stations", "Best single", with the recording "Recording"), for JSON
  // Lines nothing.
  const std::string& Header() const { return header_; }

  // Appends the row of frame `number`, cleaned to `frame` (15 characters),
  // received at `utc` (null when unknown), ended on input line `line` (0:
  // no line, as for audio), heard in audio with `heard` (null for text).
  void AppendRow(std::string& out, long long number, std::string_view frame, const ReceptionTime* utc, long long line,
                 const HeardDetails* heard = nullptr) const;

 private:
  // A cell's text in a slot of fixed size, so that a row is built from
  // copies of a size known in advance, the short text's length counted apart.
  template <std::size_t N>
  struct Cell {
    char text[N];
    std::uint8_t size = 0;
  };
  static constexpr std::size_t kAnalogSlot = 64;
  static constexpr std::size_t kStatusSlot = 192;
  static constexpr std::size_t kMaxRow = 1536;

  template <std::size_t N>
  static Cell<N> MakeCell(const std::string& text);

  RowFormat format_;
  bool withStations_ = false;
  bool withRecording_ = false;
  std::string header_;
  // Cell texts: per analog channel for each field reading 0..255, per status
  // digit for each value 0..15 (its four channels), each with its leading
  // comma. In JSON Lines a cell is its members.
  std::array<std::array<Cell<kAnalogSlot>, 256>, 6> analog_;
  std::array<std::array<Cell<kStatusSlot>, 16>, 3> status_;
};

}  // namespace tirvo
