// stream_view.cpp - Running sums along a tone, the likelihood of a keyed stretch, and the fine retuning for one beacon.
#include "audio/stream_view.h"

#include <algorithm>
#include <cmath>

namespace tirvo::audio {
namespace {

// ln I0(x), for x >= 0 (Abramowitz and Stegun 9.8.1 and 9.8.2).
double LogI0Exact(double x) {
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::log(1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
  }
  const double t = 3.75 / x;
  const double p = 0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 +
                   t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
  return x - 0.5 * std::log(x) + std::log(p);
}

}  // namespace

double LogI0(double x) {
  // Fine where it bends, and on to where a strong signal's dashes reach.
  constexpr double kStep = 1.0 / 32, kTop = 64;
  constexpr double kWideStep = 0.25, kWideTop = 2048;
  static const std::vector<double> wide = [] {
    std::vector<double> t(static_cast<std::size_t>(kWideTop / kWideStep) + 2);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = LogI0Exact(static_cast<double>(i) * kWideStep);
    return t;
  }();
  if (x >= kTop && x < kWideTop) {
    const double f = x / kWideStep;
    const auto i = static_cast<std::size_t>(f);
    return wide[i] + (f - static_cast<double>(i)) * (wide[i + 1] - wide[i]);
  }
  static const std::vector<double> table = [] {
    std::vector<double> t(static_cast<std::size_t>(kTop / kStep) + 2);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = LogI0Exact(static_cast<double>(i) * kStep);
    return t;
  }();
  if (!(x < kTop)) return LogI0Exact(x);
  const double f = x / kStep;
  const auto i = static_cast<std::size_t>(f);
  return table[i] + (f - static_cast<double>(i)) * (table[i + 1] - table[i]);
}

double PiecesLlr(const StreamView& view, double a, double b, double A, double units, double sigma2, double whole) {
  constexpr int kMaxPieces = 8;
  const int k = std::min(static_cast<int>(units + 0.5), kMaxPieces);
  const double step = (b - a) / k;
  double x[kMaxPieces], sum = 0;
  for (int i = 0; i < k; ++i) sum += x[i] = 2 * A * std::sqrt(view.Energy(a + i * step, a + (i + 1) * step)) / sigma2;
  // ln I0(x) < x: where even that leaves the pieces under the whole, they
  // are not worked out.
  const double price = units * A * A / sigma2 + kPhaseBreakNats;
  if (sum - price <= whole) return whole;
  double pieces = -price;
  for (int i = 0; i < k; ++i) pieces += LogI0(x[i]);
  return pieces > whole ? pieces : whole;
}

void Derotate(const FrontEnd& fe, const Track& t, std::int64_t ws, std::int64_t we, std::vector<cd>& out, cd& phasor) {
  const std::size_t len = static_cast<std::size_t>(we - ws);
  const std::size_t from = out.empty() ? 0 : out.size() - 1;
  if (from == 0) {
    out.assign(1, cd(0, 0));
    phasor = cd(1, 0);
  }
  out.resize(len + 1);
  cd acc = out[from];
  const std::size_t ring = fe.RingSize();
  std::size_t slot = fe.RingSlot(ws + static_cast<std::int64_t>(from));
  // The track changes slowly: one rotation step per short stretch.
  constexpr std::size_t kStretch = 32;
  for (std::size_t i0 = from; i0 < len; i0 += kStretch) {
    const double mid = static_cast<double>(ws) + static_cast<double>(i0) + 0.5 * kStretch;
    const cd step = std::polar(1.0, -2 * kPi * t.Hz(mid) / fe.Rate());
    const std::size_t i1 = std::min(len, i0 + kStretch);
    // The products written out as std::complex forms them, less its rescue
    // of an infinite product from an undefined one, which no sound needs:
    // this loop runs over every sample of the window, three tracks a search.
    double accRe = acc.real(), accIm = acc.imag(), rotRe = phasor.real(), rotIm = phasor.imag();
    const double stepRe = step.real(), stepIm = step.imag();
    for (std::size_t i = i0; i < i1; ++i) {
      const cf v = fe.InSlot(slot);
      if (++slot == ring) slot = 0;
      const double vRe = v.real(), vIm = v.imag();
      accRe += vRe * rotRe - vIm * rotIm;
      accIm += vRe * rotIm + vIm * rotRe;
      const double nextRe = rotRe * stepRe - rotIm * stepIm;
      rotIm = rotRe * stepIm + rotIm * stepRe;
      rotRe = nextRe;
      out[i + 1] = cd(accRe, accIm);
    }
    acc = cd(accRe, accIm);
    phasor = cd(rotRe, rotIm);
    phasor /= std::abs(phasor);
  }
}

void Retune(StreamView& view, std::vector<cd>& out, const std::vector<Mark>& marks, double start, double unit, double fsb) {
  // Phase steps between pieces a unit long, a unit or two apart: inside a
  // mark (a dash gives two) and across a gap (a dot and the dot after it).
  struct Step {
    cd z;
    double t, dt;
    bool inside;  // both pieces in one mark
  };
  std::vector<Step> steps;
  if (marks.empty()) return;
  const double span = marks.back().End();
  const double mid = 0.5 * span;
  struct Piece {
    double start;  // units
    cd sum;
    std::size_t mark;
  };
  std::vector<Piece> pieces;
  for (std::size_t j = 0; j < marks.size(); ++j) {
    const Mark& m = marks[j];
    const int n = std::max(1, static_cast<int>(std::lround(m.length)));
    const double len = m.length / n;
    for (int k = 0; k < n; ++k) {
      const double a = start + (m.start + k * len) * unit, b = a + len * unit;
      if (!view.Inside(a, b)) continue;
      pieces.push_back({m.start + k * len, view.Sum(a, b), j});
    }
  }
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const double d = pieces[i + 1].start - pieces[i].start;
    if (d > 2.6) continue;
    steps.push_back({pieces[i + 1].sum * std::conj(pieces[i].sum), (pieces[i].start - mid) * unit / fsb, d * unit / fsb,
                     pieces[i + 1].mark == pieces[i].mark});
  }
  if (steps.size() < 4) return;
  // The frequency left over at knots every 1.5 seconds, each from the steps
  // within two seconds of it, and a straight line between knots.
  const double T = unit / fsb, spanSeconds = span * T;
  const double aMax = std::min(8.0, 0.4 / T);
  const int knots = std::max(2, static_cast<int>(std::ceil(spanSeconds / 1.5)) + 1);
  constexpr int kGrid = 24;
  // How much a step at `t` counts for the knot at `tk` (seconds).
  auto weight = [](double t, double tk) { return std::abs(t - tk) < 2.0 ? 1.0 - std::abs(t - tk) / 2.0 : 0.0; };
  std::vector<double> knotT(static_cast<std::size_t>(knots));
  // Per knot and candidate frequency, how well the steps inside marks and
  // those across gaps line up with it.
  std::vector<double> inside(static_cast<std::size_t>(knots * (2 * kGrid + 1)), 0.0), across(inside.size(), 0.0);
  for (int k = 0; k < knots; ++k) {
    const double tk = -0.5 * spanSeconds + spanSeconds * k / (knots - 1);
    knotT[static_cast<std::size_t>(k)] = tk;
    for (int i = -kGrid; i <= kGrid; ++i) {
      const double a = aMax * i / kGrid;
      const std::size_t slot = static_cast<std::size_t>(k * (2 * kGrid + 1) + i + kGrid);
      for (const auto& st : steps) {
        const double w = weight(st.t, tk);
        if (w == 0) continue;
        const double ang = -2 * kPi * a * st.dt;
        (st.inside ? inside : across)[slot] += w * (st.z.real() * std::cos(ang) - st.z.imag() * std::sin(ang));
      }
    }
  }
  // Each knot's frequency from the steps given; what the steps inside marks
  // make of those frequencies, and how far noise alone moves that (from the
  // parts of those steps the frequencies leave unexplained).
  auto fit = [&](bool withAcross, std::vector<double>& hz, double* noise) {
    hz.assign(static_cast<std::size_t>(knots), 0.0);
    double insideSum = 0, var = 0;
    for (int k = 0; k < knots; ++k) {
      double best = -1e300;
      std::size_t bestSlot = 0;
      for (int i = -kGrid; i <= kGrid; ++i) {
        const std::size_t slot = static_cast<std::size_t>(k * (2 * kGrid + 1) + i + kGrid);
        const double sum = inside[slot] + (withAcross ? across[slot] : 0.0);
        if (sum > best) best = sum, bestSlot = slot, hz[static_cast<std::size_t>(k)] = aMax * i / kGrid;
      }
      insideSum += inside[bestSlot];
      if (!noise) continue;
      for (const auto& st : steps) {
        const double w = weight(st.t, knotT[static_cast<std::size_t>(k)]);
        if (w == 0 || !st.inside) continue;
        const double ang = -2 * kPi * hz[static_cast<std::size_t>(k)] * st.dt;
        const double off = st.z.real() * std::sin(ang) + st.z.imag() * std::cos(ang);
        var += w * w * off * off;
      }
    }
    if (noise) *noise = std::sqrt(var);
    return insideSum;
  };
  // A transmitter's oscillator runs on through the gaps, and the steps
  // across them pin the frequency down best. Many keyers made in software
  // start each element's tone afresh, though: their phase jumps at every
  // mark by an amount that depends on the gap, and the steps across gaps
  // then agree on a frequency off by a few hertz, which spoils every dash.
  // Where the frequency from all steps costs the steps inside marks more
  // than a twentieth of what their own frequency gives them, and more than
  // noise would, the gaps are not trusted.
  std::vector<double> knotHz, insideHz;
  double noise = 0;
  const double withAll = fit(true, knotHz, nullptr);
  const double insideOnly = fit(false, insideHz, &noise);
  if (insideOnly - withAll > std::max(0.05 * insideOnly, 3 * noise)) knotHz = insideHz;
  bool any = false;
  for (double hz : knotHz) any = any || hz != 0;
  if (!any) return;
  auto residual = [&](double t) {
    if (t <= knotT.front()) return knotHz.front();
    if (t >= knotT.back()) return knotHz.back();
    const double f = (t - knotT.front()) / (knotT.back() - knotT.front()) * (knots - 1);
    const auto i = std::min(static_cast<std::size_t>(f), static_cast<std::size_t>(knots - 2));
    return knotHz[i] + (f - static_cast<double>(i)) * (knotHz[i + 1] - knotHz[i]);
  };
  // A copy of the running sum, turned from a little before the beacon on to
  // the window's end, as the decoder may try characters beyond this keying's end.
  const std::vector<cd>& in = *view.prefix;
  out = in;
  const double from = start - 4 * unit;
  const auto i0 = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(from) - view.ws));
  const std::size_t i1 = out.size() - 1;
  cd phasor(1, 0);
  constexpr std::size_t kStretch = 32;
  for (std::size_t j0 = i0; j0 < i1; j0 += kStretch) {
    const double t = (static_cast<double>(view.ws + static_cast<std::int64_t>(j0)) + 0.5 * kStretch - start) / fsb - mid * T;
    const cd step = std::polar(1.0, -2 * kPi * residual(t) / fsb);
    for (std::size_t i = j0; i < std::min(i1, j0 + kStretch); ++i) {
      phasor *= step;
      out[i + 1] = out[i] + (in[i + 1] - in[i]) * phasor;
    }
    phasor /= std::abs(phasor);
  }
  view.prefix = &out;
}

}  // namespace tirvo::audio
