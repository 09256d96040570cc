// front_end.cpp - Decimation to complex baseband, the waterfall's rows and the blocks the tone tracks are made from.
#include "audio/front_end.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tirvo::audio {
namespace {

// Transforms in place, without scaling. The size must be a power of two; the caller's nfft_ starts
// at 256 and only doubles, which keeps to that.
void Fft(std::vector<cf>& a) {
  const std::size_t n = a.size();
  // j counts along with i in bit-reversed order. Swapping only when i < j moves each pair once:
  // with n = 8, i = 1 swaps with j = 4, and i = 4 with j = 1 is left alone.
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

}  // namespace

FrontEnd::FrontEnd(double rate, OnRow onRow) : fs_(rate), onRow_(std::move(onRow)) {
  // Written as a negated range so that a NaN rate is refused too.
  if (!(rate >= 8000 && rate <= 192000)) throw std::invalid_argument("sample rate outside 8000..192000 Hz");
  // Rounding down keeps the baseband rate at 2700 Hz or more: 48000 Hz gives 17 and about 2824 Hz.
  // The transition from 900 Hz to fsb_ - 900 therefore stays at least 900 Hz wide, and the tap
  // count below finite.
  decim_ = std::max(1, static_cast<int>(fs_ / 2700));
  fsb_ = fs_ / decim_;
  // Low-pass for the complex baseband: flat to 900 Hz, closed before what would alias into it.
  const double pass = 0.5 * (kHighHz - kLowHz), stop = fsb_ - pass;
  int taps = static_cast<int>(std::ceil(3.3 * fs_ / (stop - pass)));
  // An odd count puts the filter's middle on a sample, so its delay is a whole number of input
  // samples: 155 taps at 48000 Hz delay by 77.
  taps |= 1;
  const double cut = 0.5 * (pass + stop) / fs_;
  h_.resize(static_cast<std::size_t>(taps));
  double sum = 0;
  for (int i = 0; i < taps; ++i) {
    const double m = i - 0.5 * (taps - 1);
    const double sinc = m == 0 ? 2 * cut : std::sin(2 * kPi * cut * m) / (kPi * m);
    const double w = 0.54 - 0.46 * std::cos(2 * kPi * i / (taps - 1));
    h_[static_cast<std::size_t>(i)] = static_cast<float>(sinc * w);
    sum += sinc * w;
  }
  // Dividing by the sum gives a gain of one at the centre frequency.
  for (float& v : h_) v = static_cast<float>(v / sum);
  delay_ = 0.5 * (taps - 1) / fs_;
  ncoStep_ = std::polar(1.0, -2 * kPi * kCentreHz / fs_);
  // A stream starts with the filter's history at silence, so that keying from
  // the very first sample is heard from its start.
  br_.assign(static_cast<std::size_t>(taps - 1), 0.f);
  bi_.assign(static_cast<std::size_t>(taps - 1), 0.f);

  // Waterfall: bins of about 6 Hz, rows every ~100 ms.
  while (nfft_ * 1.414 < fsb_ / 6) nfft_ *= 2;
  hop_ = static_cast<int>(std::lround(fsb_ / 10));
  binHz_ = fsb_ / nfft_;
  // Bins count from the centre, so the low ones are negative: at 48000 Hz a bin is about 5.51 Hz,
  // they run from -163 to 163 and bins_ is 327.
  lowBin_ = static_cast<int>(std::ceil((kLowHz - kCentreHz) / binHz_));
  const int highBin = static_cast<int>(std::floor((kHighHz - kCentreHz) / binHz_));
  bins_ = highBin - lowBin_ + 1;
  hann_.resize(static_cast<std::size_t>(nfft_));
  for (int i = 0; i < nfft_; ++i) hann_[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / nfft_));
  fftBuf_.resize(static_cast<std::size_t>(nfft_));

  ring_.resize(static_cast<std::size_t>(kKeptSeconds * fsb_));
  const std::size_t blockCap = static_cast<std::size_t>(kKeptSeconds) + 2;
  blocks_.assign(blockCap, std::vector<float>(static_cast<std::size_t>(bins_), 0.f));
  blockTimes_ = blocks_;
  blockCentre_.assign(blockCap, 0.0);
  rowAcc_.assign(static_cast<std::size_t>(bins_), 0.f);
  rowTimeAcc_.assign(static_cast<std::size_t>(bins_), 0.f);
}

void FrontEnd::Push(const float* x, std::size_t n) {
  pushed_ += n;
  const std::size_t taps = h_.size();
  // The oscillator's products written out as std::complex forms them, less
  // its rescue of an infinite product from an undefined one, which a unit
  // phasor never needs: this runs for every sample that comes in.
  const double stepRe = ncoStep_.real(), stepIm = ncoStep_.imag();
  for (std::size_t i = 0; i < n; ++i) {
    // A sample that is not a number would spoil every sum after it.
    const double v = std::isfinite(x[i]) ? static_cast<double>(x[i]) : 0.0;
    const double re = nco_.real(), im = nco_.imag();
    br_.push_back(static_cast<float>(re * v));
    bi_.push_back(static_cast<float>(im * v));
    nco_ = cd(re * stepRe - im * stepIm, re * stepIm + im * stepRe);
    if (++sinceOut_ == decim_) {
      sinceOut_ = 0;
      const float* pr = br_.data() + br_.size() - taps;
      const float* pi = bi_.data() + bi_.size() - taps;
      // Eight sums side by side, added pairwise at the end: one running sum
      // waited on each add before the next, and this filter is most of the
      // front end's work.
      constexpr std::size_t kLanes = 8;
      float ar[kLanes] = {}, ai[kLanes] = {};
      std::size_t k = 0;
      for (; k + kLanes <= taps; k += kLanes)
        for (std::size_t l = 0; l < kLanes; ++l) {
          ar[l] += h_[k + l] * pr[k + l];
          ai[l] += h_[k + l] * pi[k + l];
        }
      for (; k < taps; ++k) {
        ar[0] += h_[k] * pr[k];
        ai[0] += h_[k] * pi[k];
      }
      const float sr = ((ar[0] + ar[1]) + (ar[2] + ar[3])) + ((ar[4] + ar[5]) + (ar[6] + ar[7]));
      const float si = ((ai[0] + ai[1]) + (ai[2] + ai[3])) + ((ai[4] + ai[5]) + (ai[6] + ai[7]));
      Baseband(cf(sr, si));
    }
    if (br_.size() >= taps + 4096) {
      br_.erase(br_.begin(), br_.end() - static_cast<std::ptrdiff_t>(taps));
      bi_.erase(bi_.begin(), bi_.end() - static_cast<std::ptrdiff_t>(taps));
      nco_ /= std::abs(nco_);
    }
  }
}

void FrontEnd::Baseband(cf v) {
  ring_[static_cast<std::size_t>(count_) % ring_.size()] = v;
  ++count_;
  // The first row waits for a full transform, later ones follow every hop_ samples; with 512 and
  // 282 neighbouring rows overlap.
  if (count_ >= nfft_ && (count_ - nfft_) % hop_ == 0) Row();
}

void FrontEnd::Row() {
  for (int i = 0; i < nfft_; ++i) fftBuf_[static_cast<std::size_t>(i)] = At(count_ - nfft_ + i) * hann_[static_cast<std::size_t>(i)];
  Fft(fftBuf_);
  const double centre = static_cast<double>(count_) - 0.5 * nfft_;
  WaterfallRow row;
  const bool wantRow = static_cast<bool>(onWaterfall_);
  if (wantRow) {
    // The filter's delay is taken off so that the time refers to the input stream.
    row.timeSeconds = centre / fsb_ - delay_;
    row.firstHz = kCentreHz + lowBin_ * binHz_;
    row.binHz = binHz_;
    row.powerDb.resize(static_cast<std::size_t>(bins_));
  }
  for (int b = 0; b < bins_; ++b) {
    // Negative frequencies sit in the transform's upper half: bin -163 of 512 is read at 349.
    const int k = (lowBin_ + b + nfft_) % nfft_;
    const float p = std::norm(fftBuf_[static_cast<std::size_t>(k)]);
    rowAcc_[static_cast<std::size_t>(b)] += p;
    rowTimeAcc_[static_cast<std::size_t>(b)] += p * static_cast<float>(rowsInBlock_);
    // The small addend holds an empty bin at -200 dB instead of minus infinity.
    if (wantRow) row.powerDb[static_cast<std::size_t>(b)] = 10.f * std::log10(p + 1e-20f);
  }
  if (wantRow) onWaterfall_(row);
  rowCentreAcc_ += centre;
  // A full block is closed before onRow_ runs, so the callback already finds it in BlockCount().
  if (++rowsInBlock_ == kRowsPerBlock) CloseBlock(kRowsPerBlock);
  ++rows_;
  if (onRow_) onRow_(rows_);
}

void FrontEnd::CloseLastBlock() {
  if (rowsInBlock_ > 0) CloseBlock(rowsInBlock_);
}

// A block keeps, per bin, its power and when in the block that power came:
// a keyed tone that drifts is where it was when it was keyed, not at the block's middle.
void FrontEnd::CloseBlock(int rows) {
  const std::size_t slot = Slot(blockCount_);
  blocks_[slot] = rowAcc_;
  blockCentre_[slot] = rowCentreAcc_ / rows;
  // The power-weighted mean row, less the middle row, gives the offset in samples: power only in
  // the last of 10 rows gives (9 - 4.5) * hop_. A bin without power gets 0, which avoids dividing
  // by zero.
  for (std::size_t b = 0; b < rowAcc_.size(); ++b)
    blockTimes_[slot][b] = rowAcc_[b] > 0 ? static_cast<float>((rowTimeAcc_[b] / rowAcc_[b] - 0.5 * (rows - 1)) * hop_) : 0.f;
  std::fill(rowAcc_.begin(), rowAcc_.end(), 0.f);
  std::fill(rowTimeAcc_.begin(), rowTimeAcc_.end(), 0.f);
  rowCentreAcc_ = 0;
  rowsInBlock_ = 0;
  // Counted last, because Slot(blockCount_) above must still name the block being closed.
  ++blockCount_;
}

}  // namespace tirvo::audio
