// capture_cutter.h - Cuts a CW decoder's receive-text capture into beacons.
//
// A decoder writes what it hears a few characters at a time, often for
// minutes without a line break, so several beacons follow each other on one
// line. A line may begin with a reception stamp in UTC,
//   "RX (2026-12-13 10:15Z): "  or  "RX 1000 : CW (2026-12-13 10:15Z): ",
// and sessions are marked by lines such as
//   "--- Logging started at Sun Dec 13 10:14:02 2026 UTC ---".
// A beacon begins at a line's start, where the call sign "QZ9QXV" begins
// (either case), or at the name "TIRVO" starting a word when the call sign
// before it was garbled. Its words are taken until they hold 15 characters:
// exactly 15 hexadecimal digits at a word's end make a frame; anything else
// (too few before the next beacon or the line's end, a word past the 15th
// character, a character that is no hexadecimal digit) makes a garbled
// beacon. Words after a beacon's 15th character are noise until the next
// beacon begins. Stamps and session lines are taken out; text after a
// transmit stamp ("TX (...): ") is the station's own and is skipped. Memory
// is bounded whatever the input.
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
  bool garbled = false;    // it looks like a beacon (a call sign or the name) but its characters
                           // are not a 15-hex-digit frame: never a frame, counted
  std::optional<ReceptionTime> stamp;  // its line's stamp, with its place in the line, when the
                                       // stamp dates it (see kStampReach)
  std::optional<std::int64_t> arrival;  // the arrival time given with the piece that held its
                                        // last character; none for text that was already there
  long long line = 0;        // the input line (1-based) on which it ended
};

// When a beacon was received, as far as it is known: the minute of a stamp
// that dates it, else the second its text arrived while followed, else none.
// The stamp comes first so that a beacon has the same time whether it was
// followed as it came or read again later (after a restart, or by a decode
// of the finished file): the same frame is never shared twice under two
// times. Only an arrival far from the stamp (kStaleStamp: the decoder sat
// silent after writing it) shows the stamp wrong, and then the arrival wins.
std::optional<ReceptionTime> BeaconTime(const CapturedBeacon& beacon);

// A stamp dates the beacons that end within this many characters after it.
// A beacon's 38 characters take about 26 s at 20 words per minute, so these
// are under a minute at that speed or faster; a pause in which the decoder
// writes nothing makes any estimate short, hence no more. Later beacons on
// the stamped line have no time from it.
inline constexpr long long kStampReach = 80;
// Seconds between a stamp's minute and a beacon's arrival beyond which the
// stamp no longer dates it: a minute for the stamp's own resolution, about
// a minute of keying, and some slack.
inline constexpr std::int64_t kStaleStamp = 150;

// How long a followed capture must be quiet before a beacon that holds its
// 15 characters is taken as ended (EndComplete): longer than a decoder takes
// to write the blank after a beacon's last character at any usual speed,
// short enough for the beacon to show within two seconds.
inline constexpr int kQuietMs = 1200;

class CaptureCutter {
 public:
  using OnBeacon = std::function<void(const CapturedBeacon&)>;

  // Cuts the next piece of the capture. `arrival` is when the piece was
  // read (seconds since 1970, UTC) when it arrived while followed, passed on
  // with the beacons it completes; none for text that was already there.
  void Feed(std::string_view piece, std::optional<std::int64_t> arrival, const OnBeacon& onBeacon);

  // The end of the capture: the beacon in progress ends.
  void Finish(const OnBeacon& onBeacon);

  // The capture has been quiet for a while (kQuietMs): a beacon that holds
  // its 15 characters ends now, rather than at the blank or line break
  // after them that a decoder gone quiet may never write. A beacon still
  // short of its characters waits on. Should the decoder go on with more
  // of the same word after all, that word is noise here, while a decode of
  // the finished file would call the beacon garbled. Returns whether a
  // beacon ended.
  bool EndComplete(const OnBeacon& onBeacon);

  // Forgets everything, for a capture that starts again from its beginning.
  void Reset() { *this = CaptureCutter(); }

 private:
  enum class State { kLineStart, kText, kSkipLine };

  void LineEnd(const OnBeacon& onBeacon);
  void HeadChar(char c, const OnBeacon& onBeacon);
  void ReleaseHead(const OnBeacon& onBeacon);
  void TextChar(char c, const OnBeacon& onBeacon);
  void WordChar(char c, const OnBeacon& onBeacon);
  void BodyChar(char c);
  void WordEnd(const OnBeacon& onBeacon);
  void FlushHeld(const OnBeacon& onBeacon);
  void StartBeacon(std::string_view marker, const OnBeacon& onBeacon);
  void KeepText(char c);
  void EndBeacon(const OnBeacon& onBeacon);

  State state_ = State::kLineStart;
  std::string head_;  // the start of a line that may still be a stamp or a session line
  std::string hold_;  // characters that may still begin a call sign
  std::string name_;  // characters at a word's start that may still be the name
  bool afterCr_ = false;
  long long line_ = 1;
  std::optional<std::int64_t> stamp_;  // the current line's stamp, in seconds
  long long sinceStamp_ = 0;           // characters since the stamp
  int place_ = 0;                      // beacons so far under that stamp
  std::optional<std::int64_t> arrival_;  // arrival of the piece being cut

  // The beacon in progress: after a call sign or the name, or at a line's
  // start, words are taken until they hold 15 characters; what follows until
  // the next beacon is noise.
  bool noise_ = false;     // the beacon has ended; words are noise
  bool marked_ = false;    // it began with the call sign or the name
  bool named_ = false;     // it holds the name
  std::size_t body_ = 0;   // characters of its words
  std::size_t word_ = 0;   // characters of the word in progress
  bool allHex_ = true;
  char frame_[kFrameLength]{};
  std::string text_;
  bool textCut_ = false;
  bool hasContent_ = false;  // the beacon holds a character other than a blank
  std::optional<std::int64_t> lastArrival_;
  long long lastSinceStamp_ = 0;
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
