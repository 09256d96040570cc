// cw_text.cpp - Mixing down, envelope, adaptive levels, keying with hysteresis, dot length fitted to the runs, characters at the gaps.
#include "cw_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "morse.h"

namespace tirvo::audio {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kBlockSeconds = 0.005;  // the envelope's resolution
constexpr double kMinWpm = 5;
constexpr double kMaxWpm = 60;
constexpr double kDefaultWpm = 20;
constexpr double kReplaySeconds = 3;     // kept for a tone set later
constexpr double kRetuneHz = 60;         // a larger change of tone is another signal
// Marks must stand this many noise deviations above the floor to be read at all.
constexpr double kSquelch = 6;
// Below this many deviations a character is never certain.
constexpr double kCertainSnr = 10;
// Thresholds between the floor and the mark level: key down above the upper, up below the lower.
constexpr double kUpper = 0.55;
constexpr double kLower = 0.40;
constexpr double kTailToDeviation = 1.25;
constexpr std::size_t kMaxElements = 8;  // more is no character
constexpr std::size_t kRuns = 40;        // marks and gaps kept for the dot fit
constexpr int kMaxSmooth = 12;           // blocks
// Digital silence this long (an input of zeros: nothing connected, a sound
// server with nothing playing) makes the levels unknown again. Longer than a
// word gap down to about 5 WPM, so that clean keying with exact zeros
// between its words is read on.
constexpr double kSilentSeconds = 1.5;

double DotOf(double wpm) { return 1.2 / wpm; }

}  // namespace

struct CwTextDecoder::Impl {
  double fs;
  OnChar onChar;
  int blockLen;
  double blockSeconds;

  // Mixer and the envelope's triangular window, two blocks long, one block apart.
  std::optional<double> tone;
  std::complex<double> rot{1, 0}, step{1, 0};
  std::complex<double> rising{0, 0}, falling{0, 0};
  int inBlock = 0;
  std::int64_t pushed = 0;  // samples pushed
  std::int64_t mixed = 0;   // stream index of the next sample mixed

  // Samples kept while no tone is set, heard once one is.
  std::vector<float> replay;
  std::size_t replayHead = 0, replayCount = 0;

  // Smoothing of the envelope over about half a dot.
  std::array<double, kMaxSmooth> raw{};
  int rawPos = 0, rawFilled = 0;
  int smooth = 2;
  bool windowPrimed = false;

  // Levels: the noise's mean and deviation, and the mark level.
  static constexpr std::size_t kRecent = 300;
  std::array<double, kRecent> recent{}, scratch{};
  std::size_t recentHead = 0, recentCount = 0;
  int sinceLevels = 0;
  bool levelsKnown = false;
  int zeroBlocks = 0;  // blocks of digital silence in a row
  int silentBlocks = 1;
  double floor = 0, variance = 0, mark = 0;

  // Keying.
  bool on = false;
  double onStart = 0, onSum = 0;
  int onBlocks = 0;
  bool onBridged = false;
  struct Mark {
    double start, end, level;
    bool bridged;
  };
  std::optional<Mark> pending;  // ended, but a short dropout may still join it to the next
  double lastMarkEnd = -1;

  // The character being read.
  struct Element {
    double length, gapBefore, level;
    bool bridged;
  };
  std::vector<Element> elements;
  bool overflow = false;
  bool doubtful = false;  // a glitch or a dropout was seen in it
  bool spaceDue = false, lineDue = false;

  // Speed.
  double dot = DotOf(kDefaultWpm);
  std::optional<double> hintDot;
  struct Run {
    double length;
    bool isMark;
  };
  std::array<Run, kRuns> runs{};
  std::size_t runHead = 0, runCount = 0;

  Impl(double sampleRate, OnChar cb) : fs(sampleRate), onChar(std::move(cb)) {
    blockLen = std::max(1, static_cast<int>(std::lround(fs * kBlockSeconds)));
    blockSeconds = blockLen / fs;
    silentBlocks = static_cast<int>(std::lround(kSilentSeconds / blockSeconds));
    replay.resize(static_cast<std::size_t>(std::lround(fs * kReplaySeconds)));
    elements.reserve(kMaxElements);
  }

  // Marks and dropouts shorter than this are noise: a third of a dot, but
  // never more than a dot at the fastest speed, so that a speed taken too
  // slow cannot swallow the real dots and gaps that would correct it.
  double Glitch() const { return std::min(0.3 * dot, 0.6 * DotOf(kMaxWpm)); }
  double Sigma() const { return std::sqrt(std::max(variance, 1e-24)); }
  double Delta() const { return mark - floor; }
  bool Open() const { return Delta() > kSquelch * Sigma(); }

  void Retune(double hz) {
    tone = hz;
    step = std::polar(1.0, -kTwoPi * hz / fs);
  }

  // Everything that belongs to the signal heard so far is closed.
  void Reset(double now) {
    if (on) {
      on = false;
      EndMark(onStart, now, onBlocks ? onSum / onBlocks : 0);
    }
    if (pending) Finalise();
    if (!elements.empty()) {
      doubtful = true;
      EmitChar();
    }
    if (lineDue) Emit('\n', {}, true);
    spaceDue = lineDue = false;
    lastMarkEnd = -1;
    // The noise floor stays (it is much the same across the band); the new
    // signal's mark level is learnt again.
    mark = floor;
    rawFilled = 0;
    windowPrimed = false;
    rising = falling = {0, 0};
    inBlock = 0;
  }

  // A long digital silence: what was read is closed, and the levels are
  // forgotten until sound comes again (the speed is kept).
  void Forget(double now) {
    if (on) {
      on = false;
      EndMark(onStart, now, onBlocks ? onSum / onBlocks : 0);
    }
    if (pending) Finalise();
    if (!elements.empty()) EmitChar();
    if (lineDue) Emit('\n', {}, true);
    spaceDue = lineDue = false;
    lastMarkEnd = -1;
    levelsKnown = false;
    recentCount = 0;
    recentHead = 0;
    sinceLevels = 0;
    floor = variance = mark = 0;
    rawFilled = 0;
  }

  // --- Samples to envelope ---

  void Mix(const float* s, std::size_t n) {
    const double inv = 1.0 / blockLen;
    for (std::size_t i = 0; i < n; ++i) {
      // Samples that are no numbers count as silence.
      const double x = std::isfinite(s[i]) ? static_cast<double>(s[i]) : 0.0;
      const std::complex<double> v = x * rot;
      rot *= step;
      const double frac = (inBlock + 0.5) * inv;
      falling += v * (1.0 - frac);
      rising += v * frac;
      ++mixed;
      if (++inBlock == blockLen) {
        // The window over this block and the one before is complete.
        const double a = std::abs(falling) * inv;
        falling = rising;
        rising = {0, 0};
        inBlock = 0;
        rot /= std::abs(rot);
        if (windowPrimed) Block(a, static_cast<double>(mixed) / fs);
        windowPrimed = true;
      }
    }
  }

  void Push(const float* s, std::size_t n) {
    pushed += static_cast<std::int64_t>(n);
    // The last seconds are kept, for a tone set later.
    for (std::size_t i = 0; i < n; ++i) {
      replay[replayHead] = s[i];
      replayHead = (replayHead + 1) % replay.size();
    }
    replayCount = std::min(replayCount + n, replay.size());
    if (tone) {
      Mix(s, n);
    } else {
      mixed = pushed;
    }
  }

  void SetTone(std::optional<double> hz) {
    const double now = static_cast<double>(mixed) / fs;
    if (hz) hz = std::clamp(*hz, 50.0, fs / 2 - 50);
    if (tone && hz && std::fabs(*hz - *tone) <= kRetuneHz) {
      Retune(*hz);
      return;
    }
    if (tone) Reset(now);
    if (!hz) {
      // What the tone heard is not read again; what comes from now on will be.
      if (tone) replayCount = 0;
      tone.reset();
      return;
    }
    Retune(*hz);
    if (replayCount) {
      // The samples since the tone was last unknown or another signal's, as
      // far as they are kept, are read at the new tone, oldest first: the
      // beginning of a transmission found a little late is not lost, and
      // nothing is read twice at the same tone.
      mixed = pushed - static_cast<std::int64_t>(replayCount);
      const std::size_t first = (replayHead + replay.size() - replayCount) % replay.size();
      const std::size_t part = std::min(replayCount, replay.size() - first);
      const std::size_t count = replayCount;
      Mix(replay.data() + first, part);
      Mix(replay.data(), count - part);
    }
    replayCount = 0;
  }

  // --- Envelope to keying ---

  void Block(double a, double end) {
    // Digital silence is no noise to learn the levels from: the step from
    // zeros into noise would read as a mark. Levels are learnt from the
    // first sound on, and learnt again after a long stretch of silence.
    if (a == 0) {
      if (++zeroBlocks == silentBlocks && levelsKnown) Forget(end);
      if (!levelsKnown && recentCount == 0) return;
    } else {
      zeroBlocks = 0;
    }
    raw[static_cast<std::size_t>(rawPos)] = a;
    rawPos = (rawPos + 1) % kMaxSmooth;
    rawFilled = std::min(rawFilled + 1, kMaxSmooth);
    const int w = std::min(smooth, rawFilled);
    double sum = 0;
    for (int k = 1; k <= w; ++k) sum += raw[static_cast<std::size_t>((rawPos - k + kMaxSmooth) % kMaxSmooth)];
    const double s = sum / w;
    // The smoothed value stands for the middle of the triangular window and the mean.
    const double t = end - blockSeconds * (1 + 0.5 * (w - 1));

    // A robust measure of the noise from the low tail of the last 1.5 s (its
    // 5 % and 20 % points), where only the gaps between marks are: it
    // starts the levels, whatever the keying was doing when listening
    // began, and starts them again should the floor ever have taken marks in.
    recent[recentHead] = s;
    recentHead = (recentHead + 1) % kRecent;
    recentCount = std::min(recentCount + 1, kRecent);
    if (++sinceLevels >= static_cast<int>(kRecent / 3) && recentCount >= kRecent / 3) {
      sinceLevels = 0;
      std::copy_n(recent.begin(), recentCount, scratch.begin());
      const auto at = [&](double p) {
        auto nth = scratch.begin() + static_cast<std::ptrdiff_t>(p * static_cast<double>(recentCount - 1));
        std::nth_element(scratch.begin(), nth, scratch.begin() + static_cast<std::ptrdiff_t>(recentCount));
        return *nth;
      };
      const double q20 = at(0.20);
      const double q05 = at(0.05);
      const double tailSigma = std::max(kTailToDeviation * (q20 - q05) / 0.803, 1e-12);
      const double tailFloor = q20 + 0.842 * tailSigma;
      // Started again too when the deviation has shrunk to nothing, as after
      // an input that was silent (all zeros) until the receiver was connected.
      const bool collapsed = levelsKnown && Sigma() < 0.02 * tailSigma;
      if (collapsed) {
        // Noise has come after an input of zeros: the runs read against
        // those levels are no measure of the speed.
        runCount = 0;
        dot = hintDot ? *hintDot : DotOf(kDefaultWpm);
      }
      if (!levelsKnown || floor > tailFloor + 3 * tailSigma || collapsed) {
        floor = tailFloor;
        variance = tailSigma * tailSigma;
        if (!levelsKnown) mark = floor;
        levelsKnown = true;
      }
    }
    if (!levelsKnown) return;
    const double sigma = Sigma();
    if (!on) {
      // The floor is the mean of what is near it, falling quickly from a
      // level far too high; a steady carrier becomes the floor at last.
      if (s < floor - 3 * sigma) {
        floor += 0.05 * (s - floor);
      } else if (s < floor + 3 * sigma) {
        floor += 0.01 * (s - floor);
        // The spread is taken below the floor only: marks too weak to be
        // read yet never widen it, so the squelch still opens for them.
        if (s < floor) variance += 0.02 * ((s - floor) * (s - floor) - variance);
      } else {
        floor += 0.0005 * (s - floor);
      }
    }
    if (!on) {
      // The mark level sinks back to the floor between marks, so that a weaker
      // signal after a stronger one is read too.
      mark += 0.002 * (floor - mark);
    } else {
      mark += 0.02 * (s - mark);
    }
    if (s > mark) mark += 0.2 * (s - mark);
    mark = std::max(mark, floor);

    const double delta = Delta();
    const bool open = Open();
    if (!on) {
      if (open && s > floor + kUpper * delta) {
        if (pending && t - pending->end < Glitch()) {
          // A dropout shorter than any gap: the same mark goes on.
          onStart = pending->start;
          onSum = pending->level;
          onBlocks = 1;
          onBridged = true;
          pending.reset();
        } else {
          if (pending) Finalise();
          onStart = t;
          onSum = 0;
          onBlocks = 0;
          onBridged = false;
        }
        on = true;
      }
    } else {
      onSum += s;
      ++onBlocks;
      if (!open || s < floor + kLower * delta) {
        on = false;
        EndMark(onStart, t, onSum / std::max(1, onBlocks));
      }
    }
    if (on) return;
    if (pending && t - pending->end >= Glitch()) Finalise();
    if (pending || lastMarkEnd < 0) return;
    const double silence = t - lastMarkEnd;
    if (!elements.empty() && silence >= 2 * dot) EmitChar();
    if (spaceDue && silence >= 5 * dot) {
      Emit(' ', {}, true);
      spaceDue = false;
    }
    if (lineDue && silence >= std::max(1.0, 15 * dot)) {
      Emit('\n', {}, true);
      lineDue = spaceDue = false;
    }
  }

  void EndMark(double start, double end, double level) { pending = Mark{start, end, level, onBridged}; }

  // A mark is over for good: a glitch, a carrier, or an element of the character.
  void Finalise() {
    const Mark m = *pending;
    pending.reset();
    const double length = m.end - m.start;
    if (length < Glitch()) {
      if (!elements.empty()) doubtful = true;
      return;
    }
    if (length > std::max(1.5, 12 * dot)) {
      // A carrier or a tuning signal: no element; what was read before it is a character.
      if (!elements.empty()) {
        doubtful = true;
        EmitChar();
      }
      lastMarkEnd = m.end;
      return;
    }
    const double gap = lastMarkEnd >= 0 ? m.start - lastMarkEnd : 1e9;
    if (gap < 5 * dot) AddRun(gap, false);
    AddRun(length, true);
    Fit();
    const bool weak = m.level - floor < 0.5 * Delta();
    if (elements.size() < kMaxElements) {
      elements.push_back({length, gap, m.level, m.bridged || weak});
    } else {
      overflow = true;
    }
    lastMarkEnd = m.end;
  }

  // --- Speed ---

  void AddRun(double length, bool isMark) {
    runs[runHead] = {length, isMark};
    runHead = (runHead + 1) % kRuns;
    runCount = std::min(runCount + 1, kRuns);
  }

  // The dot length that puts the recent marks nearest to 1 or 3 units and
  // the gaps within words nearest to 1 or 3, the newest weighing most, with a
  // little pull towards the speed expected.
  void Fit() {
    const double prior = std::log(hintDot ? *hintDot : dot);
    std::array<double, kRuns> logs{};
    for (std::size_t k = 0; k < runCount; ++k) logs[k] = std::log(std::max(runs[(runHead + kRuns - 1 - k) % kRuns].length, 1e-4));
    const double log3 = std::log(3.0);
    double best = dot, bestCost = 1e300;
    for (double d = DotOf(kMaxWpm); d <= DotOf(kMinWpm); d *= 1.015) {
      const double ld = std::log(d);
      double cost = 0.3 * (ld - prior) * (ld - prior);
      double weight = 1;
      for (std::size_t k = 0; k < runCount; ++k) {
        const double u = logs[k] - ld;
        const double e = std::min(u * u, (u - log3) * (u - log3));
        cost += weight * std::min(e, 0.5);
        weight *= 0.92;
      }
      if (cost < bestCost) bestCost = cost, best = d;
    }
    dot = best;
    smooth = std::clamp(static_cast<int>(std::lround(0.5 * dot / blockSeconds)), 1, kMaxSmooth);
  }

  // --- Characters ---

  void Emit(char ch, std::string pattern, bool certain) {
    CwChar c;
    c.ch = ch;
    c.pattern = std::move(pattern);
    c.certain = certain;
    c.markEndSeconds = lastMarkEnd;
    c.wpm = 1.2 / dot;
    if (onChar) onChar(c);
  }

  void EmitChar() {
    // A word gap taken for less when it came (the speed read too slow, as
    // after a change of speed) is a word gap once the speed is known.
    if (spaceDue && !elements.empty() && elements[0].gapBefore >= 5 * dot && elements[0].gapBefore < 1e8) {
      Emit(' ', {}, true);
      spaceDue = false;
    }
    std::string pattern;
    bool certain = !doubtful && !overflow && Delta() >= kCertainSnr * Sigma();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const Element& e = elements[i];
      const double r = e.length / dot;
      pattern += r < 2 ? '.' : '-';
      if ((r > 1.6 && r < 2.5) || r < 0.5 || r > 4.5 || e.bridged) certain = false;
      const double g = e.gapBefore / dot;
      // Within the character a gap near two units might have parted two
      // characters; before it, one just over two units might have joined them.
      if (i > 0 && (g > 1.65 || g < 0.4)) certain = false;
      if (i == 0 && g < 2.5) certain = false;
    }
    const char ch = overflow ? 0 : MorseChar(pattern);
    if (!ch) certain = false;
    elements.clear();
    overflow = doubtful = false;
    spaceDue = lineDue = true;
    Emit(ch, std::move(pattern), certain);
  }
};

CwTextDecoder::CwTextDecoder(double sampleRate, OnChar onChar) {
  if (!(sampleRate >= 8000 && sampleRate <= 192000)) throw std::invalid_argument("sample rate out of 8000..192000 Hz");
  impl_ = std::make_unique<Impl>(sampleRate, std::move(onChar));
}

CwTextDecoder::~CwTextDecoder() = default;

void CwTextDecoder::SetTone(std::optional<double> hz) { impl_->SetTone(hz); }

void CwTextDecoder::SetSpeedHint(std::optional<double> wpm) {
  if (wpm && !(*wpm > 0)) wpm.reset();
  impl_->hintDot = wpm ? std::optional<double>(DotOf(std::clamp(*wpm, kMinWpm, kMaxWpm))) : std::nullopt;
  // With nothing heard yet, the reading starts at the speed expected.
  if (impl_->hintDot && impl_->runCount == 0) impl_->dot = *impl_->hintDot;
}

void CwTextDecoder::Push(const float* samples, std::size_t n) {
  if (n) impl_->Push(samples, n);
}

std::optional<double> CwTextDecoder::Tone() const { return impl_->tone; }
double CwTextDecoder::Wpm() const { return 1.2 / impl_->dot; }
double CwTextDecoder::SecondsPushed() const { return static_cast<double>(impl_->pushed) / impl_->fs; }

}  // namespace tirvo::audio
