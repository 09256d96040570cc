// capture_cutter.cpp - Stamps, session lines and call signs as beacon boundaries.
#include "capture_cutter.h"

#include <algorithm>

namespace tirvo {
namespace {

constexpr std::string_view kSessionLine = "--- Logging";
constexpr std::size_t kMaxStampLength = 64;
// "(2026-12-13 10:15Z): " is the stamp's fixed end.
constexpr std::size_t kStampTail = 21;

constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsCallSignStart(std::string_view held) {
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (Upper(held[i]) != kCallSign[i]) return false;
  }
  return true;
}

bool StartsLikeStamp(std::string_view head) {
  constexpr std::string_view rx = "RX ", tx = "TX ";
  const std::size_t n = std::min(head.size(), rx.size());
  return head.substr(0, n) == rx.substr(0, n) || head.substr(0, n) == tx.substr(0, n);
}

int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<Stamp> ParseStamp(std::string_view text) {
  if (text.size() < 3 + kStampTail || text.size() > kMaxStampLength) return std::nullopt;
  const bool received = text.substr(0, 3) == "RX ";
  if (!received && text.substr(0, 3) != "TX ") return std::nullopt;
  const std::size_t open = text.size() - kStampTail;
  const std::string_view tail = text.substr(open);
  // "(YYYY-MM-DD HH:MMZ): "
  if (tail[0] != '(' || tail[5] != '-' || tail[8] != '-' || tail[11] != ' ' || tail[14] != ':' ||
      tail.substr(17) != "Z): ") {
    return std::nullopt;
  }
  // Between "RX " and "(": nothing, or the audio frequency and mode ("1000 : CW ").
  const std::string_view middle = text.substr(3, open - 3);
  if (!middle.empty() && (middle.back() != ' ' || middle.find_first_of("()\t") != std::string_view::npos)) {
    return std::nullopt;
  }
  const int year = Digits(tail, 1, 4), month = Digits(tail, 6, 2), day = Digits(tail, 9, 2);
  const int hour = Digits(tail, 12, 2), minute = Digits(tail, 15, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0) return std::nullopt;
  const auto seconds = UnixSecondsOf(year, month, day, hour, minute, 0);
  if (!seconds) return std::nullopt;
  return Stamp{*seconds, received};
}

std::optional<ReceptionTime> BeaconTime(const CapturedBeacon& beacon) {
  if (beacon.stamp && !(beacon.arrival && *beacon.arrival - beacon.stamp->unixSeconds > kStaleStamp)) return beacon.stamp;
  if (beacon.arrival) return ReceptionTime{*beacon.arrival, false, 0};
  return std::nullopt;
}

void CaptureCutter::Feed(std::string_view piece, std::optional<std::int64_t> arrival, const OnBeacon& onBeacon) {
  arrival_ = arrival;
  for (const char c : piece) {
    if (c == '\n' && afterCr_) {  // the LF of a CR LF
      afterCr_ = false;
      continue;
    }
    afterCr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      LineEnd(onBeacon);
      continue;
    }
    switch (state_) {
      case State::kLineStart:
        HeadChar(c, onBeacon);
        break;
      case State::kText:
        ++sinceStamp_;
        TextChar(c, onBeacon);
        break;
      case State::kSkipLine:
        break;
    }
  }
}

void CaptureCutter::Finish(const OnBeacon& onBeacon) {
  if (state_ == State::kLineStart) ReleaseHead(onBeacon);
  FlushHeld(onBeacon);
  WordEnd(onBeacon);
  if (!noise_) EndBeacon(onBeacon);
  // The next line starts a beacon of its own.
  noise_ = false;
  state_ = State::kLineStart;
}

bool CaptureCutter::EndComplete(const OnBeacon& onBeacon) {
  // Characters held as a possible call sign or name belong to no finished word.
  if (state_ != State::kText || noise_ || body_ < kFrameLength || word_ == 0 || !hold_.empty() || !name_.empty()) {
    return false;
  }
  WordEnd(onBeacon);
  return true;
}

void CaptureCutter::LineEnd(const OnBeacon& onBeacon) {
  Finish(onBeacon);
  head_.clear();
  stamp_.reset();  // a line without a stamp of its own has none
  sinceStamp_ = 0;
  place_ = 0;
  ++line_;
}

void CaptureCutter::HeadChar(char c, const OnBeacon& onBeacon) {
  head_ += c;
  if (head_.size() <= kSessionLine.size() && kSessionLine.substr(0, head_.size()) == head_) {
    if (head_.size() == kSessionLine.size()) {
      state_ = State::kSkipLine;  // a session line: nothing on it is received text
      head_.clear();
    }
    return;
  }
  if (StartsLikeStamp(head_)) {
    if (head_.size() >= 3 + kStampTail && head_.compare(head_.size() - 3, 3, "): ") == 0) {
      if (const auto stamp = ParseStamp(head_)) {
        stamp_ = stamp->unixSeconds;
        sinceStamp_ = 0;
        place_ = 0;
        state_ = stamp->received ? State::kText : State::kSkipLine;
        head_.clear();
        return;
      }
    }
    if (head_.size() < kMaxStampLength) return;
  }
  ReleaseHead(onBeacon);
}

// The line's start is no stamp: it is received text like the rest.
void CaptureCutter::ReleaseHead(const OnBeacon& onBeacon) {
  state_ = State::kText;
  const std::string head = std::move(head_);
  head_.clear();
  for (const char c : head) {
    ++sinceStamp_;
    TextChar(c, onBeacon);
  }
}

// Looks for the call sign anywhere, as a log's cleaning does.
void CaptureCutter::TextChar(char c, const OnBeacon& onBeacon) {
  hold_ += c;
  if (hold_.size() == sizeof kCallSign - 1 && IsCallSignStart(hold_)) {
    const std::string callSign = std::move(hold_);
    hold_.clear();
    StartBeacon(callSign, onBeacon);
    return;
  }
  std::size_t keep = 0;
  while (keep < hold_.size() && !IsCallSignStart(std::string_view(hold_).substr(keep))) WordChar(hold_[keep++], onBeacon);
  hold_.erase(0, keep);
}

// Looks for the name at a word's start.
void CaptureCutter::WordChar(char c, const OnBeacon& onBeacon) {
  if (c == ' ') {
    for (const char held : name_) BodyChar(held);
    name_.clear();
    WordEnd(onBeacon);
    KeepText(c);
    return;
  }
  if (word_ == 0 && name_.size() < sizeof kName - 1 && Upper(c) == kName[name_.size()]) {
    name_ += c;
    if (name_.size() == sizeof kName - 1) {
      const std::string name = std::move(name_);
      name_.clear();
      // After a call sign, or at a line's start, the name belongs to the
      // beacon; after anything else it begins one whose call sign was garbled.
      if (!noise_ && body_ == 0 && !named_) {
        for (const char n : name) KeepText(n);
        marked_ = named_ = hasContent_ = true;
        lastArrival_ = arrival_;
        lastSinceStamp_ = sinceStamp_;
      } else {
        StartBeacon(name, onBeacon);
        named_ = true;
      }
    }
    return;
  }
  for (const char held : name_) BodyChar(held);
  name_.clear();
  BodyChar(c);
}

void CaptureCutter::BodyChar(char c) {
  ++word_;
  if (noise_) return;
  if (body_ < kFrameLength) frame_[body_] = Upper(c);
  ++body_;
  allHex_ = allHex_ && ((c >= '0' && c <= '9') || (Upper(c) >= 'A' && Upper(c) <= 'F'));
  KeepText(c);
  hasContent_ = true;
  lastArrival_ = arrival_;
  lastSinceStamp_ = sinceStamp_;
}

// A word has ended: once the beacon's words hold 15 characters, it ends too.
void CaptureCutter::WordEnd(const OnBeacon& onBeacon) {
  if (word_ == 0) return;
  word_ = 0;
  if (!noise_ && body_ >= kFrameLength) {
    EndBeacon(onBeacon);
    noise_ = true;
  }
}

// What was held back as a possible call sign or name is ordinary text.
void CaptureCutter::FlushHeld(const OnBeacon& onBeacon) {
  const std::string held = std::move(hold_);
  hold_.clear();
  for (const char c : held) WordChar(c, onBeacon);
  for (const char c : name_) BodyChar(c);
  name_.clear();
}

void CaptureCutter::StartBeacon(std::string_view marker, const OnBeacon& onBeacon) {
  for (const char c : name_) BodyChar(c);
  name_.clear();
  WordEnd(onBeacon);
  if (!noise_) EndBeacon(onBeacon);
  noise_ = false;
  marked_ = hasContent_ = true;
  for (const char c : marker) KeepText(c);
  lastArrival_ = arrival_;
  lastSinceStamp_ = sinceStamp_;
}

void CaptureCutter::KeepText(char c) {
  if (noise_ || (c == ' ' && !hasContent_)) return;
  if (text_.size() < kKeptBeaconText) {
    text_ += c;
  } else {
    textCut_ = true;
  }
}

void CaptureCutter::EndBeacon(const OnBeacon& onBeacon) {
  if (hasContent_) {
    CapturedBeacon beacon;
    const bool frame = body_ == kFrameLength && allHex_;
    if (frame) beacon.frame = std::string_view(frame_, kFrameLength);
    beacon.garbled = !frame && marked_;
    // The blanks that separate beacons belong to neither.
    std::string_view text = text_;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    beacon.text = text;
    beacon.textCut = textCut_;
    ++place_;
    if (stamp_ && lastSinceStamp_ <= kStampReach) beacon.stamp = ReceptionTime{*stamp_, true, place_};
    beacon.arrival = lastArrival_;
    beacon.line = line_;
    onBeacon(beacon);
  }
  marked_ = named_ = false;
  body_ = 0;
  allHex_ = true;
  text_.clear();
  textCut_ = false;
  hasContent_ = false;
  lastArrival_.reset();
}

}  // namespace tirvo
