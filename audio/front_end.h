// front_end.h - The decoder's front end: samples to complex baseband, the waterfall, and its blocks for tone tracking.
//
// In: mono samples at any rate from 8 to 192 kHz. Out: the band 200-2000 Hz
// mixed to complex baseband around 1100 Hz at about 3 kHz, kept in a ring of
// the last kKeptSeconds; a waterfall row every ~100 ms; and a block every
// ten rows holding, per bin, the power and where in the block it came.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/beacon_decoder.h"

namespace tirvo::audio {

using cf = std::complex<float>;
using cd = std::complex<double>;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kLowHz = 200, kHighHz = 2000;
inline constexpr double kCentreHz = 0.5 * (kLowHz + kHighHz);
inline constexpr double kKeptSeconds = 96;  // more than the longest beacon at 8 WPM and one analysis step
inline constexpr int kRowsPerBlock = 10;    // waterfall rows of ~100 ms make one block of ~1 s for tracking

class FrontEnd {
 public:
  // Called after each waterfall row, with the number of rows so far.
  using OnRow = std::function<void(std::int64_t rows)>;

  FrontEnd(double sampleRate, OnRow onRow);

  void Push(const float* x, std::size_t n);
  // Closes a block not yet complete, at the stream's end.
  void CloseLastBlock();
  void SetWaterfall(BeaconDecoder::OnWaterfall onRow) { onWaterfall_ = std::move(onRow); }

  // Baseband sample i (absolute); valid for the last RingSize() samples.
  const cf& At(std::int64_t i) const { return ring_[RingSlot(i)]; }
  // Where sample i sits in the ring, and the sample in a slot: a run of
  // samples is walked slot by slot, without a division for each.
  std::size_t RingSlot(std::int64_t i) const { return static_cast<std::size_t>(i) % ring_.size(); }
  const cf& InSlot(std::size_t slot) const { return ring_[slot]; }
  std::int64_t Count() const { return count_; }
  std::size_t RingSize() const { return ring_.size(); }
  double Rate() const { return fsb_; }          // baseband samples per second
  double DelaySeconds() const { return delay_; }  // of the low-pass filter
  double SecondsPushed() const { return static_cast<double>(pushed_) / fs_; }
  int RowSamples() const { return hop_; }         // baseband samples from one waterfall row to the next

  // Blocks: power per bin, the block's middle (baseband sample), and per bin
  // the offset from that middle to where its power came.
  int Bins() const { return bins_; }
  int LowBin() const { return lowBin_; }
  double BinHz() const { return binHz_; }
  std::int64_t BlockCount() const { return blockCount_; }
  std::size_t BlockCap() const { return blocks_.size(); }
  const std::vector<float>& Block(std::int64_t b) const { return blocks_[Slot(b)]; }
  double BlockCentre(std::int64_t b) const { return blockCentre_[Slot(b)]; }
  const std::vector<float>& BlockTimes(std::int64_t b) const { return blockTimes_[Slot(b)]; }

 private:
  std::size_t Slot(std::int64_t b) const { return static_cast<std::size_t>(b) % blocks_.size(); }
  void Baseband(cf v);
  void Row();
  void CloseBlock(int rows);

  double fs_, fsb_ = 0, delay_ = 0;
  OnRow onRow_;
  BeaconDecoder::OnWaterfall onWaterfall_;
  int decim_ = 1, sinceOut_ = 0;
  std::vector<float> h_, br_, bi_;
  cd nco_{1, 0}, ncoStep_{1, 0};
  std::size_t pushed_ = 0;
  int nfft_ = 256, hop_ = 300, lowBin_ = 0, bins_ = 0;
  double binHz_ = 0;
  std::vector<float> hann_;
  std::vector<cf> fftBuf_, ring_;
  std::int64_t count_ = 0, rows_ = 0, blockCount_ = 0;
  std::vector<std::vector<float>> blocks_, blockTimes_;
  std::vector<double> blockCentre_;
  std::vector<float> rowAcc_, rowTimeAcc_;
  double rowCentreAcc_ = 0;
  int rowsInBlock_ = 0;
};

}  // namespace tirvo::audio
