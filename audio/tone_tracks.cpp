// tone_tracks.cpp - Viterbi paths through the blocks' spectra, refined to a fraction of a bin and smoothed.
#include "audio/tone_tracks.h"

#include <algorithm>
#include <cmath>

namespace tirvo::audio {

double Track::Hz(double at) const {
  if (hz.empty()) return 0;
  if (at <= centre.front()) return hz.front();
  if (at >= centre.back()) return hz.back();
  const auto it = std::upper_bound(centre.begin(), centre.end(), at);
  const std::size_t j = static_cast<std::size_t>(it - centre.begin());
  const double a = (at - centre[j - 1]) / (centre[j] - centre[j - 1]);
  return hz[j - 1] + a * (hz[j] - hz[j - 1]);
}

std::vector<Track> FindTracks(const FrontEnd& fe, std::int64_t firstBlock, std::optional<double> forced) {
  std::vector<Track> out;
  const std::size_t nb = static_cast<std::size_t>(fe.BlockCount() - firstBlock);
  if (nb == 0) return out;
  const int bins = fe.Bins(), lowBin = fe.LowBin();
  const double binHz = fe.BinHz(), fsb = fe.Rate();
  const std::size_t nbins = static_cast<std::size_t>(bins);
  auto block = [&](std::size_t b) { return firstBlock + static_cast<std::int64_t>(b); };
  // Each block's excess over its own noise floor, compressed so that a strong
  // steady carrier does not outweigh a keyed signal by much.
  std::vector<float> score(nb * nbins);
  std::vector<float> tmp(nbins);
  for (std::size_t b = 0; b < nb; ++b) {
    const auto& q = fe.Block(block(b));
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
      const auto& q = fe.Block(block(b));
      const int k = path[b];
      x[b] = fe.BlockCentre(block(b)) + fe.BlockTimes(block(b))[static_cast<std::size_t>(k)];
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

}  // namespace tirvo::audio
