// capture_cutter.h - Cuts a CW decoder's receive-text capture into beacons.
//
// A decoder writes what it hears a few characters at a time, often for
// minutes without a line break, so several beacons follow each other on one
// line. A line may begin with a reception stamp in UTC,
//   "RX (2026-12-13 10:15Z): "  or  "RX 1000 : CW (2026-12-13 10:15Z): ",
// and sessions are marked by lines such as
//   "--- Logging started at Sun Dec 13 10:14:02 2026 UTC ---".
// A beacon ends at a line break, where the next call sign "QZ9QXV" begins
// (either case), or where a line with a stamp begins. Stamps and session
// lines are taken out; text after a transmit stamp ("TX (...): ") is the
// station's own and is skipped. Memory is bounded whatever the input.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "decoder/line_cleaner.h"
#include "decoder/reception_time.h"

namespace tirvo {

// Received text of a beacon kept for the record; the frame itself never needs more.
inline constexpr std::size_t kKeptBeaconText = 256;

// One beacon cut from a capture.
struct CapturedBeacon {
  std::string_view frame;  // the cleaned 15-character frame, or empty when the beacon is no frame
  std::string_view text;   // the received text as it came, stamps and the blanks around it taken out,
                           // at most kKeptBeaconText bytes
  bool textCut = false;    // the beacon was longer than the text kept
  std::optional<ReceptionTime> stamp;  // its line's stamp, with its place in the line
  std::int64_t arrival = 0;  // the arrival time given with the piece that held its last character
  long long line = 0;        // the input line (1-based) on which it ended
};

class CaptureCutter {
 public:
  using OnBeacon = std::function<void(const CapturedBeacon&)>;

  // Cuts the next piece of the capture. `arrival` is when the piece was
  // read (seconds since 1970, UTC), passed on with the beacons it completes.
  void Feed(std::string_view piece, std::int64_t arrival, const OnBeacon& onBeacon);

  // The end of the capture: the beacon in progress ends.
  void Finish(const OnBeacon& onBeacon);

  // Whether the beacon in progress already cleans to exactly a frame, so
  // that a quiet end may close it.
  bool PendingIsFrame() const;
  // Closes the beacon in progress now, as a line break would.
  void EndPending(const OnBeacon& onBeacon);

  // Forgets everything, for a capture that starts again from its beginning.
  void Reset() { *this = CaptureCutter(); }

 private:
  enum class State { kLineStart, kText, kSkipLine };

  void LineEnd(const OnBeacon& onBeacon);
  void HeadChar(char c, const OnBeacon& onBeacon);
  void ReleaseHead(const OnBeacon& onBeacon);
  void TextChar(char c, const OnBeacon& onBeacon);
  void AddToBeacon(char c);
  void FlushHold();
  void EndBeacon(const OnBeacon& onBeacon);

  State state_ = State::kLineStart;
  std::string head_;  // the start of a line that may still be a stamp or a session line
  std::string hold_;  // characters that may still begin a call sign
  bool afterCr_ = false;
  long long line_ = 1;
  std::optional<std::int64_t> stamp_;  // the current line's stamp, in seconds
  int place_ = 0;                      // beacons so far under that stamp
  std::int64_t arrival_ = 0;           // arrival of the piece being cut

  LineCleaner cleaner_;
  std::string text_;
  bool textCut_ = false;
  bool hasContent_ = false;  // the beacon holds a character other than a blank
  std::int64_t lastArrival_ = 0;
};

// Reads a stamp such as "RX (2026-12-13 10:15Z): " or "RX 1000 : CW (2026-12-13 10:15Z): ":
// the whole of `text` must be the stamp. Gives the minute in seconds since
// 1970 and whether it marks received ("RX") text.
struct Stamp {
  std::int64_t unixSeconds;
  bool received;
};
std::optional<Stamp> ParseStamp(std::string_view text);

}  // namespace tirvo
