// frame_fit.cpp - Levels, contrast and misfit of keying as heard, over the marks and the pieces of the gaps between them.
#include "audio/frame_fit.h"

#include <algorithm>
#include <cmath>

namespace tirvo::audio {
namespace {

constexpr double kEdge = 0.1;  // units of a gap left out next to a mark: its rise and fall

// How many pieces of about a unit a stretch of `units` (> 0) is cut into:
// rounded by hand, as libm's rounding is a call and this is asked for every
// mark and gap of every sync the search weighs.
int UnitPieces(double units) { return std::max(1, static_cast<int>(units + 0.5)); }

// The character (index into `charStarts`) each of `marks` belongs to.
std::vector<std::size_t> CharacterOfEachMark(const std::vector<Mark>& marks, const std::vector<double>& charStarts) {
  std::vector<std::size_t> owner(marks.size(), 0);
  std::size_t c = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    while (c + 1 < charStarts.size() && marks[i].start >= charStarts[c + 1] - 1e-9) ++c;
    owner[i] = c;
  }
  return owner;
}

}  // namespace

double AmpOver(const std::vector<double>& amp, double from, double length) {
  const auto last = static_cast<std::ptrdiff_t>(amp.size()) - 1;
  auto at = [&](std::ptrdiff_t i) { return amp[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, last))]; };
  const double to = from + length;
  auto i = static_cast<std::ptrdiff_t>(std::floor(from));
  if (length <= 0 || static_cast<double>(i + 1) >= to) return at(i);
  double sum = 0;
  for (double a = from; a < to; ++i) {
    const double b = std::min(to, static_cast<double>(i + 1));
    sum += at(i) * (b - a);
    a = b;
  }
  return sum / length;
}

AmpProfile::AmpProfile(const std::vector<double>& amp) : amp_(amp), sums_(amp.size() + 1, 0.0) {
  for (std::size_t k = 0; k < amp.size(); ++k) sums_[k + 1] = sums_[k] + amp[k];
}

namespace {

// Each gap between `marks` from `from` to `to`, in order, to `each` as its
// start, length and how many pieces of about a unit it is cut into; gaps
// under half a unit are left out.
template <class Each>
void ForEachGap(const std::vector<Mark>& marks, double from, double to, Each&& each) {
  double cursor = from;
  auto cut = [&](double a, double b) {
    if (b - a < 0.5) return;
    each(a, b - a, UnitPieces(b - a));
  };
  for (const Mark& m : marks) {
    if (m.End() <= from) continue;
    if (m.start >= to) break;
    cut(cursor + (cursor > from ? kEdge : 0), m.start - kEdge);
    cursor = std::max(cursor, m.End());
  }
  cut(cursor + (cursor > from ? kEdge : 0), to);
}

}  // namespace

std::vector<Piece> GapPieces(const std::vector<Mark>& marks, double from, double to) {
  std::vector<Piece> out;
  ForEachGap(marks, from, to, [&](double start, double length, int n) {
    const double len = length / n;
    for (int k = 0; k < n; ++k) out.push_back(Piece{start + k * len, len});
  });
  return out;
}

double FitUnitScale(const StreamView& view, const std::vector<Mark>& marks, const std::vector<double>& charStarts, double origin,
                    double unit) {
  const std::vector<std::size_t> owner = CharacterOfEachMark(marks, charStarts);
  const std::size_t chars = std::max<std::size_t>(charStarts.size(), 1);
  double best = 1, bestEnergy = -1;
  std::vector<double> perChar(chars * 5);
  for (int k = -28; k <= 28; ++k) {
    const double scale = 1 + 0.0025 * k;
    // Each character may stand an eighth of a unit either side of where it
    // was placed (positions a quarter unit apart): the best of each counts.
    std::fill(perChar.begin(), perChar.end(), 0.0);
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const double cs = charStarts.empty() ? 0 : charStarts[owner[i]];
      for (int s = 0; s < 5; ++s) {
        const double shift = (s - 2) / 16.0;
        const double a = origin + (cs + shift + (marks[i].start - cs) * scale) * unit, b = a + marks[i].length * scale * unit;
        // A matched filter: per unit of length, so that a window past the mark gains nothing.
        if (view.Inside(a, b)) perChar[owner[i] * 5 + static_cast<std::size_t>(s)] += view.Energy(a, b) / (marks[i].length * scale);
      }
    }
    double e = 0;
    for (std::size_t j = 0; j < chars; ++j) e += *std::max_element(perChar.begin() + static_cast<std::ptrdiff_t>(j * 5), perChar.begin() + static_cast<std::ptrdiff_t>(j * 5 + 5));
    if (e > bestEnergy) bestEnergy = e, best = scale;
  }
  return best;
}

double FitWeight(const StreamView& view, const std::vector<Mark>& marks, const std::vector<double>& charStarts, double origin, double unit,
                 const std::vector<double>& amp, double sigma2) {
  const std::vector<std::size_t> owner = CharacterOfEachMark(marks, charStarts);
  constexpr int kShifts = 7;
  const std::size_t chars = std::max<std::size_t>(charStarts.size(), 1);
  std::vector<double> perChar(chars * kShifts);
  double best = 0, bestLl = -1e300;
  for (double w = -kMaxWeightUnits; w <= kMaxWeightUnits + 1e-9; w += 0.05) {
    // Each character may stand a little either side of where it was placed,
    // as in the unit's fit: the best of each counts.
    std::fill(perChar.begin(), perChar.end(), 0.0);
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const double len = marks[i].length + w;
      for (int sh = 0; sh < kShifts; ++sh) {
        const double from = marks[i].start + (sh - kShifts / 2) / 16.0;
        const double a = origin + from * unit, b = a + len * unit;
        if (!view.Inside(a, b)) continue;
        const double A = AmpOver(amp, from, len);
        perChar[owner[i] * kShifts + static_cast<std::size_t>(sh)] += MarkLlr(view, a, b, A, len, Tempered(sigma2, A));
      }
    }
    double ll = 0;
    for (std::size_t j = 0; j < chars; ++j)
      ll += *std::max_element(perChar.begin() + static_cast<std::ptrdiff_t>(j * kShifts),
                              perChar.begin() + static_cast<std::ptrdiff_t>(j * kShifts + kShifts));
    if (ll > bestLl) bestLl = ll, best = w;
  }
  return best;
}

double GapNoise(const StreamView& view, const std::vector<Mark>& marks, double from, double to, double origin, double unit,
                double fallback) {
  // Pieces a quarter unit clear of the marks, and their median: the few a
  // mark's edge or a timing error still leaks into do not count.
  std::vector<double> e;
  for (const Piece& p : GapPieces(marks, from, to)) {
    const double a = origin + (p.start + 0.15) * unit, b = a + (p.length - 0.3) * unit;
    if (p.length < 0.8 || !view.Inside(a, b)) continue;
    e.push_back(view.Energy(a, b) / (p.length - 0.3));
  }
  if (e.size() < 8) return fallback;
  std::nth_element(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(e.size() / 2), e.end());
  return e[e.size() / 2] / std::log(2.0);  // the median of an exponential is ln 2 of its mean
}

double MarkAmplitude(const StreamView& view, const std::vector<Mark>& marks, double from, double origin, double unit, double sigma2) {
  double sum = 0, len = 0;
  for (const Mark& m : marks) {
    if (m.start < from) continue;
    const double a = origin + m.start * unit, b = a + m.length * unit;
    if (!view.Inside(a, b)) continue;
    // |S|^2 = L^2 A^2 + L sigma^2 on average.
    sum += view.Energy(a, b) / m.length - sigma2;
    len += m.length;
  }
  return std::sqrt(std::max(len > 0 ? sum / len : 0.0, 1e-3 * sigma2));
}

std::vector<double> LocalAmplitude(const StreamView& view, const std::vector<Mark>& marks, double origin, double unit, double sigma2,
                                   const std::vector<double>& prior, double priorUnits, int radius) {
  const std::size_t n = std::max<std::size_t>(prior.size(), 1);
  std::vector<double> num(n, 0), den(n, 0);
  for (const Mark& m : marks) {
    const auto at = static_cast<std::ptrdiff_t>(std::floor(m.start + 0.5 * m.length));
    if (at < 0 || at >= static_cast<std::ptrdiff_t>(n)) continue;
    const double a = origin + m.start * unit, b = a + m.length * unit;
    if (!view.Inside(a, b)) continue;
    const double a2 = (view.Energy(a, b) - m.length * sigma2) / (m.length * m.length);
    num[static_cast<std::size_t>(at)] += a2 * m.length;
    den[static_cast<std::size_t>(at)] += m.length;
  }
  std::vector<double> cn(n + 1, 0), cdn(n + 1, 0);
  for (std::size_t u = 0; u < n; ++u) cn[u + 1] = cn[u] + num[u], cdn[u + 1] = cdn[u] + den[u];
  std::vector<double> amp(n);
  for (std::size_t u = 0; u < n; ++u) {
    const auto a = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(u) - radius));
    const auto b = static_cast<std::size_t>(std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(n), static_cast<std::ptrdiff_t>(u) + radius + 1));
    const double p2 = prior.empty() ? 0 : prior[u] * prior[u];
    const double a2 = (cn[b] - cn[a] + priorUnits * p2) / (cdn[b] - cdn[a] + priorUnits);
    amp[u] = std::sqrt(std::max(a2, 0.03 * p2));
  }
  return amp;
}

namespace {

// Each unit's energy over the noise from `origin` on, -1 outside the stream.
// Slid, a unit's is the most of its window moved up to half a unit either
// way: marks do not keep to the grid (jitter, the speed's error), and a dot
// split between two units reads 6 dB low in both.
std::vector<double> UnitEnergies(const StreamView& view, double origin, double unit, double sigma2, std::size_t n, bool slid) {
  std::vector<double> e(n, -1);
  const int reach = slid ? 2 : 0;
  for (std::size_t u = 0; u < n; ++u)
    for (int q = -reach; q <= reach; ++q) {
      const double a = origin + (static_cast<double>(u) + 0.25 * q) * unit, b = a + unit;
      if (view.Inside(a, b)) e[u] = std::max(e[u], view.Energy(a, b) - sigma2);
    }
  return e;
}

std::vector<double> EnvelopeOf(const std::vector<double>& e, double sigma2, double global) {
  constexpr int radius = kFadeRadiusUnits;
  const std::size_t n = e.size();
  std::vector<double> amp(n, global);
  std::vector<std::size_t> keyed;  // the units whose level was measured, in order
  for (std::size_t u = 0; u < n; ++u) {
    double top1 = -1, top2 = -1;
    for (std::ptrdiff_t v = static_cast<std::ptrdiff_t>(u) - radius; v <= static_cast<std::ptrdiff_t>(u) + radius; ++v) {
      if (v < 0 || v >= static_cast<std::ptrdiff_t>(n)) continue;
      const double x = e[static_cast<std::size_t>(v)];
      if (x > top1) top2 = top1, top1 = x;
      else if (x > top2) top2 = x;
    }
    if (top2 > 0) amp[u] = std::sqrt(std::max(0.5 * (top1 + top2), 0.03 * global * global));
    if (top2 > kKeyedUnitSnr * sigma2) keyed.push_back(u);
  }
  // The transmitter's level goes on where the key is up: read off the noise
  // there, a word gap's level fell to the floor, and a dot of noise in it
  // cost nothing, so a frame keyed in groups came out with an `E` in every
  // gap between them.
  if (keyed.empty()) return amp;
  for (std::size_t u = 0; u < keyed.front(); ++u) amp[u] = amp[keyed.front()];
  for (std::size_t u = keyed.back() + 1; u < n; ++u) amp[u] = amp[keyed.back()];
  for (std::size_t k = 0; k + 1 < keyed.size(); ++k) {
    const std::size_t a = keyed[k], b = keyed[k + 1];
    const double la = std::log(amp[a]), lb = std::log(amp[b]);
    for (std::size_t u = a + 1; u < b; ++u) {
      const double f = static_cast<double>(u - a) / static_cast<double>(b - a);
      amp[u] = std::exp((1 - f) * la + f * lb);
    }
  }
  return amp;
}

}  // namespace

std::vector<double> EnvelopeAmplitude(const StreamView& view, double origin, double unit, double sigma2, double global, int total) {
  return EnvelopeOf(UnitEnergies(view, origin, unit, sigma2, static_cast<std::size_t>(std::max(total, 1)), false), sigma2, global);
}

bool InDeepFades(const StreamView& view, double origin, double unit, double sigma2, double global, int total) {
  // Read on the grid, a steady beacon whose dots fell between units spread
  // past the bar and was decoded as in deep fades, along its envelope: a
  // click in a word gap set the level there, and the `E` read from it fitted.
  // The levels the decoding follows stay on the grid, which in true deep
  // fades copies more frames.
  const auto n = static_cast<std::size_t>(std::max(total, 1));
  return Spread(EnvelopeOf(UnitEnergies(view, origin, unit, sigma2, n, true), sigma2, global)) > kFadingSpreadDb;
}

namespace {

// Units each side the level is pooled over in deep fades: kFadeFollowDb over
// the envelope's mean change per unit (in dB) from the first mark to the last.
int FadeFollowRadius(const std::vector<double>& env, const std::vector<Mark>& marks) {
  if (marks.empty() || env.size() < 2) return kMinFadeFollowUnits;
  const auto last = static_cast<std::ptrdiff_t>(env.size()) - 1;
  const auto unitOf = [&](double at) { return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(at), 0, last)); };
  const std::size_t from = unitOf(std::floor(marks.front().start));
  const std::size_t to = unitOf(std::ceil(marks.back().start + marks.back().length));
  double change = 0;
  for (std::size_t u = from + 1; u <= to; ++u) change += std::fabs(20 * std::log10(env[u] / env[u - 1]));
  const double steps = static_cast<double>(to - from);
  if (steps <= 0 || change * kMaxFadeFollowUnits <= kFadeFollowDb * steps) return kMaxFadeFollowUnits;
  return std::clamp(static_cast<int>(std::lround(kFadeFollowDb * steps / change)), kMinFadeFollowUnits, kMaxFadeFollowUnits);
}

}  // namespace

std::vector<double> FollowedAmplitude(const StreamView& view, const std::vector<Mark>& marks, double origin, double unit, double sigma2,
                                      double global, int total, double fsb, bool fading) {
  if (fading) {
    const std::vector<double> env = EnvelopeAmplitude(view, origin, unit, sigma2, global, total);
    return LocalAmplitude(view, marks, origin, unit, sigma2, env, 1, FadeFollowRadius(env, marks));
  }
  return LocalAmplitude(view, marks, origin, unit, sigma2, std::vector<double>(static_cast<std::size_t>(std::max(total, 1)), global), 6,
                        std::max(4, static_cast<int>(fsb / unit)));
}

double Spread(const std::vector<double>& amp) {
  if (amp.size() < 10) return 0;
  std::vector<double> s = amp;
  std::sort(s.begin(), s.end());
  return 20 * std::log10(s[s.size() * 9 / 10] / std::max(s[s.size() / 5], 1e-30));
}

double KeyingZ(const StreamView& view, const std::vector<Mark>& marks, double from, double to, double origin, double unit, double* on,
               double* off) {
  return KeyingZ(view, marks, from, to, origin, unit, GridEnergies{}, on, off);
}

double KeyingZ(const StreamView& view, const std::vector<Mark>& marks, double from, double to, double origin, double unit,
               const GridEnergies& grid, double* on, double* off) {
  // Asked for at every candidate of the sync search: the pieces of a mark or
  // of a gap are cut end to end, so each boundary's running sum is looked up
  // once, and each piece's energy per unit is its energy times the pieces
  // per unit, worked out once for the stretch.
  double eOn = 0, eOff = 0;
  int nOn = 0, nOff = 0;
  auto stretch = [&](double start, double length, int k, double& sum, int& count) {
    const double piece = length / k, perUnit = 1 / piece;
    const double first = origin + start * unit;
    if (view.Inside(first, origin + (start + (k - 1) * piece) * unit + piece * unit)) {
      cd before = view.At(first);
      for (int i = 0; i < k; ++i) {
        const cd after = view.At(origin + (start + i * piece) * unit + piece * unit);
        sum += std::norm(after - before) * perUnit;
        before = after;
      }
      count += k;
      return;
    }
    for (int i = 0; i < k; ++i) {
      const double a = origin + (start + i * piece) * unit, b = a + piece * unit;
      if (!view.Inside(a, b)) continue;
      sum += view.Energy(a, b) * perUnit, ++count;
    }
  };
  for (const Mark& m : marks) {
    if (m.start < from || m.End() > to) continue;
    const int k = UnitPieces(m.length);
    const auto first = static_cast<std::ptrdiff_t>(m.start);
    if (grid.at && static_cast<double>(first) == m.start && static_cast<double>(k) == m.length && first >= 0 && first + k <= grid.count &&
        view.Inside(origin + m.start * unit, origin + m.End() * unit)) {
      for (int i = 0; i < k; ++i) eOn += grid.at[first + i];
      nOn += k;
      continue;
    }
    stretch(m.start, m.length, k, eOn, nOn);
  }
  ForEachGap(marks, from, to, [&](double start, double length, int k) { stretch(start, length, k, eOff, nOff); });
  if (!nOn || !nOff) return -1e9;
  const double mOn = eOn / nOn, mOff = std::max(eOff / nOff, 1e-30);
  if (on) *on = mOn;
  if (off) *off = mOff;
  return (mOn - mOff) / (mOff * std::sqrt(1.0 / nOn + 1.0 / nOff));
}

double HeardPower(const StreamView& view, const Mark& m, double origin, double unit, double sigma2) {
  const int k = UnitPieces(m.length);
  const double piece = m.length / k;
  double sum = 0;
  for (int i = 0; i < k; ++i) {
    const double a = origin + (m.start + i * piece) * unit, b = a + piece * unit;
    if (!view.Inside(a, b)) return 0;
    // A piece's sum is the amplitude times its length, and its noise's energy sigma2 times its length.
    sum += (view.Energy(a, b) - piece * sigma2) / (piece * piece);
  }
  return sum / k;
}

namespace {

// The evidence in nats for tone over a gap's piece [a, b), `units` long, at
// level A. In fades also at any level down to kFadeFloor of it, over each
// half of the piece alike: a faded mark fills the piece, where the edge of
// a strong mark next to it, moved by jitter or weighting, fills one end.
double FadedGapLlr(const StreamView& view, double a, double b, double units, double A, double sigma2, bool fading) {
  double llr = KeyedLlr(A, std::sqrt(view.Energy(a, b)), units, Tempered(sigma2, A));
  if (!fading) return llr;
  const double mid = 0.5 * (a + b);
  const double first = std::sqrt(view.Energy(a, mid)), second = std::sqrt(view.Energy(mid, b));
  for (double level = 0.5 * A; level >= kFadeFloor * A; level *= 0.5) {
    const double t = Tempered(sigma2, level);
    llr = std::max(llr, std::min(KeyedLlr(level, first, 0.5 * units, t), KeyedLlr(level, second, 0.5 * units, t)));
  }
  return llr;
}

}  // namespace

double Misfit(const StreamView& view, const std::vector<Mark>& marks, double from, double end, int tailUnits, double origin,
              double unit, const std::vector<double>& amp, double sigma2, bool fading) {
  if (tailUnits == 0) return 1e9;
  double worst = 0;
  for (const Mark& m : marks) {
    if (m.start < from) continue;
    const double a = origin + m.start * unit, b = a + m.length * unit;
    if (!view.Inside(a, b)) return 1e9;
    const double A = AmpOver(amp, m.start, m.length);
    worst = std::max(worst, -MarkLlr(view, a, b, A, m.length, Tempered(sigma2, A)));
  }
  double afterEnd = 0;
  for (const Piece& p : GapPieces(marks, from, end + tailUnits)) {
    const double a = origin + p.start * unit, b = a + p.length * unit;
    if (!view.Inside(a, b)) return 1e9;
    const double A = AmpOver(amp, p.start, p.length);
    const double llr = FadedGapLlr(view, a, b, p.length, A, sigma2, fading);
    worst = std::max(worst, llr);
    if (p.start >= end) afterEnd += std::max(0.0, llr);
  }
  return std::max(worst, afterEnd);
}

}  // namespace tirvo::audio
