// beacon_decoder.cpp - From samples to beacons: decimation, waterfall, tone tracks, sync search and frame decoding.
#include "beacon_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>

#include "morse.h"

namespace tirvo::audio {
namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kLowHz = 200, kHighHz = 2000;
constexpr double kCentreHz = 0.5 * (kLowHz + kHighHz);
constexpr double kKeptSeconds = 96;      // more than the longest beacon at 8 WPM and one analysis step
constexpr int kRowsPerBlock = 10;        // waterfall rows of ~100 ms make one block of ~1 s for tracking
constexpr int kRowsPerSearch = 20;       // a sync search every ~2 s
constexpr int kRowsPerLook = 1;          // a look at the syncs waiting for their frame every ~0.1 s
constexpr double kForcedHalfWidthHz = 40;  // a tone chosen by hand is followed this far, for drift
constexpr int kPaths = 3;                // tones followed at once: a carrier or another signal cannot take the only one
constexpr double kMinUnit = 1.2 / 40, kMaxUnit = 1.2 / 8;
constexpr double kUnitStep = 1.008;      // the speed grid of the sync search
constexpr double kSyncThreshold = 8;     // sync statistic (about a standard normal in noise) worth a closer look
constexpr double kEmitZ = 16;            // the same after refinement, for a beacon to be reported
constexpr double kMaxUnitSnr = 25;       // the per-unit SNR the likelihoods believe at most
constexpr double kFloorSnrDb = -20;      // no beacon is copied below this
constexpr double kFloorConfidence = 0.01;  // exact frames measured down to -16 dB all had more
constexpr int kMaxCharUnits = 19, kMaxGap = kWordGap;
constexpr int kPreUnits = 3;             // units of silence expected before the call sign and after the name
constexpr double kSingleLookSnrDb = 0;   // from here a certain frame needs one look, below two a word gap apart
constexpr double kMaxCertainMisfit = 8;  // nats: exact frames measured 0 to 2 (1 in 800 more), frames of a beacon not yet over 18 and more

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

// The same from a table, as it is taken for every element of every character tried.
double LogI0(double x) {
  constexpr double kStep = 1.0 / 32, kTop = 64;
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

void Fft(std::vector<cf>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * kPi / static_cast<double>(len);
    const cf wl(static_cast<float>(std::cos(ang)), static_cast<float>(std::sin(ang)));
    for (std::size_t i = 0; i < n; i += len) {
      cf w(1, 0);
      for (std::size_t j = 0; j < len / 2; ++j) {
        const cf u = a[i + j], v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

// The known start of every beacon, as key-down elements on the unit grid.
struct SyncPattern {
  std::vector<KeyElement> elements;
  int units = 0;      // call sign and name, first element to last
  int onUnits = 0;
  int spanUnits = 0;  // with the silence expected around it
  std::vector<int> offUnits;  // units of that span with the key up
};
const SyncPattern& Sync() {
  static const SyncPattern p = [] {
    SyncPattern s;
    s.elements = KeyText("QZ9QXV TIRVO", s.units);
    for (const auto& e : s.elements) s.onUnits += e.length;
    s.spanUnits = s.units + 2 * kPreUnits;
    for (int k = -kPreUnits; k < s.units + kPreUnits; ++k) {
      bool covered = false;
      for (const auto& e : s.elements) covered = covered || (k >= e.start && k < e.start + e.length);
      if (!covered) s.offUnits.push_back(k);
    }
    return s;
  }();
  return p;
}
// The longest a beacon can be, in units: the sync, then 15 of the longest characters with word gaps.
int MaxBeaconUnits() { return Sync().units + 15 * (kMaxCharUnits + kMaxGap) + kPreUnits; }

// Units of hexadecimal digit c (0..15).
int HexLength(int c) {
  static const std::array<int, 16> lengths = [] {
    std::array<int, 16> l{};
    for (int i = 0; i < 16; ++i) l[static_cast<std::size_t>(i)] = MorseLength(kHexDigits[static_cast<std::size_t>(i)]);
    return l;
  }();
  return lengths[static_cast<std::size_t>(c)];
}

// A sync found, waiting for its frame to be complete; hz is its track's baseband tone at the start.
struct Pending {
  double start, unit, z, hz;
  // The search whose tracks it was last judged on with a word gap after it
  // in view: more looks on the same tracks would only say the same.
  std::int64_t judgedOn = -1;
  // Rejected outright at a look, it is looked at again only from this row on.
  std::int64_t nextLookRow = 0;
  // A weak beacon's certain frame waiting for a second look to agree: the
  // frame, its end (seconds) and the stream's end (baseband sample) then.
  std::string frame;
  double endSeconds = 0;
  double lookedAt = 0;
};

struct Detection {
  double z;
  double start;  // absolute baseband sample of the first element
  double unit;   // samples per unit
  int path;
  std::size_t speed;  // index of the speed searched
};

}  // namespace

struct BeaconDecoder::Impl {
  Impl(double rate, OnBeacon cb) : fs(rate), onBeacon(std::move(cb)) {
    if (!(rate >= 8000 && rate <= 192000)) throw std::invalid_argument("sample rate outside 8000..192000 Hz");
    decim = std::max(1, static_cast<int>(fs / 2700));
    fsb = fs / decim;
    // Low-pass for the complex baseband: flat to 900 Hz, closed before what would alias into it.
    const double pass = 0.5 * (kHighHz - kLowHz), stop = fsb - pass;
    int taps = static_cast<int>(std::ceil(3.3 * fs / (stop - pass)));
    taps |= 1;
    const double cut = 0.5 * (pass + stop) / fs;
    h.resize(static_cast<std::size_t>(taps));
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
      const double m = i - 0.5 * (taps - 1);
      const double sinc = m == 0 ? 2 * cut : std::sin(2 * kPi * cut * m) / (kPi * m);
      const double w = 0.54 - 0.46 * std::cos(2 * kPi * i / (taps - 1));
      h[static_cast<std::size_t>(i)] = static_cast<float>(sinc * w);
      sum += sinc * w;
    }
    for (float& v : h) v = static_cast<float>(v / sum);
    delaySeconds = 0.5 * (taps - 1) / fs;
    nco = cd(1, 0);
    ncoStep = std::polar(1.0, -2 * kPi * kCentreHz / fs);

    // Waterfall: bins of about 6 Hz, rows every ~100 ms.
    nfft = 256;
    while (nfft * 1.414 < fsb / 6) nfft *= 2;
    hop = static_cast<int>(std::lround(fsb / 10));
    binHz = fsb / nfft;
    lowBin = static_cast<int>(std::ceil((kLowHz - kCentreHz) / binHz));
    highBin = static_cast<int>(std::floor((kHighHz - kCentreHz) / binHz));
    bins = highBin - lowBin + 1;
    hann.resize(static_cast<std::size_t>(nfft));
    for (int i = 0; i < nfft; ++i) hann[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / nfft));
    fftBuf.resize(static_cast<std::size_t>(nfft));

    ringCap = static_cast<std::size_t>(kKeptSeconds * fsb);
    ring.resize(ringCap);
    blockCap = static_cast<std::size_t>(kKeptSeconds) + 2;
    blocks.assign(blockCap, std::vector<float>(static_cast<std::size_t>(bins), 0.f));
    blockCentre.assign(blockCap, 0.0);
    rowAcc.assign(static_cast<std::size_t>(bins), 0.f);
    rowTimeAcc.assign(static_cast<std::size_t>(bins), 0.f);
    blockTimes.assign(blockCap, std::vector<float>(static_cast<std::size_t>(bins), 0.f));

    for (double u = kMinUnit; u <= kMaxUnit * 1.0001; u *= kUnitStep) units.push_back(u * fsb);
    searchedTo.assign(units.size(), 0.0);
  }

  // --- Decimation to complex baseband ---
  void Push(const float* x, std::size_t n) {
    pushed += n;
    const std::size_t taps = h.size();
    for (std::size_t i = 0; i < n; ++i) {
      // A sample that is not a number would spoil every sum after it.
      const cd m = nco * (std::isfinite(x[i]) ? static_cast<double>(x[i]) : 0.0);
      nco *= ncoStep;
      br.push_back(static_cast<float>(m.real()));
      bi.push_back(static_cast<float>(m.imag()));
      if (++sinceOut == decim && br.size() >= taps) {
        sinceOut = 0;
        const float* pr = br.data() + br.size() - taps;
        const float* pi = bi.data() + bi.size() - taps;
        float sr = 0, si = 0;
        for (std::size_t k = 0; k < taps; ++k) {
          sr += h[k] * pr[k];
          si += h[k] * pi[k];
        }
        Baseband(cf(sr, si));
      } else if (sinceOut == decim) {
        sinceOut = 0;
      }
      if (br.size() >= taps + 4096) {
        br.erase(br.begin(), br.end() - static_cast<std::ptrdiff_t>(taps));
        bi.erase(bi.begin(), bi.end() - static_cast<std::ptrdiff_t>(taps));
        nco /= std::abs(nco);
      }
    }
  }

  cf& At(std::int64_t i) { return ring[static_cast<std::size_t>(i) % ringCap]; }

  void Baseband(cf v) {
    At(bbCount) = v;
    ++bbCount;
    if (bbCount >= nfft && (bbCount - nfft) % hop == 0) Row();
  }

  void Row() {
    for (int i = 0; i < nfft; ++i) fftBuf[static_cast<std::size_t>(i)] = At(bbCount - nfft + i) * hann[static_cast<std::size_t>(i)];
    Fft(fftBuf);
    const double centre = static_cast<double>(bbCount) - 0.5 * nfft;
    WaterfallRow row;
    const bool wantRow = static_cast<bool>(onRow);
    if (wantRow) {
      row.timeSeconds = centre / fsb - delaySeconds;
      row.firstHz = kCentreHz + lowBin * binHz;
      row.binHz = binHz;
      row.powerDb.resize(static_cast<std::size_t>(bins));
    }
    for (int b = 0; b < bins; ++b) {
      const int k = (lowBin + b + nfft) % nfft;
      const float p = std::norm(fftBuf[static_cast<std::size_t>(k)]);
      rowAcc[static_cast<std::size_t>(b)] += p;
      rowTimeAcc[static_cast<std::size_t>(b)] += p * static_cast<float>(rowsInBlock);
      if (wantRow) row.powerDb[static_cast<std::size_t>(b)] = 10.f * std::log10(p + 1e-20f);
    }
    if (wantRow) onRow(row);
    rowCentreAcc += centre;
    if (++rowsInBlock == kRowsPerBlock) {
      const std::size_t slot = static_cast<std::size_t>(blockCount) % blockCap;
      CloseBlock(slot, kRowsPerBlock);
      rowCentreAcc = 0;
      rowsInBlock = 0;
      ++blockCount;
    }
    ++rowCount;
    if (rowCount % kRowsPerSearch == 0) Analyse(false, true);
    else if (rowCount % kRowsPerLook == 0 && !pending.empty()) Analyse(false, false);
  }

  // A block keeps, per bin, its power and when in the block that power came:
  // a keyed tone that drifts is where it was when it was keyed, not at the block's middle.
  void CloseBlock(std::size_t slot, int rows) {
    blocks[slot] = rowAcc;
    blockCentre[slot] = rowCentreAcc / rows;
    for (std::size_t b = 0; b < rowAcc.size(); ++b)
      blockTimes[slot][b] = rowAcc[b] > 0 ? static_cast<float>((rowTimeAcc[b] / rowAcc[b] - 0.5 * (rows - 1)) * hop) : 0.f;
    std::fill(rowAcc.begin(), rowAcc.end(), 0.f);
    std::fill(rowTimeAcc.begin(), rowTimeAcc.end(), 0.f);
  }

  // --- Tone tracks: the best paths through the last blocks' spectra ---
  struct Track {
    std::vector<double> centre;  // baseband sample of each point
    std::vector<double> hz;      // baseband frequency there
    double heardHz = 0;          // where the tone last stood out; at the end if it never did
    double Hz(double at) const {
      if (hz.empty()) return 0;
      if (at <= centre.front()) return hz.front();
      if (at >= centre.back()) return hz.back();
      const auto it = std::upper_bound(centre.begin(), centre.end(), at);
      const std::size_t j = static_cast<std::size_t>(it - centre.begin());
      const double a = (at - centre[j - 1]) / (centre[j] - centre[j - 1]);
      return hz[j - 1] + a * (hz[j] - hz[j - 1]);
    }
  };

  std::vector<Track> Tracks(std::int64_t firstBlock) {
    std::vector<Track> out;
    const std::size_t nb = static_cast<std::size_t>(blockCount - firstBlock);
    if (nb == 0) return out;
    const std::size_t nbins = static_cast<std::size_t>(bins);
    // Each block's excess over its own noise floor, compressed so that a strong
    // steady carrier does not outweigh a keyed signal by much.
    std::vector<float> score(nb * nbins);
    std::vector<float> tmp(nbins);
    for (std::size_t b = 0; b < nb; ++b) {
      const auto& q = blocks[static_cast<std::size_t>(firstBlock + static_cast<std::int64_t>(b)) % blockCap];
      tmp = q;
      std::nth_element(tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(nbins / 2), tmp.end());
      const float floor = std::max(tmp[nbins / 2], 1e-30f);
      for (std::size_t k = 0; k < nbins; ++k) score[b * nbins + k] = std::log1p(std::max(0.f, q[k] / floor - 1.f));
    }
    // A tone chosen by hand is the only one followed, and followed as it
    // drifts: one path, kept within kForcedHalfWidthHz of where it was chosen.
    if (forced)
      for (std::size_t k = 0; k < nbins; ++k)
        if (std::abs(kCentreHz + (lowBin + static_cast<double>(k)) * binHz - *forced) > kForcedHalfWidthHz)
          for (std::size_t b = 0; b < nb; ++b) score[b * nbins + k] = -1e3f;
    std::vector<float> acc(nb * nbins);
    std::vector<int> from(nb * nbins);
    for (int p = 0; p < (forced ? 1 : kPaths); ++p) {
      for (std::size_t k = 0; k < nbins; ++k) acc[k] = score[k];
      for (std::size_t b = 1; b < nb; ++b) {
        for (std::size_t k = 0; k < nbins; ++k) {
          float best = -1e30f;
          int arg = 0;
          for (int d = -2; d <= 2; ++d) {
            const int j = static_cast<int>(k) + d;
            if (j < 0 || j >= bins) continue;
            const float v = acc[(b - 1) * nbins + static_cast<std::size_t>(j)] - 0.05f * static_cast<float>(d * d);
            if (v > best) best = v, arg = j;
          }
          acc[b * nbins + k] = best + score[b * nbins + k];
          from[b * nbins + k] = arg;
        }
      }
      std::vector<int> path(nb);
      path[nb - 1] = static_cast<int>(std::max_element(acc.begin() + static_cast<std::ptrdiff_t>((nb - 1) * nbins), acc.end()) -
                                      (acc.begin() + static_cast<std::ptrdiff_t>((nb - 1) * nbins)));
      for (std::size_t b = nb - 1; b > 0; --b) path[b - 1] = from[b * nbins + static_cast<std::size_t>(path[b])];
      // Sub-bin frequency in each block, then a local straight-line fit weighted by the excess.
      std::vector<double> f(nb), w(nb), x(nb);
      for (std::size_t b = 0; b < nb; ++b) {
        const std::size_t slot = static_cast<std::size_t>(firstBlock + static_cast<std::int64_t>(b)) % blockCap;
        const auto& q = blocks[slot];
        const int k = path[b];
        x[b] = blockCentre[slot] + blockTimes[slot][static_cast<std::size_t>(k)];
        double delta = 0;
        if (k > 0 && k + 1 < bins) {
          const double l = q[static_cast<std::size_t>(k - 1)], c = q[static_cast<std::size_t>(k)], r = q[static_cast<std::size_t>(k + 1)];
          const double den = l - 2 * c + r;
          if (den < 0) delta = std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
        }
        f[b] = (lowBin + k + delta) * binHz;
        // Cubed, so that blocks of noise beside a beacon (the path wanders
        // there) do not pull the line at the beacon's ends.
        const double sc = score[b * nbins + static_cast<std::size_t>(k)];
        w[b] = 1e-6 + sc * sc * sc;
      }
      Track t;
      for (std::size_t b = 0; b < nb; ++b) {
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        // The line is fitted in seconds, about this block's point, and read there.
        for (std::size_t j = b >= 2 ? b - 2 : 0; j < std::min(nb, b + 3); ++j) {
          const double dx = (x[j] - x[b]) / fsb;
          sw += w[j], sx += w[j] * dx, sy += w[j] * f[j], sxx += w[j] * dx * dx, sxy += w[j] * dx * f[j];
        }
        const double den = sw * sxx - sx * sx;
        const double y = den > 1e-9 * sw * sw ? (sy * sxx - sx * sxy) / den : sy / sw;
        t.centre.push_back(b == 0 ? x[b] : std::max(x[b], t.centre.back() + 1));
        t.hz.push_back(y);
      }
      // The tone followed is where the path last held a tone clearly above the
      // noise: after a beacon ends it wanders off with the noise.
      t.heardHz = t.hz.back();
      for (std::size_t b = nb; b-- > 0;)
        if (score[b * nbins + static_cast<std::size_t>(path[b])] >= 1.5f) {
          t.heardHz = t.hz[b];
          break;
        }
      out.push_back(std::move(t));
      // The next path looks elsewhere.
      for (std::size_t b = 0; b < nb; ++b)
        // Wide enough for the keying sidebands of a strong signal.
        for (int d = -10; d <= 10; ++d) {
          const int j = path[b] + d;
          if (j >= 0 && j < bins) score[b * nbins + static_cast<std::size_t>(j)] = 0;
        }
    }
    return out;
  }

  // --- Sync search and decoding on one track ---
  std::int64_t ws = 0, we = 0;   // the window's baseband samples [ws, we)
  // Per track, the running sum of the baseband turned to 0 Hz along it: any
  // stretch's matched-filter output is then one subtraction.
  std::vector<Track> tracks;             // of the last search
  std::vector<std::vector<cd>> prefixes;
  std::vector<cd> phasors;               // where each track's turning stands at the window's end
  std::int64_t searches = 0;             // how many times the tracks were made
  std::int64_t tracksMadeAt = 0;         // the window's end then
  const std::vector<cd>* prefix = nullptr;  // the track being searched or decoded
  std::vector<cd> retuned[2];               // the same, turned finer for one beacon (twice over)

  cd Sum(double a, double b) const {
    // Positions are never negative: rounding is adding a half and truncating.
    const auto ia = static_cast<std::int64_t>(a + 0.5) - ws;
    const auto ib = static_cast<std::int64_t>(b + 0.5) - ws;
    return (*prefix)[static_cast<std::size_t>(ib)] - (*prefix)[static_cast<std::size_t>(ia)];
  }
  bool Inside(double a, double b) const { return a >= static_cast<double>(ws) && b <= static_cast<double>(we) - 1; }

  // Turns the window [ws, we) to 0 Hz along `t` into running sums, carrying
  // on from where `out` ends (a look between searches adds only what came).
  void Derotate(const Track& t, std::vector<cd>& out, cd& phasor) {
    const std::size_t len = static_cast<std::size_t>(we - ws);
    std::size_t from = out.empty() ? 0 : out.size() - 1;
    if (from == 0) {
      out.assign(1, cd(0, 0));
      phasor = cd(1, 0);
    }
    out.resize(len + 1);
    cd acc = out[from];
    // The track changes slowly: one rotation step per short stretch.
    constexpr std::size_t kStretch = 32;
    for (std::size_t i0 = from; i0 < len; i0 += kStretch) {
      const double mid = static_cast<double>(ws) + static_cast<double>(i0) + 0.5 * kStretch;
      const cd step = std::polar(1.0, -2 * kPi * t.Hz(mid) / fsb);
      const std::size_t i1 = std::min(len, i0 + kStretch);
      for (std::size_t i = i0; i < i1; ++i) {
        const cf v = At(ws + static_cast<std::int64_t>(i));
        acc += cd(v.real(), v.imag()) * phasor;
        phasor *= step;
        out[i + 1] = acc;
      }
      phasor /= std::abs(phasor);
    }
  }

  // Mean unit energies on and off the sync pattern from `start` with `unit`; the statistic.
  double SyncZ(double start, double unit, double* on = nullptr, double* off = nullptr) const {
    const SyncPattern& s = Sync();
    const double a = start - kPreUnits * unit, b = start + (s.units + kPreUnits) * unit;
    if (!Inside(a, b)) return -1e9;
    double eOn = 0;
    for (const auto& e : s.elements)
      for (int k = 0; k < e.length; ++k) eOn += std::norm(Sum(start + (e.start + k) * unit, start + (e.start + k + 1) * unit));
    double eAll = eOn;
    for (int k : s.offUnits) eAll += std::norm(Sum(start + k * unit, start + (k + 1) * unit));
    const double nOn = s.onUnits, nOff = s.spanUnits - s.onUnits;
    const double mOn = eOn / nOn, mOff = std::max((eAll - eOn) / nOff, 1e-30);
    if (on) *on = mOn;
    if (off) *off = mOff;
    return (mOn - mOff) / (mOff * std::sqrt(1 / nOn + 1 / nOff));
  }

  // Every start in [searchFrom[i], searchTo[i]) on the grid of speed i, keeping what passes the first bar.
  void Search(const std::vector<double>& searchFrom, const std::vector<double>& searchTo, int path, std::vector<Detection>& found) {
    const SyncPattern& s = Sync();
    const double nOn = s.onUnits, nOff = s.spanUnits - s.onUnits;
    const double norm = std::sqrt(1 / nOn + 1 / nOff);
    std::vector<double> energy, cum;
    for (std::size_t ti = 0; ti < units.size(); ++ti) {
      const double unit = units[ti];
      const double from = std::max(searchFrom[ti], static_cast<double>(ws) + (kPreUnits + 1) * unit);
      const double to = std::min(searchTo[ti], static_cast<double>(we) - (s.units + kPreUnits + 1) * unit);
      if (to <= from) continue;
      // Unit energies on four grids a quarter unit apart, summed cumulatively.
      for (int q = 0; q < 4; ++q) {
        const double origin = from - kPreUnits * unit + q * unit / 4;
        const int count = std::min(static_cast<int>((to - from) / unit) + s.spanUnits + 2,
                                   static_cast<int>((static_cast<double>(we) - 2 - origin) / unit));
        if (count <= s.spanUnits || !Inside(origin, origin + count * unit)) continue;
        energy.resize(static_cast<std::size_t>(count));
        cum.assign(static_cast<std::size_t>(count) + 1, 0.0);
        for (int k = 0; k < count; ++k) {
          energy[static_cast<std::size_t>(k)] = std::norm(Sum(origin + k * unit, origin + (k + 1) * unit));
          cum[static_cast<std::size_t>(k) + 1] = cum[static_cast<std::size_t>(k)] + energy[static_cast<std::size_t>(k)];
        }
        for (int k0 = 0; k0 + s.spanUnits <= count; ++k0) {
          const double start = origin + (k0 + kPreUnits) * unit;
          if (start >= to) break;
          double eOn = 0;
          for (const auto& e : s.elements) {
            const std::size_t a = static_cast<std::size_t>(k0 + kPreUnits + e.start);
            eOn += cum[a + static_cast<std::size_t>(e.length)] - cum[a];
          }
          const double eAll = cum[static_cast<std::size_t>(k0 + s.spanUnits)] - cum[static_cast<std::size_t>(k0)];
          const double mOn = eOn / nOn, mOff = std::max((eAll - eOn) / nOff, 1e-30);
          const double z = (mOn - mOff) / (mOff * norm);
          if (z >= kSyncThreshold) found.push_back({z, start, unit, path, ti});
        }
      }
    }
  }

  struct Decoded {
    std::vector<KeyElement> elements;  // the whole beacon as decoded, in units from its start
    std::string frame;
    double endUnit = 0;
    double confidence = 0;
    double score = -1e300;
    double frameZ = 0;
  };

  // Chooses the 15 characters after the sync by likelihood over whole
  // characters, with a gap of 3 or 7 units before each; `amp` gives the
  // expected amplitude per unit at each unit after the start. The frame ends
  // by `limitUnits` after the start.
  Decoded DecodeFrame(double start, double unit, const std::vector<double>& amp, double sigma2, int limitUnits) const {
    const SyncPattern& s = Sync();
    const int first = s.units;  // the frame's units count from here
    const int maxU = std::min(MaxBeaconUnits(), limitUnits) - first + 1;
    constexpr double kNone = -1e300;
    // Score of character c (0..15) starting at unit u after `first`.
    std::vector<double> table(static_cast<std::size_t>(16 * maxU), kNone);
    auto ampAt = [&](int u) { return amp[static_cast<std::size_t>(std::clamp(first + u, 0, static_cast<int>(amp.size()) - 1))]; };
    // A unit read as key-up that looks key-down counts against the reading:
    // otherwise skipping a dot in a word gap, or reading dot-gap-dot as a
    // dash, would cost nothing while the frame is stretched onto the keying
    // that follows it (the next beacon's call sign).
    std::vector<double> upCost(static_cast<std::size_t>(maxU + kWordGap) + 1, 0.0);
    for (int u = 0; u < maxU + kWordGap; ++u) {
      const double a0 = start + (first + u) * unit;
      double c = 0;
      if (Inside(a0, a0 + unit)) {
        const double A = ampAt(u);
        c = std::max(0.0, LogI0(2 * A * std::abs(Sum(a0, a0 + unit)) / sigma2) - A * A / sigma2);
      }
      upCost[static_cast<std::size_t>(u) + 1] = upCost[static_cast<std::size_t>(u)] + c;
    }
    auto up = [&](int from, int to) { return upCost[static_cast<std::size_t>(to)] - upCost[static_cast<std::size_t>(from)]; };
    for (int c = 0; c < 16; ++c) {
      const char ch = kHexDigits[static_cast<std::size_t>(c)];
      const int len = MorseLength(ch);
      for (int u = 0; u + len < maxU; ++u) {
        const double a0 = start + (first + u) * unit;
        if (!Inside(a0, a0 + len * unit)) break;
        double sc = 0;
        for (const auto& e : MorseElements(ch)) {
          const double A = ampAt(u + e.start);
          const cd S = Sum(a0 + e.start * unit, a0 + (e.start + e.length) * unit);
          sc += LogI0(2 * A * std::abs(S) / sigma2) - e.length * A * A / sigma2;
          if (e.start > 0) sc -= up(u + e.start - kElementGap, u + e.start);
        }
        table[static_cast<std::size_t>(c * maxU + u)] = sc;
      }
    }
    auto score = [&](int c, int u) { return u < maxU ? table[static_cast<std::size_t>(c * maxU + u)] : kNone; };
    // The beacon ends in silence. Without that, a frame read with the wrong
    // characters (longer ones, word gaps) could run on past its end and feed
    // on the next beacon's call sign. Units after the last character that
    // look key-down count against the frame's end there: a word gap of them,
    // or as many as the stream holds so far, one more than a gap between
    // characters at least.
    std::vector<double> tail(static_cast<std::size_t>(maxU), kNone);
    for (int u = 0; u < maxU; ++u) {
      const int n = TailUnits(start + (first + u) * unit, unit);
      if (n == 0) break;
      tail[static_cast<std::size_t>(u)] = -up(u, u + n);
    }
    static constexpr int kGaps[2] = {kCharGap, kWordGap};
    // Forward: best score with character i starting at u; backward: best of the rest.
    std::vector<std::vector<double>> fwd(16, std::vector<double>(static_cast<std::size_t>(maxU), kNone));
    std::vector<std::vector<int>> back(16, std::vector<int>(static_cast<std::size_t>(maxU), -1));
    for (int g : kGaps) fwd[0][static_cast<std::size_t>(g)] = -up(0, g);
    for (int i = 0; i < 15; ++i)
      for (int u = 0; u < maxU; ++u) {
        const double f = fwd[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)];
        if (f <= kNone) continue;
        for (int c = 0; c < 16; ++c) {
          const double sc = score(c, u);
          if (sc <= kNone) continue;
          const int end = u + HexLength(c);
          for (int g : (i == 14 ? std::array<int, 2>{0, 0} : std::array<int, 2>{kCharGap, kWordGap})) {
            const int v = end + g;
            if (v >= maxU) continue;
            const double step = f + sc - up(end, v);
            double& slot = fwd[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(v)];
            if (step > slot) {
              slot = step;
              back[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(v)] = u * 16 + c;
            }
            if (i == 14) break;
          }
        }
      }
    Decoded d;
    int endU = -1;
    for (int u = 0; u < maxU; ++u) {
      const double f = fwd[15][static_cast<std::size_t>(u)], t = tail[static_cast<std::size_t>(u)];
      if (f > kNone && t > kNone && f + t > d.score) d.score = f + t, endU = u;
    }
    if (endU < 0) return d;
    std::vector<int> starts(15), chars(15);
    for (int i = 15, u = endU; i > 0; --i) {
      const int bc = back[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)];
      starts[static_cast<std::size_t>(i - 1)] = bc / 16;
      chars[static_cast<std::size_t>(i - 1)] = bc % 16;
      u = bc / 16;
    }
    // Backward pass for each character's alternatives with the rest chosen at their best.
    std::vector<std::vector<double>> bwd(16, std::vector<double>(static_cast<std::size_t>(maxU), kNone));
    for (int u = 0; u < maxU; ++u) bwd[15][static_cast<std::size_t>(u)] = tail[static_cast<std::size_t>(u)];
    for (int i = 14; i >= 0; --i)
      for (int u = 0; u < maxU; ++u)
        for (int c = 0; c < 16; ++c) {
          const double sc = score(c, u);
          if (sc <= kNone) continue;
          const int end = u + HexLength(c);
          for (int g : kGaps) {
            const int v = i == 14 ? end : end + g;
            if (v >= maxU) continue;
            const double r = bwd[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(v)];
            if (r > kNone) bwd[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] = std::max(bwd[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)], sc - up(end, v) + r);
            if (i == 14) break;
          }
        }
    double logConf = 0;
    for (int i = 0; i < 15; ++i) {
      std::array<double, 16> alt;
      alt.fill(kNone);
      for (int u = 0; u < maxU; ++u) {
        const double f = fwd[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)];
        if (f <= kNone) continue;
        for (int c = 0; c < 16; ++c) {
          const double sc = score(c, u);
          if (sc <= kNone) continue;
          const int end = u + HexLength(c);
          for (int g : kGaps) {
            const int v = i == 14 ? end : end + g;
            if (v >= maxU) continue;
            const double r = bwd[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(v)];
            if (r > kNone) alt[static_cast<std::size_t>(c)] = std::max(alt[static_cast<std::size_t>(c)], f + sc - up(end, v) + r);
            if (i == 14) break;
          }
        }
      }
      const double best = alt[static_cast<std::size_t>(chars[static_cast<std::size_t>(i)])];
      double z = 0;
      for (double a : alt)
        if (a > kNone) z += std::exp(a - best);
      logConf -= std::log(z);
    }
    for (int i = 0; i < 15; ++i) d.frame += kHexDigits[static_cast<std::size_t>(chars[static_cast<std::size_t>(i)])];
    d.elements = s.elements;
    for (int i = 0; i < 15; ++i)
      for (const auto& e : MorseElements(d.frame[static_cast<std::size_t>(i)])) d.elements.push_back({first + starts[static_cast<std::size_t>(i)] + e.start, e.length});
    d.endUnit = first + endU;
    d.confidence = std::exp(logConf);
    // How well the chosen keying stands out: on units against off units over the frame.
    double eOn = 0, eOff = 0;
    int nOn = 0, nOff = 0;
    std::vector<std::uint8_t> on(static_cast<std::size_t>(endU + 1), 0);
    for (int i = 0; i < 15; ++i)
      for (const auto& e : MorseElements(kHexDigits[static_cast<std::size_t>(chars[static_cast<std::size_t>(i)])]))
        for (int k = 0; k < e.length; ++k) on[static_cast<std::size_t>(starts[static_cast<std::size_t>(i)] + e.start + k)] = 1;
    for (int u = 0; u < endU; ++u) {
      const double e = std::norm(Sum(start + (first + u) * unit, start + (first + u + 1) * unit));
      if (on[static_cast<std::size_t>(u)]) eOn += e, ++nOn;
      else eOff += e, ++nOff;
    }
    if (nOn && nOff) {
      const double mOn = eOn / nOn, mOff = std::max(eOff / nOff, 1e-30);
      d.frameZ = (mOn - mOff) / (mOff * std::sqrt(1.0 / nOn + 1.0 / nOff));
    }
    return d;
  }

  // The amplitude per unit along a decoded beacon, smoothed over about two seconds, from its on elements.
  std::vector<double> LocalAmplitude(double start, double unit, const std::vector<KeyElement>& elements, double sigma2, double global) const {
    const int total = MaxBeaconUnits() + 1;
    std::vector<double> num(static_cast<std::size_t>(total), 0), den(static_cast<std::size_t>(total), 0);
    for (const auto& e : elements) {
      if (e.start + e.length >= total) break;
      const cd S = Sum(start + e.start * unit, start + (e.start + e.length) * unit);
      // |S|^2 = L^2 A^2 + L sigma^2 on average.
      const double a2 = (std::norm(S) - e.length * sigma2) / (static_cast<double>(e.length) * e.length);
      num[static_cast<std::size_t>(e.start)] += a2 * e.length;
      den[static_cast<std::size_t>(e.start)] += e.length;
    }
    const int radius = std::max(4, static_cast<int>(1.0 * fsb / unit));
    std::vector<double> amp(static_cast<std::size_t>(total));
    // Running window sums.
    std::vector<double> cn(static_cast<std::size_t>(total) + 1, 0), cdn(static_cast<std::size_t>(total) + 1, 0);
    for (int u = 0; u < total; ++u) {
      cn[static_cast<std::size_t>(u) + 1] = cn[static_cast<std::size_t>(u)] + num[static_cast<std::size_t>(u)];
      cdn[static_cast<std::size_t>(u) + 1] = cdn[static_cast<std::size_t>(u)] + den[static_cast<std::size_t>(u)];
    }
    for (int u = 0; u < total; ++u) {
      const int a = std::max(0, u - radius), b = std::min(total, u + radius + 1);
      const double n = cn[static_cast<std::size_t>(b)] - cn[static_cast<std::size_t>(a)];
      const double d = cdn[static_cast<std::size_t>(b)] - cdn[static_cast<std::size_t>(a)];
      // A few units of the global level keep a stretch with little keying steady.
      const double a2 = (n + 6 * global * global) / (d + 6);
      amp[static_cast<std::size_t>(u)] = std::sqrt(std::max(a2, 0.05 * global * global));
    }
    return amp;
  }

  // The noise the likelihoods assume: never less than the level over kMaxUnitSnr.
  // A strong signal is never exactly the model (edges, what is left of the
  // frequency error, fading); the likelihoods of a model believed at 30 dB
  // would turn such small misfits into wrong characters.
  static double Tempered(double sigma2, double A) { return std::max(sigma2, A * A / kMaxUnitSnr); }

  // How a keying pattern stands out at `start` with `unit`: the sync statistic over any elements.
  double PatternZ(const std::vector<KeyElement>& elements, int units, double start, double unit) const {
    const int span = units + 2 * kPreUnits;
    if (!Inside(start - kPreUnits * unit, start + (units + kPreUnits) * unit)) return -1e9;
    std::vector<std::uint8_t> on(static_cast<std::size_t>(span), 0);
    for (const auto& e : elements)
      for (int k = 0; k < e.length; ++k) on[static_cast<std::size_t>(e.start + k + kPreUnits)] = 1;
    double eOn = 0, eOff = 0;
    int nOn = 0, nOff = 0;
    for (int k = 0; k < span; ++k) {
      const double a = start + (k - kPreUnits) * unit;
      const double e = std::norm(Sum(a, a + unit));
      if (on[static_cast<std::size_t>(k)]) eOn += e, ++nOn;
      else eOff += e, ++nOff;
    }
    if (!nOn || !nOff) return -1e9;
    const double mOn = eOn / nOn, mOff = std::max(eOff / nOff, 1e-30);
    return (mOn - mOff) / (mOff * std::sqrt(1.0 / nOn + 1.0 / nOff));
  }

  // Turns the stretch of the beacon by the frequency left over, a + b (t - middle),
  // found from the phase steps between key-down units one or two units apart.
  void Retune(const std::vector<KeyElement>& elements, int units, double start, double unit) {
    std::vector<std::uint8_t> on(static_cast<std::size_t>(units + 1), 0);
    for (const auto& e : elements)
      for (int k = 0; k < e.length; ++k) on[static_cast<std::size_t>(e.start + k)] = 1;
    struct Step {
      cd z;
      double t, dt;
    };
    std::vector<Step> steps;
    const double mid = 0.5 * units;
    for (int k = 0; k + 1 < units; ++k) {
      if (!on[static_cast<std::size_t>(k)]) continue;
      const cd a = Sum(start + k * unit, start + (k + 1) * unit);
      for (int d = 1; d <= 2 && k + d < units; ++d)
        if (on[static_cast<std::size_t>(k + d)]) {
          const cd b = Sum(start + (k + d) * unit, start + (k + d + 1) * unit);
          steps.push_back({b * std::conj(a), (k - mid) * unit / fsb, d * unit / fsb});
          break;
        }
    }
    if (steps.size() < 4) return;
    // The frequency left over at knots every two seconds, each from the steps
    // within two seconds of it, and a straight line between knots.
    const double T = unit / fsb, span = units * T;
    const double aMax = std::min(8.0, 0.4 / T);
    const int knots = std::max(2, static_cast<int>(std::ceil(span / 1.5)) + 1);
    std::vector<double> knotT(static_cast<std::size_t>(knots)), knotHz(static_cast<std::size_t>(knots), 0);
    bool any = false;
    for (int k = 0; k < knots; ++k) {
      const double tk = -0.5 * span + span * k / (knots - 1);
      knotT[static_cast<std::size_t>(k)] = tk;
      double best = -1;
      for (int i = -24; i <= 24; ++i) {
        const double a = aMax * i / 24;
        double sum = 0;
        for (const auto& st : steps) {
          const double w = std::abs(st.t - tk) < 2.0 ? 1.0 - std::abs(st.t - tk) / 2.0 : 0.0;
          if (w == 0) continue;
          const double ang = -2 * kPi * a * st.dt;
          sum += w * (st.z.real() * std::cos(ang) - st.z.imag() * std::sin(ang));
        }
        if (sum > best) best = sum, knotHz[static_cast<std::size_t>(k)] = a;
      }
      any = any || knotHz[static_cast<std::size_t>(k)] != 0;
    }
    if (!any) return;
    auto residual = [&](double t) {
      if (t <= knotT.front()) return knotHz.front();
      if (t >= knotT.back()) return knotHz.back();
      const double f = (t - knotT.front()) / (knotT.back() - knotT.front()) * (knots - 1);
      const auto i = std::min(static_cast<std::size_t>(f), static_cast<std::size_t>(knots - 2));
      return knotHz[i] + (f - static_cast<double>(i)) * (knotHz[i + 1] - knotHz[i]);
    };
    // A copy of the running sum, turned from just before the beacon on, to the
    // window's end, as the decoder may try characters beyond the first decode's end.
    std::vector<cd>& out = prefix == &retuned[0] ? retuned[1] : retuned[0];
    out = *prefix;
    const double from = start - (kPreUnits + 1) * unit;
    const auto i0 = static_cast<std::size_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(from) - ws));
    const std::size_t i1 = out.size() - 1;
    cd phasor(1, 0);
    constexpr std::size_t kStretch = 32;
    for (std::size_t j0 = i0; j0 < i1; j0 += kStretch) {
      const double t = (static_cast<double>(ws + static_cast<std::int64_t>(j0)) + 0.5 * kStretch - start) / fsb - mid * T;
      const cd step = std::polar(1.0, -2 * kPi * residual(t) / fsb);
      for (std::size_t i = j0; i < std::min(i1, j0 + kStretch); ++i) {
        phasor *= step;
        out[i + 1] = out[i] + ((*prefix)[i + 1] - (*prefix)[i]) * phasor;
      }
      phasor /= std::abs(phasor);
    }
    prefix = &out;
  }

  // The noise energy per unit: the mean over key-up units whose neighbours are
  // key-up too, so that no edge of the keying leaks in.
  double QuietUnitEnergy(const std::vector<KeyElement>& elements, int units, double start, double unit, double fallback) const {
    std::vector<std::uint8_t> on(static_cast<std::size_t>(units + 2), 0);
    for (const auto& e : elements)
      for (int k = 0; k < e.length; ++k) on[static_cast<std::size_t>(e.start + k + 1)] = 1;
    double sum = 0;
    int n = 0;
    for (int k = 1; k + 1 < units; ++k)
      if (!on[static_cast<std::size_t>(k)] && !on[static_cast<std::size_t>(k + 1)] && !on[static_cast<std::size_t>(k + 2)]) {
        sum += std::norm(Sum(start + k * unit, start + (k + 1) * unit));
        ++n;
      }
    return n >= 8 ? sum / n : fallback;
  }

  // The silence looked at after a frame ending at `at`: a word gap, or what
  // the stream holds so far if less, down to one unit more than a gap between
  // characters; 0 if not even that is there.
  int TailUnits(double at, double unit) const {
    for (int n = kWordGap; n > kCharGap; --n)
      if (Inside(at, at + n * unit)) return n;
    return 0;
  }

  // Whether the word gap before a call sign at `at` is key-up, as it is before
  // every beacon: a strong beacon's last characters and the silence after them
  // fit the call sign's pattern well enough to pass for the next beacon, but
  // they are keyed where that gap would be.
  bool QuietBefore(double at, double unit, double mOn, double mOff) const {
    if (!Inside(at - kWordGap * unit, at)) return false;
    double e = 0;
    for (int k = 1; k <= kWordGap; ++k) e += std::norm(Sum(at - k * unit, at - (k - 1) * unit));
    return e / kWordGap < mOff + 0.5 * (mOn - mOff);
  }

  // Refines a detection's speed and start on a fine grid; gives the statistic there.
  Detection Refine(const Detection& det) const {
    Detection best = det;
    for (int i = -12; i <= 12; ++i) {
      const double u = det.unit * (1 + 0.0015 * i);
      for (int j = -8; j <= 8; ++j) {
        const double st = det.start + j * det.unit / 16;
        const double z = SyncZ(st, u);
        if (z > best.z) best.z = z, best.start = st, best.unit = u;
      }
    }
    return best;
  }

  // Decodes the frame after a sync: the beacon, unless its keying does not go
  // on as the beacon's would or another beacon was reported there.
  // How a sync was judged, beside the beacon itself.
  struct Verdict {
    double z = 0;       // the sync statistic the beacon is reported with
    int tail = 0;       // units of silence after the frame that were looked at
    double misfit = 0;  // see Misfit
  };
  std::optional<HeardBeacon> Judge(const Pending& p, const Track& track, bool final, Verdict& v) {
    double& z = v.z;
    int& tail = v.tail;
    const SyncPattern& s = Sync();
    double start = p.start, unit = p.unit;
    const double bestZ = std::max(p.z, SyncZ(start, unit));
    z = bestZ;
    double mOn = 0, mOff = 0;
    SyncZ(start, unit, &mOn, &mOff);
    const double sigma2 = mOff;
    const double A = std::sqrt(std::max(mOn - mOff, 1e-3 * mOff));
    const int total = MaxBeaconUnits() + 1;
    std::vector<double> flat(static_cast<std::size_t>(total), A);
    // The next beacon, when it follows closely, bounds this one's frame: a
    // frame misread into long characters must not end in its call sign.
    int limit = MaxBeaconUnits();
    const int shortest = s.units + kCharGap + 15 * 1 + 14 * kCharGap;
    for (int q = 4 * shortest; q < 4 * MaxBeaconUnits(); ++q) {
      const double at = start + q * unit / 4;
      double cOn = 0, cOff = 0;
      const double z = SyncZ(at, unit, &cOn, &cOff);
      if (z >= std::max(kEmitZ, 0.25 * bestZ) && QuietBefore(at, unit, cOn, cOff)) {
        limit = q / 4 - kPreUnits;
        break;
      }
    }
    Decoded first = DecodeFrame(start, unit, flat, Tempered(sigma2, A), limit);
    if (first.frame.size() != 15) return std::nullopt;
    // The clock is steady: the whole beacon as decoded pins its speed and
    // start down better than the sync alone, for the frame's last characters.
    const int units = static_cast<int>(first.endUnit);
    double bestFit = PatternZ(first.elements, units, start, unit);
    double st0 = start, u0 = unit;
    for (int i = -6; i <= 6; ++i)
      for (int j = -4; j <= 4; ++j) {
        const double u = u0 * (1 + 0.0005 * i), st = st0 + j * u0 / 16;
        const double z = PatternZ(first.elements, units, st, u);
        if (z > bestFit) bestFit = z, start = st, unit = u;
      }
    // The track's frequency is good to a few Hz; a dash needs better. The
    // decoded keying tells which units are key-down, and the phase turning
    // between neighbouring ones gives what is left, as a line in time.
    Retune(first.elements, units, start, unit);
    SyncZ(start, unit, &mOn, &mOff);
    const double sigma2b = QuietUnitEnergy(first.elements, units, start, unit, mOff);
    const double Ab = std::sqrt(std::max(mOn - sigma2b, 1e-3 * sigma2b));
    // Second pass with the level followed along the beacon, for fading.
    auto amp = LocalAmplitude(start, unit, first.elements, sigma2b, Ab);
    Decoded best = DecodeFrame(start, unit, amp, Tempered(sigma2b, Ab), limit);
    if (best.frame.size() != 15) return std::nullopt;
    // Once more from the better keying: the frequency at the beacon's ends,
    // where the track is least sure, decides its last characters.
    if (best.frame != first.frame) {
      Retune(best.elements, static_cast<int>(best.endUnit), start, unit);
      auto ampAgain = LocalAmplitude(start, unit, best.elements, sigma2b, Ab);
      Decoded again = DecodeFrame(start, unit, ampAgain, Tempered(sigma2b, Ab), limit);
      if (again.frame.size() == 15) best = again, amp = std::move(ampAgain);
    }
    const double endSample = start + best.endUnit * unit;
    tail = TailUnits(endSample, unit);
    if (!final && endSample > static_cast<double>(we)) return std::nullopt;
    // Keying that does not stand out over the frame as it did in the sync is
    // not the beacon's: another signal's, or noise that happened to fit the sync.
    const double expected = bestZ * std::sqrt((best.endUnit - s.units) / s.spanUnits);
    if (best.frameZ < std::max(6.0, 0.5 * expected)) return std::nullopt;
    const double unitSnr = Ab * Ab / sigma2b;
    const double snrDb = 10 * std::log10(std::max(unitSnr, 1e-6) / (unit / fsb * 2500));
    // Far below anything that can be copied: the leakage of a strong signal
    // into a track beside it, keyed at a speed that happens to fit.
    if (snrDb < kFloorSnrDb) return std::nullopt;
    // So unsure a frame is no frame: keying that only happened to fit the
    // sync (a strong signal's sidebands seen beside it, at another speed).
    if (best.confidence < kFloorConfidence) return std::nullopt;
    const double startSec = start / fsb - delaySeconds, endSec = endSample / fsb - delaySeconds;
    // Beacons do not overlap; a much stronger sync overrules what was reported before it.
    for (const auto& e : emitted)
      if (startSec < e.end && endSec > e.start && bestZ < 4 * e.z) return std::nullopt;
    HeardBeacon hb;
    hb.frame = best.frame;
    hb.line = "QZ9QXV TIRVO " + best.frame;
    hb.startSeconds = startSec;
    hb.endSeconds = endSec;
    hb.wpm = 1.2 * fsb / unit;
    hb.toneHz = kCentreHz + track.Hz(0.5 * (start + endSample));
    hb.snrDb = snrDb;
    hb.confidence = std::clamp(best.confidence, 0.0, 1.0);
    const double misfit = v.misfit = Misfit(best.elements, static_cast<int>(best.endUnit), start, unit, amp, Tempered(sigma2b, Ab));
    // A frame is certain only if it also fits the stream: however far ahead
    // of the others, a frame with an element where there is no tone was
    // forced onto keying it does not match.
    hb.certain = hb.confidence >= kCertainConfidence && misfit < kMaxCertainMisfit;
    return hb;
  }

  // The strongest evidence, in nats, against any one element of a decoded
  // frame or any key-up unit between them (an element keyed where there is
  // no tone, or a tone where the frame has a gap), or against the silence
  // after it as a whole (a beacon still going on, faded or keyed at the
  // window's edge, may look only half keyed unit by unit, but not over
  // several). The choice between frames weighs them against each other; this
  // says whether the best of them fits the stream at all, as one decoded
  // before the beacon is over does not.
  double Misfit(const std::vector<KeyElement>& elements, int endUnit, double start, double unit, const std::vector<double>& amp,
                double sigma2) const {
    const int first = Sync().units;
    const int tailUnits = TailUnits(start + endUnit * unit, unit);
    if (tailUnits == 0) return 1e9;
    const int last = endUnit + tailUnits;
    auto ampAt = [&](int u) { return amp[static_cast<std::size_t>(std::clamp(u, 0, static_cast<int>(amp.size()) - 1))]; };
    std::vector<std::uint8_t> on(static_cast<std::size_t>(last + 1), 0);
    double worst = 0;
    for (const auto& e : elements) {
      if (e.start < first || e.start + e.length > last) continue;
      for (int k = 0; k < e.length; ++k) on[static_cast<std::size_t>(e.start + k)] = 1;
      const double A = ampAt(e.start);
      const double a = start + e.start * unit, b = a + e.length * unit;
      if (!Inside(a, b)) return 1e9;
      const double llr = LogI0(2 * A * std::abs(Sum(a, b)) / sigma2) - e.length * A * A / sigma2;
      worst = std::max(worst, -llr);
    }
    double afterEnd = 0;
    for (int u = first; u < last; ++u) {
      if (on[static_cast<std::size_t>(u)]) continue;
      const double A = ampAt(u);
      const double a = start + u * unit;
      if (!Inside(a, a + unit)) return 1e9;
      const double llr = LogI0(2 * A * std::abs(Sum(a, a + unit)) / sigma2) - A * A / sigma2;
      worst = std::max(worst, llr);
      if (u >= endUnit) afterEnd += std::max(0.0, llr);
    }
    return std::max(worst, afterEnd);
  }

  void Emit(const HeardBeacon& hb, double z) {
    lastBeacon = {hb.toneHz - kCentreHz, (hb.endSeconds + delaySeconds) * fsb};
    emitted.push_back({hb.startSeconds, hb.endSeconds, z});
    if (emitted.size() > 32) emitted.erase(emitted.begin());
    if (onBeacon) onBeacon(hb);
  }

  // Decides the syncs waiting whose frame is over; `search` looks for new ones
  // first, `fresh` makes the tracks again even without a search.
  void Analyse(bool final, bool search, bool fresh = false) {
    we = bbCount;
    const std::int64_t oldest = std::max<std::int64_t>(0, we - static_cast<std::int64_t>(ringCap) + 1);
    if (search || final || fresh || tracks.empty() || ws < oldest) {
      ws = oldest;
      // The tracks run through the whole window: a tone is followed best with
      // all of it, and that costs little.
      std::int64_t firstBlock = std::max<std::int64_t>(0, blockCount - static_cast<std::int64_t>(blockCap) + 1);
      while (firstBlock < blockCount && blockCentre[static_cast<std::size_t>(firstBlock) % blockCap] < static_cast<double>(ws)) ++firstBlock;
      tracks = Tracks(firstBlock);
      if (tracks.empty()) return;
      // The tone followed is the beacon's while one was heard in the last
      // minute (the strongest signal may be another station's), else the strongest.
      std::size_t shown = 0;
      if (!forced && lastBeacon && static_cast<double>(we) - lastBeacon->second < 60 * fsb)
        for (std::size_t t = 1; t < tracks.size(); ++t)
          if (std::abs(tracks[t].heardHz - lastBeacon->first) < std::abs(tracks[shown].heardHz - lastBeacon->first)) shown = t;
      followed = kCentreHz + tracks[shown].heardHz;
      // Only the stretch still to be searched and the syncs still waiting are
      // turned along them, with a few seconds before: the whole window, at
      // every search, would cost several times more.
      double need = static_cast<double>(we);
      for (std::size_t i = 0; i < units.size(); ++i) need = std::min(need, searchedTo[i] - (kPreUnits + 1) * units[i]);
      for (const auto& p : pending) need = std::min(need, p.start - (kPreUnits + 1) * p.unit);
      ws = std::max(ws, static_cast<std::int64_t>(std::max(0.0, need - 5 * fsb)));
      prefixes.assign(tracks.size(), {});
      phasors.assign(tracks.size(), cd(1, 0));
      ++searches;
      tracksMadeAt = we;
    }
    // Between searches the tracks stay as they were, and a look only turns
    // the samples that came since.
    for (std::size_t p = 0; p < tracks.size(); ++p) Derotate(tracks[p], prefixes[p], phasors[p]);

    // Each speed is searched up to where its sync could be complete; a sync
    // this close to its horizon waits for the next round, so that the
    // strongest of those that overlap it is known.
    const SyncPattern& sync = Sync();
    std::vector<double> horizon(units.size()), settled(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      horizon[i] = final ? static_cast<double>(we) : static_cast<double>(we) - (sync.units + kPreUnits + 1) * units[i];
      settled[i] = final ? horizon[i] : horizon[i] - 12 * units[i];
    }
    std::vector<Detection> all;
    for (std::size_t p = 0; search && p < tracks.size(); ++p) {
      prefix = &prefixes[p];
      std::vector<Detection> found;
      Search(searchedTo, horizon, static_cast<int>(p), found);
      std::sort(found.begin(), found.end(), [](const Detection& a, const Detection& b) { return a.z > b.z; });
      std::vector<std::pair<double, double>> taken;
      for (const auto& d : found) {
        const double a = d.start, b = d.start + sync.units * d.unit;
        bool overlaps = false;
        for (const auto& t : taken) overlaps = overlaps || (a < t.second && b > t.first);
        if (overlaps) continue;
        taken.push_back({a, b});
        all.push_back(Refine(d));
      }
    }
    std::sort(all.begin(), all.end(), [](const Detection& a, const Detection& b) { return a.z > b.z; });
    std::vector<std::pair<double, double>> taken;
    for (const auto& d : all) {
      const double a = d.start, b = d.start + sync.units * d.unit;
      bool overlaps = false;
      for (const auto& t : taken) overlaps = overlaps || (a < t.second && b > t.first);
      for (const auto& e : emitted)
        overlaps = overlaps || (a < (e.end + delaySeconds) * fsb && b > (e.start + delaySeconds) * fsb && d.z < 4 * e.z);
      if (overlaps) continue;
      taken.push_back({a, b});
      if (d.z < kEmitZ || d.start >= settled[d.speed]) continue;
      // A sync of an earlier round that overlaps this one waits no longer if
      // this one is stronger: noise before a beacon can fit the start of its keying.
      bool weaker = false;
      for (const auto& p : pending)
        if (a < p.start + sync.units * p.unit && b > p.start) weaker = weaker || p.z >= d.z;
      if (weaker) continue;
      std::erase_if(pending, [&](const Pending& p) { return a < p.start + sync.units * p.unit && b > p.start; });
      pending.push_back({d.start, d.unit, d.z, tracks[static_cast<std::size_t>(d.path)].Hz(d.start), -1, 0, {}, 0, 0});
    }
    if (search)
      for (std::size_t i = 0; i < units.size(); ++i) searchedTo[i] = std::max(searchedTo[i], settled[i]);

    // A sync's frame is decoded on the track nearest its tone. A certain frame
    // is reported once a word gap of silence after it is in view: a frame
    // decoded before its beacon is over has to squeeze 15 characters into the
    // keying so far, does not fit it, and is not certain. From a weak beacon
    // (where a frame that does not fit is harder to tell) it also waits for a
    // second look, a word gap of the stream later, to agree. Any other frame
    // is decided once the longest frame it could have is over. While the
    // stream's last word gap is not quiet the beacon is still being keyed,
    // and a look is not worth its cost.
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.start < b.start; });
    const int shortest = sync.units + kCharGap + 15 + 14 * kCharGap + kWordGap;
    std::vector<Pending> waiting;
    for (auto& p : pending) {
      const bool over = final || p.start + (MaxBeaconUnits() + 2) * p.unit <= static_cast<double>(we);
      if (!over && (p.start + shortest * p.unit > static_cast<double>(we) || p.judgedOn == searches || rowCount < p.nextLookRow)) {
        waiting.push_back(p);
        continue;
      }
      std::size_t best = 0;
      for (std::size_t t = 1; t < tracks.size(); ++t)
        if (std::abs(tracks[t].Hz(p.start) - p.hz) < std::abs(tracks[best].Hz(p.start) - p.hz)) best = t;
      prefix = &prefixes[best];
      if (!over) {
        double mOn = 0, mOff = 0;
        SyncZ(p.start, p.unit, &mOn, &mOff);
        if (!QuietBefore(static_cast<double>(we) - 1, p.unit, mOn, mOff)) {
          waiting.push_back(p);
          continue;
        }
        // The beacon may be over: its last characters want the tone's track
        // through them, not the track of a search made before they were keyed.
        if (static_cast<double>(tracksMadeAt) < p.start + shortest * p.unit ||
            static_cast<double>(we - tracksMadeAt) > (kWordGap + 1) * p.unit) {
          Analyse(false, false, true);
          return;
        }
      }
      Verdict v;
      const auto hb = Judge(p, tracks[best], final, v);
      // A word gap of silence, not less: a fade at a strong beacon's end can
      // hide its next element for a character gap (3 wrong frames of 30 at
      // +10 dB with fades of 6 dB, when that was enough).
      const bool early = !over && hb && hb->certain && v.tail == kWordGap;
      if (early && hb->snrDb < kSingleLookSnrDb) {
        const bool agrees = hb->frame == p.frame && std::abs(hb->endSeconds - p.endSeconds) < p.unit / fsb;
        if (!agrees) {
          p.frame = hb->frame;
          p.endSeconds = hb->endSeconds;
          p.lookedAt = static_cast<double>(we);
        }
        if (!agrees || static_cast<double>(we) - p.lookedAt < kWordGap * p.unit) {
          waiting.push_back(p);
          continue;
        }
      }
      if (hb && (over || early)) {
        Emit(*hb, v.z);
      } else if (!over) {
        // A frame that fits the stream but is not certain stays so on these
        // tracks; one that does not fit may be a beacon not yet over. A sync
        // with no frame at all is most likely noise that fit it, or a beacon
        // whose silence after it is not all there yet: a fifth of a second later.
        if (hb && v.tail == kWordGap && v.misfit < kMaxCertainMisfit) p.judgedOn = searches;
        if (!hb) p.nextLookRow = rowCount + 2;
        waiting.push_back(p);
      }
    }
    pending = std::move(waiting);
  }

  double fs, fsb = 0;
  OnBeacon onBeacon;
  OnWaterfall onRow;
  int decim = 1;
  std::vector<float> h, br, bi;
  int sinceOut = 0;
  double delaySeconds = 0;
  cd nco, ncoStep;
  std::size_t pushed = 0;

  int nfft = 512, hop = 300, lowBin = 0, highBin = 0, bins = 0;
  double binHz = 0;
  std::vector<float> hann;
  std::vector<cf> fftBuf;
  std::vector<cf> ring;
  std::size_t ringCap = 0;
  std::int64_t bbCount = 0;
  std::vector<std::vector<float>> blocks;
  std::vector<double> blockCentre;
  std::size_t blockCap = 0;
  std::int64_t blockCount = 0;
  std::vector<float> rowAcc, rowTimeAcc;
  std::vector<std::vector<float>> blockTimes;  // per block and bin: baseband samples from the block's middle to the power's
  double rowCentreAcc = 0;
  int rowsInBlock = 0;
  std::int64_t rowCount = 0;

  std::vector<double> units;      // samples per unit of each speed searched
  std::vector<double> searchedTo;  // per speed: every start before this baseband sample has been searched
  std::vector<Pending> pending;
  struct Emitted {
    double start, end, z;  // seconds, and the sync statistic
  };
  std::vector<Emitted> emitted;
  std::optional<double> forced;
  std::optional<std::pair<double, double>> lastBeacon;  // the last beacon's baseband tone and end (baseband sample)
  std::optional<double> followed;
  bool finished = false;
};

BeaconDecoder::BeaconDecoder(double sampleRate, OnBeacon onBeacon) : impl_(std::make_unique<Impl>(sampleRate, std::move(onBeacon))) {}
BeaconDecoder::~BeaconDecoder() = default;

void BeaconDecoder::Push(const float* samples, std::size_t n) {
  if (impl_->finished) return;
  impl_->Push(samples, n);
}

void BeaconDecoder::Finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  // The blocks not yet complete still count for the tracks.
  if (impl_->rowsInBlock > 0) {
    auto& I = *impl_;
    const std::size_t slot = static_cast<std::size_t>(I.blockCount) % I.blockCap;
    I.CloseBlock(slot, I.rowsInBlock);
    ++I.blockCount;
  }
  impl_->Analyse(true, true);
}

void BeaconDecoder::SetWaterfall(OnWaterfall onRow) { impl_->onRow = std::move(onRow); }
std::optional<double> BeaconDecoder::FollowedTone() const { return impl_->followed; }
void BeaconDecoder::ForceTone(std::optional<double> hz) {
  if (hz) *hz = std::clamp(*hz, kLowHz, kHighHz);
  impl_->forced = hz;
}
double BeaconDecoder::SecondsPushed() const { return static_cast<double>(impl_->pushed) / impl_->fs; }

}  // namespace tirvo::audio
