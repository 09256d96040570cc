// sync_search.cpp - The call sign and name found by a dynamic programme over their characters on each speed's unit grid.
#include "audio/sync_search.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "audio/frame_fit.h"
#include "audio/frame_likelihoods.h"
#include "audio/morse.h"

namespace tirvo::audio {
namespace {

// Gaps the search allows, in whole units: within a word, and between the call sign and the name.
constexpr int kMinCharGap = 2, kMaxCharGap = 8;
constexpr int kMinWordGap = 4, kMaxWordGap = 16;

struct SyncChar {
  char c;
  bool afterBlank;
  int length;
  std::vector<KeyElement> elements;
};

const std::vector<SyncChar>& SyncChars() {
  static const std::vector<SyncChar> chars = [] {
    std::vector<SyncChar> v;
    bool blank = false;
    for (char c : kSyncText) {
      if (c == ' ') {
        blank = true;
        continue;
      }
      v.push_back({c, blank, MorseLength(c), MorseElements(c)});
      blank = false;
    }
    return v;
  }();
  return chars;
}

// The gaps the search allows after character j (whole units): within a
// word, or between the call sign and the name.
std::pair<int, int> GapsAfter(int j) {
  const bool word = SyncChars()[static_cast<std::size_t>(j) + 1].afterBlank;
  return word ? std::pair{kMinWordGap, kMaxWordGap} : std::pair{kMinCharGap, kMaxCharGap};
}

}  // namespace

const std::vector<double>& TextbookSyncOffsets() {
  static const std::vector<double> offsets = [] {
    std::vector<double> o;
    double at = 0;
    for (const SyncChar& c : SyncChars()) {
      if (!o.empty()) at += c.afterBlank ? kWordGap : kCharGap;
      o.push_back(at);
      at += c.length;
    }
    return o;
  }();
  return offsets;
}

namespace {

void SyncMarksInto(const std::vector<double>& offsets, std::vector<Mark>& marks) {
  marks.clear();
  const auto& chars = SyncChars();
  for (std::size_t j = 0; j < chars.size() && j < offsets.size(); ++j)
    for (const KeyElement& e : chars[j].elements) marks.push_back({offsets[j] + e.start, static_cast<double>(e.length)});
}

}  // namespace

std::vector<Mark> SyncMarks(const std::vector<double>& offsets) {
  std::vector<Mark> marks;
  SyncMarksInto(offsets, marks);
  return marks;
}

std::vector<double> SyncEnds(const std::vector<double>& offsets) {
  std::vector<double> ends;
  const auto& chars = SyncChars();
  for (std::size_t j = 0; j < chars.size() && j < offsets.size(); ++j) ends.push_back(offsets[j] + chars[j].length);
  return ends;
}

double SyncUnits(const std::vector<double>& offsets) { return offsets.back() + SyncChars().back().length; }

double SyncZ(const StreamView& view, double start, double unit, const std::vector<double>& offsets, double* on, double* off) {
  return SyncZ(view, start, unit, offsets, GridEnergies{}, on, off);
}

double SyncZ(const StreamView& view, double start, double unit, const std::vector<double>& offsets, const GridEnergies& grid, double* on,
             double* off) {
  const double span = SyncUnits(offsets);
  if (!view.Inside(start - kPreUnits * unit, start + (span + kPreUnits) * unit)) return -1e9;
  // Asked for at every candidate of the search: the marks' room is kept.
  thread_local std::vector<Mark> marks;
  SyncMarksInto(offsets, marks);
  return KeyingZ(view, marks, -kPreUnits, span + kPreUnits, start, unit, grid, on, off);
}

void SearchSync(const StreamView& view, const std::vector<double>& units, const std::vector<double>& searchFrom,
                const std::vector<double>& searchTo, int path, double scoreBar, std::vector<SyncFound>& found) {
  const auto& chars = SyncChars();
  const int n = static_cast<int>(chars.size());
  int maxSpan = 0;
  for (int j = 0; j < n; ++j) maxSpan += chars[static_cast<std::size_t>(j)].length + (j == 0 ? 0 : GapsAfter(j - 1).second);
  std::vector<double> energy, x, X, sorted, on;
  std::vector<double> window, spare;  // the best start over each gap window, and the next level's
  std::vector<std::vector<double>> best(static_cast<std::size_t>(n));
  double perSample = 0;  // the noise's energy per baseband sample, once measured
  for (std::size_t ti = 0; ti < units.size(); ++ti) {
    const double unit = units[ti];
    const double from = std::max(searchFrom[ti], static_cast<double>(view.ws) + (kPreUnits + 1) * unit);
    const double to = std::min(searchTo[ti], static_cast<double>(view.we) - (maxSpan + kPreUnits + 1) * unit);
    if (to <= from) continue;
    // Unit energies on four grids a quarter unit apart.
    double noise = perSample * unit;
    for (int q = 0; q < 4; ++q) {
      const double origin = from - kPreUnits * unit + q * unit / 4;
      const int count = std::min(static_cast<int>((to - from) / unit) + maxSpan + 2 * kPreUnits + 2,
                                 static_cast<int>((static_cast<double>(view.we) - 2 - origin) / unit));
      if (count <= maxSpan + 2 * kPreUnits || !view.Inside(origin, origin + count * unit)) continue;
      const auto N = static_cast<std::size_t>(count);
      energy.resize(N);
      // Each unit's end is the next one's start: one running sum looked up a unit.
      cd before = view.At(origin);
      for (std::size_t k = 0; k < N; ++k) {
        const cd after = view.At(origin + static_cast<double>(k + 1) * unit);
        energy[k] = std::norm(after - before);
        before = after;
      }
      // The noise's energy per unit from the quieter units (keying is never
      // more than about half of them): the 30th percentile of an exponential
      // is 0.357 of its mean. Noise's energy over a unit grows with the
      // samples in it, so one estimate per sample, made on the first grid
      // searched, serves every speed and grid: made on each of them, the
      // selection cost a twentieth of the whole decoding near the floor.
      if (noise <= 0) {
        sorted = energy;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(N * 3 / 10), sorted.end());
        noise = std::max(sorted[N * 3 / 10] / 0.357, 1e-30);
        perSample = noise / unit;
      }
      x.resize(N);
      X.assign(N + 1, 0.0);
      for (std::size_t k = 0; k < N; ++k) x[k] = energy[k] / noise - 1, X[k + 1] = X[k] + x[k];
      auto quiet = [&](std::size_t a, std::size_t b) { return X[std::min(b, N)] - X[std::min(a, N)]; };
      // Where each character can start, for a first character between from and to.
      std::vector<std::size_t> reachLo(static_cast<std::size_t>(n)), reachHi(static_cast<std::size_t>(n));
      {
        const auto first = static_cast<std::size_t>(kPreUnits);
        const auto lastStart = static_cast<std::size_t>(std::ceil((to - origin) / unit)) + 1;
        std::size_t lo = first, hi = lastStart;
        for (int j = 0; j < n; ++j) {
          if (j > 0) {
            const auto prevLength = static_cast<std::size_t>(chars[static_cast<std::size_t>(j) - 1].length);
            const auto [gLo, gHi] = GapsAfter(j - 1);
            lo += prevLength + static_cast<std::size_t>(gLo);
            hi += prevLength + static_cast<std::size_t>(gHi);
          }
          reachLo[static_cast<std::size_t>(j)] = lo, reachHi[static_cast<std::size_t>(j)] = hi;
        }
      }
      // From the last character back: the best of characters j.. with j starting at unit k.
      for (int j = n - 1; j >= 0; --j) {
        const SyncChar& sc = chars[static_cast<std::size_t>(j)];
        auto& bj = best[static_cast<std::size_t>(j)];
        bj.assign(N, -1e300);
        const bool last = j == n - 1;
        const auto [gLo, gHi] = last ? std::pair{0, 0} : GapsAfter(j);
        const auto len = static_cast<std::size_t>(sc.length);
        const std::size_t kLo = reachLo[static_cast<std::size_t>(j)];
        const std::size_t kEnd = len < N ? std::min(reachHi[static_cast<std::size_t>(j)] + 1, N - len) : 0;
        // The character's keyed-against-quiet sum at every start, an element at
        // a time: a loop the compiler widens, each start's terms added in the
        // same order as one start at a time would.
        on.assign(N, 0.0);
        for (const KeyElement& e : sc.elements) {
          const auto es = static_cast<std::size_t>(e.start), ee = static_cast<std::size_t>(e.start + e.length);
          for (std::size_t k = kLo; k < kEnd; ++k) on[k] += X[k + ee] - X[k + es];
        }
        // The best next character within the gaps allowed: the running sums
        // make a gap's cost X[end] - X[s], so each start s is worth
        // best[j + 1][s] - X[s] alone, and every gap band is a window of the
        // same width over those. The windows' maxima come from maxima over
        // 2^level starts, two lookups a window; which gap gave the maximum is
        // asked for only on the paths of the alignments found (bestGap).
        const std::size_t width = static_cast<std::size_t>(gHi - gLo + 1);
        std::size_t half = 1;
        if (!last && kEnd > kLo) {
          const auto& bn = best[static_cast<std::size_t>(j) + 1];
          const std::size_t sLo = kLo + len + static_cast<std::size_t>(gLo);
          const std::size_t spanStarts = kEnd - kLo - 1 + width;
          window.resize(spanStarts), spare.resize(spanStarts);
          // Past the stream's last unit nothing starts.
          for (std::size_t i = 0; i < spanStarts; ++i) window[i] = sLo + i < N ? bn[sLo + i] - X[sLo + i] : -1e300;
          for (; 2 * half <= width; half *= 2) {
            const std::size_t count = spanStarts + 1 - 2 * half;
            for (std::size_t i = 0; i < count; ++i) spare[i] = std::max(window[i], window[i + half]);
            std::swap(window, spare);
          }
        }
        for (std::size_t k = kLo; k < kEnd; ++k) {
          double v = 2 * on[k] - quiet(k, k + len);
          const std::size_t end = k + len;
          if (last) {
            if (end + kPreUnits > N) continue;
            v -= quiet(end, end + kPreUnits);
          } else {
            const double rest = std::max(window[k - kLo], window[k - kLo + width - half]);
            if (rest <= -1e299) continue;
            v += rest + X[end];
          }
          if (j == 0) {
            if (k < static_cast<std::size_t>(kPreUnits)) continue;
            v -= quiet(k - kPreUnits, k);
          }
          bj[k] = v;
        }
      }
      // The gap after character j, ending at `end`, on the best path: the
      // shortest of those that give the window's maximum.
      auto bestGap = [&](int j, std::size_t end) {
        const auto [lo, hi] = GapsAfter(j);
        const auto& bn = best[static_cast<std::size_t>(j) + 1];
        double rest = -1e300;
        int arg = 0;
        const std::size_t sHi = std::min(N - 1, end + static_cast<std::size_t>(hi));
        for (std::size_t s = end + static_cast<std::size_t>(lo); s <= sHi; ++s) {
          const double r = bn[s] - X[s];
          if (r > rest) rest = r, arg = static_cast<int>(s - end);
        }
        return arg;
      };
      const auto& b0 = best[0];
      for (std::size_t k = kPreUnits; k < N; ++k) {
        const double start = origin + static_cast<double>(k) * unit;
        if (start < from) continue;
        if (start >= to) break;
        if (b0[k] < scoreBar || (k > 0 && b0[k - 1] > b0[k]) || (k + 1 < N && b0[k + 1] >= b0[k])) continue;
        SyncFound d;
        d.start = start, d.unit = unit, d.path = path, d.speed = ti;
        std::size_t at = k;
        for (int j = 0; j < n; ++j) {
          d.offsets.push_back(static_cast<double>(at - k));
          if (j + 1 < n) at += static_cast<std::size_t>(chars[static_cast<std::size_t>(j)].length + bestGap(j, at + static_cast<std::size_t>(chars[static_cast<std::size_t>(j)].length)));
        }
        d.z = SyncZ(view, d.start, d.unit, d.offsets, GridEnergies{energy.data() + k, static_cast<std::ptrdiff_t>(N - k)});
        if (d.z >= kSyncThreshold) found.push_back(std::move(d));
      }
    }
  }
}

SyncFound RefineSync(const StreamView& view, const SyncFound& d) {
  // The search's characters stand on a coarse grid of speeds and whole
  // units, and where its speed is a little off it makes up with the gaps. So
  // the unit is refined with each character left where it was found, give or
  // take half a unit, and the start and offsets follow.
  const auto& chars = SyncChars();
  SyncFound best = d;
  for (int i = -10; i <= 10; ++i) {
    const double u = d.unit * (1 + 0.0025 * i);
    std::vector<double> at(chars.size());
    for (std::size_t j = 0; j < chars.size() && j < d.offsets.size(); ++j) {
      const double found = d.start + d.offsets[j] * d.unit;
      double bestOn = -1;
      for (int k = -4; k <= 4; ++k) {
        const double a = found + k * u / 8;
        double on = 0;
        for (const KeyElement& e : chars[j].elements) {
          const double x = a + e.start * u, y = x + e.length * u;
          if (view.Inside(x, y)) on += view.Energy(x, y);
        }
        if (on > bestOn) bestOn = on, at[j] = a;
      }
    }
    std::vector<double> offsets(chars.size());
    for (std::size_t j = 0; j < chars.size(); ++j) offsets[j] = (at[j] - at[0]) / u;
    const double z = SyncZ(view, at[0], u, offsets);
    if (z > best.z) best.z = z, best.start = at[0], best.unit = u, best.offsets = std::move(offsets);
  }
  return best;
}

}  // namespace tirvo::audio
