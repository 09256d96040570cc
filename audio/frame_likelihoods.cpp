// frame_likelihoods.cpp - A dynamic programme over characters and the gaps between them, forward for the best frame and backward for each character's alternatives.
#include "audio/frame_likelihoods.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstdint>

#include "audio/frame_fit.h"
#include "audio/morse.h"

namespace tirvo::audio {
namespace {

constexpr double kNone = -1e300;
constexpr int kScales = static_cast<int>(std::size(kCharScales));
constexpr int kOwnScale = 1;
static_assert(kCharScales[kOwnScale] == 1.0);

// The characters a beacon is made of: the frame's hexadecimal digits first.
constexpr std::string_view kAlphabet = "0123456789ABCDEFQZXVTIRO";
int AlphabetIndex(char c) { return static_cast<int>(kAlphabet.find(c)); }

// out[v] = the largest of src[v - hi .. v - lo] (kNone where none), and where it is.
void SlidingMax(const std::vector<double>& src, int lo, int hi, std::vector<double>& out, std::vector<int>& arg) {
  const int n = static_cast<int>(src.size());
  out.assign(src.size(), kNone);
  arg.assign(src.size(), -1);
  std::vector<int> q;  // indices with decreasing values: a monotonic queue
  std::size_t head = 0;
  q.reserve(src.size());
  for (int v = 0; v < n; ++v) {
    const int in = v - lo;  // enters the window
    if (in >= 0 && src[static_cast<std::size_t>(in)] > kNone) {
      while (q.size() > head && src[static_cast<std::size_t>(q.back())] <= src[static_cast<std::size_t>(in)]) q.pop_back();
      q.push_back(in);
    }
    while (q.size() > head && q[head] < v - hi) ++head;
    if (q.size() > head) out[static_cast<std::size_t>(v)] = src[static_cast<std::size_t>(q[head])], arg[static_cast<std::size_t>(v)] = q[head];
  }
}

// A character's elements, told apart by where each starts in the character
// (whole units, as the textbook keys it), whether it is a dot or a dash, and
// the local speed: the same slot is the same stretch of the stream wherever
// the character that keys it starts at the same position.
constexpr std::size_t kElementSlots = (kLongestCharacterUnits + 1) * 2 * kScales;
int ElementSlot(const KeyElement& e, int scale) { return (e.start * 2 + (e.length > 1 ? 1 : 0)) * kScales + scale; }

// Where the best reading of a character ending at a position came from.
struct From {
  int p = -1;
  std::uint8_t c = 0, s = 0;
};

// A reading's forward tables: per character, the best score of the beacon
// so far with it starting (f) and ending (h) at each position, and where the
// gap before each start came from.
struct Forward {
  std::vector<std::vector<double>> f, h;
  std::vector<std::vector<int>> fFrom;
};

// The decoding's tables, kept from one frame to the next on each thread: a
// long frame's run to megabytes, and fresh ones cost a page fault a page.
struct Tables {
  std::vector<double> upCost, elementMemo, lifted, windowMax, b, elementCost, phaseX, phaseCost;
  // Character scores in single precision: the table the passes below read
  // most, at half the size (a thousandth of a nat is far below any decision).
  std::vector<float> memo;
  std::vector<cd> elementSum;
  std::vector<int> windowArg;
  std::vector<std::vector<double>> after;
  Forward forward[2];  // one for each reading
};

template <typename T>
void Fill(std::vector<std::vector<T>>& rows, std::size_t n, std::size_t width, T value) {
  rows.resize(n);
  for (auto& r : rows) r.assign(width, value);
}

}  // namespace

int TailUnits(const StreamView& view, double at, double unit) {
  for (int n = kWordGap; n > kCharGap; --n)
    if (view.Inside(at, at + n * unit)) return n;
  return 0;
}

namespace {

// A mark's coherent sum along a station's stream weighed by its level over
// the noise, and what its key-down costs, for the marks of a character heard
// at one phase; nothing outside the stream.
void OnePhaseTerms(const BeaconModel& m, double from, double length, cd& sum, double& cost) {
  const double a = m.origin + from * m.unit, b = a + length * m.unit;
  sum = cd(0, 0), cost = 0;
  if (!m.view->Inside(a, b)) return;
  const double amp = AmpOver(m.amp, from, length);
  const double sigma2 = Tempered(m.sigma2, amp);
  sum = m.view->Sum(a, b) * (amp / sigma2);
  cost = length * amp * amp / sigma2;
}

}  // namespace

double MarkEvidence(const BeaconModel& m, double from, double length) {
  const double a = m.origin + from * m.unit, b = a + length * m.unit;
  if (!m.view->Inside(a, b)) return 0;
  const double amp = AmpOver(m.amp, from, length);
  return MarkLlr(*m.view, a, b, amp, length, Tempered(m.sigma2, amp));
}

std::vector<double> FrameGaps(const DecodedBeacon& d, double weight) {
  std::vector<double> gaps;
  if (d.starts.size() < kFrameChars || d.ends.size() != d.starts.size()) return gaps;
  for (std::size_t i = d.starts.size() - kFrameChars; i + 1 < d.starts.size(); ++i) gaps.push_back(d.starts[i + 1] - d.ends[i] - weight);
  return gaps;
}

DecodedBeacon DecodeBeacon(const BeaconModel& m) {
  DecodedBeacon out;
  const StreamView& view = *m.view;
  constexpr int T = kTicksPerUnit;
  constexpr int kLead = 4;  // units before the origin where position 0 is
  const double unit = m.unit;
  auto at = [&](double tick) { return m.origin + (tick / T - kLead) * unit; };
  auto ampAt = [&](double units) {
    const auto i = static_cast<std::ptrdiff_t>(std::floor(units));
    return m.amp[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(m.amp.size()) - 1))];
  };
  // Nothing can be keyed past the window's end: positions stop there.
  const double inWindow = (static_cast<double>(view.we) - 1 - m.origin) / unit;
  const int limit = static_cast<int>((std::min(m.limitUnits, inWindow) + kLead) * T);
  const int positions = limit + kWordGap * T + 2;
  if (limit <= kLead * T) return out;

  // A stretch read as key-up that looks key-down counts against the reading,
  // a quarter unit at a time: otherwise skipping a mark in a long gap would
  // cost nothing. Other stations' hearing of the same beacon adds its own
  // evidence, each along its own stream: the keying is the transmitter's,
  // one for all.
  thread_local Tables tables;
  std::vector<double>& upCost = tables.upCost;
  upCost.assign(static_cast<std::size_t>(positions) + 1, 0.0);
  for (int t = 0; t < positions; ++t) {
    double c = 0;
    const double a = at(t), b = at(t + 1);
    if (view.Inside(a, b)) {
      const double amp = ampAt(static_cast<double>(t) / T - kLead);
      c = std::max(0.0, KeyedLlr(amp, std::sqrt(view.Energy(a, b)), 1.0 / T, Tempered(m.sigma2, amp)));
    }
    for (const BeaconModel& o : m.others) c += std::max(0.0, MarkEvidence(o, static_cast<double>(t) / T - kLead, 1.0 / T));
    upCost[static_cast<std::size_t>(t) + 1] = upCost[static_cast<std::size_t>(t)] + c;
  }
  auto up = [&](int a, int b) {
    a = std::clamp(a, 0, positions), b = std::clamp(b, 0, positions);
    return upCost[static_cast<std::size_t>(b)] - upCost[static_cast<std::size_t>(a)];
  };

  // Each character's marks at each local speed, and its length in positions.
  struct Keyed {
    std::vector<Mark> marks;
    std::vector<int> elements;  // each mark's slot in the element table below
    int ticks = 0;
  };
  std::array<std::array<Keyed, kScales>, kAlphabet.size()> keyed;
  for (std::size_t c = 0; c < kAlphabet.size(); ++c)
    for (int s = 0; s < kScales; ++s) {
      double len = 0;
      Keyed& k = keyed[c][static_cast<std::size_t>(s)];
      k.marks = CharacterMarks(kAlphabet[c], kCharScales[s], m.timing.weight, len);
      k.ticks = static_cast<int>(std::lround(len * T));
      for (const KeyElement& e : MorseElements(kAlphabet[c])) k.elements.push_back(ElementSlot(e, s));
    }
  const AmpProfile ampProfile(m.amp);
  // One element's evidence where a character starts, worked out when first
  // wanted: the characters share their elements (a dash two units in is the
  // same dash in a `B` as in a `6`), and a dash, heard whole and in pieces,
  // is the dearest part of a character's score.
  std::vector<double>& elementMemo = tables.elementMemo;
  elementMemo.assign(kElementSlots * static_cast<std::size_t>(positions), std::numeric_limits<double>::quiet_NaN());
  // Beside each element's ratio, its coherent sum weighed by its level over
  // the noise, and what its key-down costs, on each station's stream: a
  // character's marks summed at one phase (kCharPhaseNats), each station's
  // at its own.
  const std::size_t stations = 1 + m.others.size();
  std::vector<cd>& elementSum = tables.elementSum;
  std::vector<double>& elementCost = tables.elementCost;
  if (m.onePhase) {
    elementSum.resize(kElementSlots * static_cast<std::size_t>(positions) * stations);
    elementCost.resize(kElementSlots * static_cast<std::size_t>(positions) * stations);
    tables.phaseX.resize(stations), tables.phaseCost.resize(stations);
  }
  std::vector<double>& phaseX = tables.phaseX;
  std::vector<double>& phaseCost = tables.phaseCost;
  auto element = [&](const Mark& mk, int slot, int p) {
    const std::size_t i = static_cast<std::size_t>(p) * kElementSlots + static_cast<std::size_t>(slot);
    double& v = elementMemo[i];
    if (!std::isnan(v)) return v;
    const double a = at(p) + mk.start * unit, b = a + mk.length * unit;
    if (!view.Inside(a, b)) return v = kNone;
    const double from = static_cast<double>(p) / T - kLead + mk.start;
    const double amp = ampProfile.Over(from, mk.length);
    const double sigma2 = Tempered(m.sigma2, amp);
    // Only the marks count within a character: a character read in its
    // place that keys a mark where this one has a gap gains that mark's
    // evidence already. Counting the gap against this one as well counted
    // that evidence twice: noise in the gap between two dots made them a
    // dash at odds of half a million to one where the evidence gave five to one.
    double others = 0;
    for (const BeaconModel& o : m.others) others += MarkEvidence(o, from, mk.length);
    if (m.onePhase) {
      elementSum[i * stations] = view.Sum(a, b) * (amp / sigma2);
      elementCost[i * stations] = mk.length * amp * amp / sigma2;
      for (std::size_t o = 0; o < m.others.size(); ++o)
        OnePhaseTerms(m.others[o], from, mk.length, elementSum[i * stations + 1 + o], elementCost[i * stations + 1 + o]);
    }
    return v = MarkLlr(view, a, b, amp, mk.length, sigma2) + others;
  };
  // A character's score where it starts, worked out when first wanted; the
  // characters and speeds of one position side by side, as the passes below
  // ask for them.
  constexpr std::size_t kPerPosition = kAlphabet.size() * kScales;
  std::vector<float>& memo = tables.memo;
  memo.assign(kPerPosition * static_cast<std::size_t>(positions), std::numeric_limits<float>::quiet_NaN());
  auto work = [&](int c, int s, int p) {
    const Keyed& k = keyed[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)];
    double sc = 0;
    if (p + k.ticks > limit) sc = kNone;
    for (std::size_t e = 0; e < k.marks.size() && sc > kNone; ++e) {
      const double v = element(k.marks[e], k.elements[e], p);
      if (v <= kNone) {
        sc = kNone;
        break;
      }
      sc += v;
    }
    if (m.onePhase && sc > kNone && k.marks.size() > 1) {
      // The marks at one phase: two dots and the gap between them then
      // differ from a dash only by that gap, where heard each on its own a
      // dash took two dots at their phases' chance meeting.
      // ln I0(x) < x: where even that leaves the sum under the marks heard
      // each on their own, ln I0 is not worked out (most characters tried,
      // at most places).
      double bound = 0;
      for (std::size_t st = 0; st < stations; ++st) {
        double re = 0, im = 0, cost = 0;
        for (const int slot : k.elements) {
          const std::size_t i = (static_cast<std::size_t>(p) * kElementSlots + static_cast<std::size_t>(slot)) * stations + st;
          re += elementSum[i].real(), im += elementSum[i].imag(), cost += elementCost[i];
        }
        phaseX[st] = 2 * std::sqrt(re * re + im * im), phaseCost[st] = cost;
        bound += phaseX[st] - cost;
      }
      if (bound <= sc - kCharPhaseNats) return sc - kCharPhaseNats;
      double onePhase = 0;
      for (std::size_t st = 0; st < stations; ++st) onePhase += LogI0(phaseX[st]) - phaseCost[st];
      sc = std::max(onePhase, sc - kCharPhaseNats);
    }
    return sc;
  };
  auto score = [&](int c, int s, int p) {
    float& slot = memo[static_cast<std::size_t>(p) * kPerPosition + static_cast<std::size_t>(c) * kScales + static_cast<std::size_t>(s)];
    if (std::isnan(slot)) {
      const double w = work(c, s, p);
      slot = w <= kNone ? -std::numeric_limits<float>::infinity() : static_cast<float>(w);
    }
    return static_cast<double>(slot);
  };

  // The characters in order: the call sign and name, then the frame, any digit.
  std::vector<int> fixed;
  for (char c : kSyncText)
    if (c != ' ') fixed.push_back(AlphabetIndex(c));
  const int syncChars = static_cast<int>(fixed.size());
  const int chars = syncChars + kFrameChars;
  auto candidates = [&](int i, int& from, int& to) {
    if (i < syncChars) from = fixed[static_cast<std::size_t>(i)], to = from + 1;
    else from = 0, to = 16;
  };
  // The gaps allowed between characters, as bands of positions with their prior.
  struct TickBand {
    int lo, hi;
    double prior;
  };
  auto ticks = [&](const std::vector<GapBand>& in) {
    std::vector<TickBand> out;
    for (const GapBand& b : in) {
      const int lo = static_cast<int>(std::ceil(b.lo * T - 1e-9)), hi = static_cast<int>(std::floor(b.hi * T + 1e-9));
      if (lo <= hi) out.push_back({lo, hi, b.logPrior});
    }
    return out;
  };
  // One reading of the whole beacon: the timing it assumes, its characters
  // at the local speeds from sFrom to sTo, its own forward tables; the scores
  // above are shared by every reading.
  struct Reading {
    int sFrom = 0, sTo = kScales;
    std::vector<TickBand> bands, wordBands;
    std::vector<std::vector<TickBand>> frameBands;
    Forward* tables = nullptr;
    double score = kNone;
    int endTick = -1;
    std::vector<int> cs, ss, ps;  // each character's, speed's and start's on the best path
  };
  auto reading = [&](const KeyingTiming& timing, int sFrom, int sTo, Forward& kept) {
    Reading r;
    r.sFrom = sFrom, r.sTo = sTo, r.tables = &kept;
    r.bands = ticks(GapBands(timing));
    // Between the frame's characters, the bands of its layout where known.
    for (int i = 0; i + 1 < kFrameChars; ++i) r.frameBands.push_back(ticks(FrameGapBands(timing, i)));
    // The name and the frame are two words: a gap between characters there
    // would let a dot of noise in that word gap pass for a first character,
    // and every character after it would be read one place late.
    r.wordBands = ticks(WordGapBands(timing));
    return r;
  };
  std::vector<double>& lifted = tables.lifted;
  std::vector<double>& windowMax = tables.windowMax;
  std::vector<int>& windowArg = tables.windowArg;
  lifted.assign(static_cast<std::size_t>(positions), kNone);
  // The frame ends in silence: units after its last character that look
  // key-down count against its ending there, a word gap of them or as many
  // as the stream holds so far.
  auto tail = [&](int e) {
    if (e > limit) return kNone;
    const int n = TailUnits(view, at(e), unit);
    return n == 0 ? kNone : -up(e, e + n * T);
  };

  const auto P = static_cast<std::size_t>(positions);
  // The forward pass: the best reading's score and path, false when none fits.
  auto forward = [&](Reading& r) {
    auto& f = r.tables->f;
    auto& h = r.tables->h;
    auto& fFrom = r.tables->fFrom;
    const int sFrom = r.sFrom, sTo = r.sTo;
    const auto& bands = r.bands;
    const auto& frameBands = r.frameBands;
    const auto& wordBands = r.wordBands;
    Fill(f, static_cast<std::size_t>(chars) + 1, P, kNone);
    Fill(h, static_cast<std::size_t>(chars), P, kNone);
    Fill(fFrom, static_cast<std::size_t>(chars) + 1, P, -1);
    // The call sign's first element within the tolerance of the origin, silence before it.
    const int tol = static_cast<int>(std::lround(m.startTolerance * T));
    for (int p = kLead * T - tol; p <= kLead * T + tol; ++p)
      if (p >= kPreUnits * T && view.Inside(at(p - kPreUnits * T), at(p))) f[0][static_cast<std::size_t>(p)] = -up(p - kPreUnits * T, p);
    for (int i = 0; i < chars; ++i) {
      auto& fi = f[static_cast<std::size_t>(i)];
      auto& hi = h[static_cast<std::size_t>(i)];
      double best = kNone;
      for (double v : fi) best = std::max(best, v);
      if (best <= kNone) return false;
      int c0 = 0, c1 = 0;
      candidates(i, c0, c1);
      // Only the best reading's value is kept for each end: which reading it
      // was is asked for on the best path alone, found again there (From).
      for (int p = 0; p < positions; ++p) {
        const double v = fi[static_cast<std::size_t>(p)];
        if (v <= kNone) continue;
        for (int c = c0; c < c1; ++c)
          for (int s = sFrom; s < sTo; ++s) {
            const double sc = score(c, s, p);
            if (sc <= kNone) continue;
            const int e = p + keyed[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)].ticks;
            if (e >= positions) continue;
            double& ending = hi[static_cast<std::size_t>(e)];
            ending = std::max(ending, v + sc);
          }
      }
      if (i + 1 == chars) break;
      auto& next = f[static_cast<std::size_t>(i) + 1];
      auto& nextFrom = fFrom[static_cast<std::size_t>(i) + 1];
      // next[v] = max over gaps g of h[v - g] + prior(g) - up(v - g, v): with the
      // running sums that is -U[v] + the best of h[e] + U[e] over each band of
      // gaps, a sliding maximum.
      for (std::size_t e = 0; e < P; ++e) lifted[e] = hi[e] <= kNone ? kNone : hi[e] + upCost[e];
      for (const auto& band : i + 1 == syncChars ? wordBands : i >= syncChars ? frameBands[static_cast<std::size_t>(i - syncChars)] : bands) {
        SlidingMax(lifted, band.lo, band.hi, windowMax, windowArg);
        for (std::size_t v = 0; v < P; ++v) {
          if (windowMax[v] <= kNone) continue;
          const double w = windowMax[v] + band.prior - upCost[v];
          if (w > next[v]) next[v] = w, nextFrom[v] = windowArg[v];
        }
      }
    }
    int& endTick = r.endTick;
    {
      const auto& last = h[static_cast<std::size_t>(chars) - 1];
      for (int e = 0; e < positions; ++e) {
        if (last[static_cast<std::size_t>(e)] <= kNone) continue;
        const double t = tail(e);
        if (t > kNone && last[static_cast<std::size_t>(e)] + t > r.score) r.score = last[static_cast<std::size_t>(e)] + t, endTick = e;
      }
    }
    if (endTick < 0) return false;
    // The best path, character by character from the end.
    auto& cs = r.cs;
    auto& ss = r.ss;
    auto& ps = r.ps;
    cs.assign(static_cast<std::size_t>(chars), 0), ss.assign(static_cast<std::size_t>(chars), 0), ps.assign(static_cast<std::size_t>(chars), 0);
    // The reading of character i that gave h[i][e]: of those that reach it,
    // the first in the order the forward pass weighed them (position, then
    // character, then speed), as a strict comparison there would have kept.
    auto from = [&](int i, int e) {
      From fr;
      const auto& fi = f[static_cast<std::size_t>(i)];
      const double target = h[static_cast<std::size_t>(i)][static_cast<std::size_t>(e)];
      int c0 = 0, c1 = 0;
      candidates(i, c0, c1);
      for (int c = c0; c < c1; ++c)
        for (int s = sFrom; s < sTo; ++s) {
          const int p = e - keyed[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)].ticks;
          if (p < 0 || (fr.p >= 0 && p >= fr.p)) continue;
          const double v = fi[static_cast<std::size_t>(p)];
          if (v <= kNone) continue;
          const double sc = score(c, s, p);
          if (sc > kNone && v + sc == target) fr = {p, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s)};
        }
      return fr;
    };
    for (int i = chars - 1, e = endTick; i >= 0; --i) {
      const From fr = from(i, e);
      if (fr.p < 0) return false;
      cs[static_cast<std::size_t>(i)] = fr.c, ss[static_cast<std::size_t>(i)] = fr.s, ps[static_cast<std::size_t>(i)] = fr.p;
      if (i > 0) e = fFrom[static_cast<std::size_t>(i)][static_cast<std::size_t>(fr.p)];
      if (i > 0 && e < 0) return false;
    }
    return true;
  };
  // The backward pass for a reading the forward pass found: each frame
  // character's alternatives, and the confidence from them.
  auto weighAlternatives = [&](const Reading& r, DecodedBeacon& out) {
    const auto& f = r.tables->f;
    const int sFrom = r.sFrom, sTo = r.sTo;
    const auto& frameBands = r.frameBands;
    const auto& cs = r.cs;
    // Backward: the best of the rest, with character i ending at e (gap after it included).
    auto& after = tables.after;
    Fill(after, static_cast<std::size_t>(chars), P, kNone);
    std::vector<double>& b = tables.b;
    b.assign(P, kNone);  // character i + 1 starting at p: the best of it and what follows
    // Each frame character's alternatives, the rest at their best: the best
    // whole reading with character i as c, gathered on the same pass.
    std::vector<std::array<double, 16>> alts(static_cast<std::size_t>(kFrameChars));
    for (auto& a : alts) a.fill(kNone);
    for (int e = 0; e < positions; ++e) after[static_cast<std::size_t>(chars) - 1][static_cast<std::size_t>(e)] = tail(e);
    for (int i = chars - 1; i >= syncChars; --i) {
      // b for character i from after[i].
      std::fill(b.begin(), b.end(), kNone);
      const auto& fi = f[static_cast<std::size_t>(i)];
      auto& alt = alts[static_cast<std::size_t>(i - syncChars)];
      const auto& rest = after[static_cast<std::size_t>(i)];
      int c0 = 0, c1 = 0;
      candidates(i, c0, c1);
      for (int p = 0; p < positions; ++p) {
        const double v = fi[static_cast<std::size_t>(p)];
        if (v <= kNone) continue;
        double best = kNone;
        for (int c = c0; c < c1; ++c) {
          // Each character's best over its speeds, kept apart from the table
          // until all are weighed.
          double bestC = kNone, altC = kNone;
          for (int s = sFrom; s < sTo; ++s) {
            const double sc = score(c, s, p);
            const int e = p + keyed[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)].ticks;
            if (sc <= kNone || e >= positions) continue;
            const double r = rest[static_cast<std::size_t>(e)];
            if (r > kNone) {
              bestC = std::max(bestC, sc + r);
              altC = std::max(altC, v + sc + r);
            }
          }
          best = std::max(best, bestC);
          alt[static_cast<std::size_t>(c)] = std::max(alt[static_cast<std::size_t>(c)], altC);
        }
        b[static_cast<std::size_t>(p)] = best;
      }
      if (i == syncChars) break;
      auto& prev = after[static_cast<std::size_t>(i) - 1];
      // prev[e] = U[e] + the best over each band of b[v] - U[v], v = e + g.
      for (std::size_t v = 0; v < P; ++v) lifted[v] = b[v] <= kNone ? kNone : b[v] - upCost[v];
      std::reverse(lifted.begin(), lifted.end());
      for (const auto& band : frameBands[static_cast<std::size_t>(i - 1 - syncChars)]) {
        SlidingMax(lifted, band.lo, band.hi, windowMax, windowArg);
        for (std::size_t e = 0; e < P; ++e) {
          const double w = windowMax[P - 1 - e];
          if (w > kNone) prev[e] = std::max(prev[e], w + band.prior + upCost[e]);
        }
      }
    }
    double logConf = 0;
    for (int i = syncChars; i < chars; ++i) {
      const auto& alt = alts[static_cast<std::size_t>(i - syncChars)];
      const double best = alt[static_cast<std::size_t>(cs[static_cast<std::size_t>(i)])];
      double z = 0;
      std::array<float, 16> relative;
      for (std::size_t c = 0; c < alt.size(); ++c) {
        relative[c] = alt[c] > kNone ? static_cast<float>(std::max(alt[c] - best, static_cast<double>(kNoLikelihood))) : kNoLikelihood;
        if (alt[c] > kNone) z += std::exp(std::min(alt[c] - best, 50.0));
      }
      out.alternatives.push_back(relative);
      logConf -= std::log(std::max(z, 1.0));
    }
    out.confidence = std::exp(logConf);
  };
  // The beacon as a reading found it, with its alternatives unless only the path is wanted.
  auto finish = [&](const Reading& r) {
    DecodedBeacon out;
    out.score = r.score;
    if (!m.pathOnly) weighAlternatives(r, out);
    const auto& cs = r.cs;
    const auto& ss = r.ss;
    const auto& ps = r.ps;
    for (int i = 0; i < chars; ++i) {
      const double s0 = static_cast<double>(ps[static_cast<std::size_t>(i)]) / T - kLead;
      const Keyed& k = keyed[static_cast<std::size_t>(cs[static_cast<std::size_t>(i)])][static_cast<std::size_t>(ss[static_cast<std::size_t>(i)])];
      for (const Mark& mk : k.marks) out.marks.push_back({s0 + mk.start, mk.length});
      out.starts.push_back(s0);
      out.ends.push_back(s0 + static_cast<double>(k.ticks) / T);
      out.scales.push_back(kCharScales[ss[static_cast<std::size_t>(i)]]);
      out.text += kAlphabet[static_cast<std::size_t>(cs[static_cast<std::size_t>(i)])];
      if (i >= syncChars) out.frame += out.text.back();
    }
    out.endUnit = static_cast<double>(r.endTick) / T - kLead;
    return out;
  };
  // Read with the timing free as real keying needs, and as a machine keys
  // where asked (every character at the beacon's own speed, every gap within
  // a quarter unit of its own). The free reading has so many more timings
  // to choose from that noise fits one of them a little better; the
  // machine's reading stands unless the free one beats it by far more than
  // that (kFreeTimingNats), as keying off the machine's grid does.
  Reading freeRead = reading(m.timing, 0, kScales, tables.forward[0]);
  const bool freeFits = forward(freeRead);
  if (!m.machineReading) return freeFits ? finish(freeRead) : out;
  KeyingTiming machine = m.timing;
  machine.machineKeyed = true;
  Reading machineRead = reading(machine, kOwnScale, kOwnScale + 1, tables.forward[1]);
  const bool machineFits = forward(machineRead);
  // Where both read the same characters the free reading is kept: its marks
  // sit where the stream has them (a keyer a little off the grid), and its
  // confidence weighs every timing. Only the reading kept is taken backward.
  const bool machineWins = machineRead.score + kFreeTimingNats >= freeRead.score && machineRead.cs != freeRead.cs;
  if (machineFits && (!freeFits || machineWins)) return finish(machineRead);
  if (freeFits) return finish(freeRead);
  return out;
}

}  // namespace tirvo::audio
