// beacon_decoder.cpp - When beacons are looked for and reported: the stages run over the stream, syncs waiting for their frame, and the verdict on each.
//
// The stages, each in a file of its own: the front end (baseband and
// waterfall), the tone tracks, the sync search, the timing model, the frame's
// likelihoods and its fit to the stream. This file decides when each runs and
// what a beacon heard must show before it is reported, and how sure.
#include "beacon_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "audio/beacon_evidence.h"
#include "audio/frame_fit.h"
#include "audio/frame_likelihoods.h"
#include "audio/front_end.h"
#include "audio/keying_timing.h"
#include "audio/morse.h"
#include "audio/stream_view.h"
#include "audio/sync_search.h"
#include "audio/tone_tracks.h"

namespace tirvo::audio {
namespace {

// The word gap before a next beacon's call sign holds at most this many
// times the noise's energy a unit: noise alone, averaged over seven units,
// passes four times its mean about once in a million, and keying, even
// 15 dB down in a fade, comes far over it.
constexpr double kSilenceNoiseTimes = 4;
constexpr int kRowsPerSearch = 20;       // a sync search every ~2 s
constexpr int kRowsPerLook = 1;          // a look at the syncs waiting for their frame every ~0.1 s
constexpr int kSettledLookRows = 40;     // a settled frame's one look again, ~4 s later
constexpr double kMinUnit = 1.2 / 40, kMaxUnit = 1.2 / 8;
constexpr double kUnitStep = 1.03;       // the speed grid of the sync search; RefineSync goes finer
constexpr double kEmitZ = 16;            // the sync statistic after refinement, for a beacon to be reported
constexpr double kClearNextZ = 64;       // a next call sign looked for to an eighth of a unit: far clear of noise that fits
// The same where another station heard a beacon: noise fits the call sign
// from 8 to 16 anywhere in a pass, but seldom within a few tenths of a second
// of a given time at a given speed, where a beacon 3 dB under what one
// station finds alone still fits it at 14 and more.
constexpr double kExpectedEmitZ = 10;
constexpr double kExpectedSpeedSpread = 0.06;  // how far the speed may be from the other stations'
// Two beacons starting closer than this (seconds) are one: the next is some
// 20 seconds later.
constexpr double kExpectedSameSeconds = 3;
constexpr double kFloorSnrDb = -20;      // no beacon is copied below this
constexpr double kTopSnrDb = 60;         // what a signal with no noise at all is reported at
// A loss this close to a beacon's first or last element counts as within it.
constexpr double kLossMarginSeconds = 0.2;
constexpr double kSingleLookSnrDb = 0;   // from here a certain frame needs one look, below two a word gap apart
// How far under kSingleLookSnrDb a beacon's call sign must be heard for a
// look to stop at a first reading that is not over (the call sign's SNR and
// the whole beacon's differ by a decibel or so).
constexpr double kUnfinishedMarginDb = 3;
// A sync this weak is noise that fitted the call sign, or a beacon so faint
// that its frame has never come out certain (certain frames' syncs measured
// 52 and more, noise's 16 to 35): its frame is looked at only once the
// longest frame it could have is over, not every second or two before.
constexpr double kEarlyLookZ = 40;
// A sync inside the longest frame of an earlier beacon still waiting, and
// this many times weaker than that beacon's, is taken for the frame's own
// keying fitting the call sign: in deep fades a frame keyed loud, its gaps
// stretched, fits it at a few hundred, over the next beacon's call sign.
constexpr double kInsideBeaconTimes = 1.5;
// A sync waiting after a beacon's shortest frame, this many times stronger
// than the beacon's own call sign, is the next beacon's, and the frame ends
// before it. In deep fades that call sign, keyed at a fade's top after a
// frame at its bottom, is found by the search but not by the look for it
// from the frame (the silence before it is not at the frame's noise), and
// the frame was read on into it, in long characters (`0`, `9`), taking the
// next beacon with it. Weaker syncs there are mostly the frame's own keying
// fitting the call sign: bounded by those a tenth as strong, 0.2 Hz fades
// lost 39 % of their frames.
constexpr double kNextSyncTimes = 2.5;
constexpr double kQuarterNoiseBar = 10;  // tone after a frame: this many times a quarter unit's noise at least
constexpr double kMinFadedUnitSnr = 30;  // 15 dB a unit: frames in deep fades at +3 dB came wrong at 1 in 30 below it
// 12 dB a unit as a faded frame's marks were heard themselves, on the
// decoded keying's grid (a quarter unit off reads 2.5 dB low): the click an
// `E` was read on heard 10 dB; at 15 dB, 5 of 19 certain frames in fades of
// 15 dB at 0.5 Hz and +10 dB were lost, at 12 dB none.
constexpr double kMinFadedHeardSnr = 16;
// Any three frame characters in a row must stand out of the noise: their
// marks over their gaps measured at least 6.6 for exact frames down to
// -15 dB, and at most 4.2 for frames run on into the silence after a beacon.
constexpr std::size_t kStretchChars = 3;
constexpr double kMinStretchZ = 5;
constexpr double kMaxCertainMisfit = 8;  // nats: exact frames measured 0 to 2, frames of a beacon not yet over 18 and more
// The longest frame after its call sign: 15 of the longest characters keyed
// slow, with the longest gaps before each.
constexpr double kMaxFrameUnits = kFrameChars * (kLongestCharacterUnits * 1.06 + kMaxGapUnits) + kPreUnits;

// A sync found, waiting for its frame to be complete; hz is its track's baseband tone at the start.
struct Pending {
  double start = 0, unit = 0, z = 0, hz = 0;
  std::vector<double> offsets;  // its characters' starts, units from `start`
  // The search whose tracks it was last judged on with a word gap after it
  // in view: more looks on the same tracks would only say the same.
  std::int64_t judgedOn = -1;
  // Looked at again only from this row on: rejected outright at a look, or
  // waiting for a word gap to pass before a second look.
  std::int64_t nextLookRow = 0;
  int lookBackoff = 0;  // rows from one such look to the next
  // The last frame that fitted but was not certain, and whether a look after
  // it already came out the same.
  std::string settledFrame;
  bool settledOnce = false;
  // A weak beacon's certain frame waiting for a second look to agree: the
  // frame, its end (seconds) and the stream's end (baseband sample) then.
  std::string frame;
  double endSeconds = 0;
  double lookedAt = 0;
  // Where another station heard a beacon (ExpectedBeacon): a beacon reported
  // before it does not swallow it.
  bool expected = false;
  // A strong beacon's certain frame held back while tone followed it: the
  // next character of a frame read a character short, or what a station
  // keys after its beacon (`=`, the next beacon). Read with that in view,
  // the second kind makes no frame certain, and this one is reported.
  std::optional<HeardBeacon> held;
  double heldZ = 0;

  double SyncEnd() const { return SyncUnits(offsets); }
  double MaxUnits() const { return SyncEnd() + kMaxFrameUnits; }
};

// A beacon reported.
struct Emitted {
  double start, end, z;  // seconds, and the sync statistic
};

}  // namespace

struct BeaconDecoder::Impl {
  Impl(double rate, OnBeacon cb) : fe(rate, [this](std::int64_t rows) { OnRow(rows); }), onBeacon(std::move(cb)) {
    fsb = fe.Rate();
    for (double u = kMinUnit; u <= kMaxUnit * 1.0001; u *= kUnitStep) units.push_back(u * fsb);
    searchedTo.assign(units.size(), 0.0);
  }

  void OnRow(std::int64_t rows) {
    rowCount = rows;
    if (rows % kRowsPerSearch == 0) Analyse(false, true);
    else if (rows % kRowsPerLook == 0 && !pending.empty()) Analyse(false, false);
  }

  // The longest a beacon may last in units, kept within what the ring holds.
  double MaxUnits(const Pending& p) const { return std::min(p.MaxUnits(), (kKeptSeconds - 8) * fsb / p.unit); }

  // Whether `p` starts within the longest frame of `q`, which starts before it.
  bool Contains(const Pending& q, const Pending& p) const {
    return q.start < p.start && p.start < q.start + MaxUnits(q) * q.unit;
  }

  // Whether a sync waiting lies inside an earlier beacon waiting, one whose
  // own call sign the new sync (`overlapsSync`) does not touch, and is much
  // weaker than it (kInsideBeaconTimes).
  template <typename Overlap>
  bool InsideEarlierBeacon(const Pending& p, const Overlap& overlapsSync) const {
    for (const auto& q : pending)
      if (Contains(q, p) && q.z > kInsideBeaconTimes * p.z && !overlapsSync(q)) return true;
    return false;
  }

  // Whether a beacon from `start` to `end` (seconds) overlaps one reported.
  // One another station heard there (`expected`) overlaps only that beacon
  // itself: a weak beacon's frame misread into long characters can run on
  // past the next beacon's start.
  static bool Overlaps(const Emitted& e, double start, double end, bool expected) {
    if (expected) return std::abs(start - e.start) < kExpectedSameSeconds;
    return start < e.end && end > e.start;
  }

  // Whether another station heard a beacon starting here (seconds), at about this unit.
  bool Expected(double seconds, double unitSamples) const {
    const double wpm = 1.2 * fsb / unitSamples;
    for (const ExpectedBeacon& x : expectedBeacons)
      if (std::abs(seconds - x.startSeconds) <= x.toleranceSeconds && (x.wpm <= 0 || std::abs(wpm / x.wpm - 1) <= kExpectedSpeedSpread))
        return true;
    return false;
  }

  // Whether the word gap before a call sign at `at` is key-up, as it is before
  // every beacon: a strong beacon's last characters and the silence after them
  // fit the call sign's pattern well enough to pass for the next beacon, but
  // they are keyed where that gap would be.
  bool QuietBefore(double at, double unit, double mOn, double mOff) const {
    if (!view.Inside(at - kWordGap * unit, at)) return false;
    return view.Energy(at - kWordGap * unit, at) / kWordGap < mOff + 0.5 * (mOn - mOff);
  }

  // Whether tone was keyed anywhere from `from` to `to` (or the window's
  // end), read a quarter unit at a time against the level halfway between a
  // quarter unit's key up and down: the first element of a frame's next
  // character, a word gap on, may have only begun.
  bool KeyedAfter(double from, double to, double unit, double mOn, double mOff) const {
    // And well clear of the noise: a quarter unit of noise alone passes
    // kQuarterNoiseBar times its mean once in e^kQuarterNoiseBar (22,000),
    // where the halfway level of a beacon at -8 dB is passed once in 55.
    const double bar = std::max((mOn - mOff) / 32 + mOff / 4, kQuarterNoiseBar * mOff / 4);
    for (double a = from; a + 0.25 * unit <= to && view.Inside(a, a + 0.25 * unit); a += 0.25 * unit)
      if (view.Energy(a, a + 0.25 * unit) > bar) return true;
    return false;
  }

  // Whether the unit or so after a word gap from `end` (a baseband sample)
  // holds no mark: read a unit at a time, a quarter unit apart, as a mark of
  // amplitude A would be. One not yet in view holds one, unless the stream is over.
  static bool NothingKeyedAfterWordGap(const StreamView& view, double end, double unit, double A, double sigma2, bool final) {
    for (double q = kWordGap - 0.5; q <= kWordGap + 1.5 + 1e-9; q += 0.25) {
      const double a = end + q * unit, b = a + unit;
      if (!view.Inside(a, b)) return final;
      if (KeyedLlr(A, std::sqrt(view.Energy(a, b)), 1, Tempered(sigma2, A)) > kMaxCertainMisfit) return false;
    }
    return true;
  }

  // The silences of at least a character gap cut short (kMinGapUnits) from
  // `from` to the window's end, read half a unit at a time against the level
  // halfway between the key up and down.
  int GapsSince(double from, double unit, double mOn, double mOff) const {
    const double bar = (mOn - mOff) / 8 + mOff / 2;  // half a unit: tone (mOn - mOff) / 4, noise mOff / 2
    int gaps = 0;
    double quiet = 0;
    for (double a = from; view.Inside(a, a + 0.5 * unit); a += 0.5 * unit) {
      if (view.Energy(a, a + 0.5 * unit) < bar) {
        quiet += 0.5;
      } else {
        if (quiet >= kMinGapUnits) ++gaps;
        quiet = 0;
      }
    }
    return gaps;
  }

  // How a sync was judged, beside the beacon itself.
  struct Verdict {
    double z = 0;       // the sync statistic the beacon is reported with
    int tail = 0;       // units of silence after the frame that were looked at
    double misfit = 0;  // see Misfit
    bool unfinished = false;  // a weak frame read to less than a word gap before the stream's end
  };

  // Decodes the frame after a sync: the beacon, unless its keying does not go
  // on as the beacon's would or another beacon was reported there.
  std::optional<HeardBeacon> Judge(const Pending& p, const Track& track, bool final, bool look, Verdict& v) {
    const double start = p.start;
    double unit = p.unit;
    double mOn = 0, mOff = 0;
    const double syncZ = SyncZ(view, start, unit, p.offsets, &mOn, &mOff);
    const double bestZ = std::max(p.z, syncZ);
    v.z = bestZ;
    if (syncZ < -1e8) return std::nullopt;
    const double sigma2 = std::max(mOff, 1e-30);
    const double A = std::sqrt(std::max(mOn - mOff, 1e-3 * sigma2));
    const double maxUnits = MaxUnits(p);
    // The next beacon, when it follows closely, bounds this one's frame: a
    // frame misread into long characters must not end in its call sign.
    double limit = maxUnits;
    const double shortest = p.SyncEnd() + kMinGapUnits + 15 + 14 * kMinGapUnits;
    // Looked for where a dash begins, a unit at a time, then to a quarter
    // unit where one stands out. A strong call sign's statistic falls tenfold
    // a quarter unit off its start (740 against 79), so the unit's grid can
    // miss it, and a frame was read on into the next beacon's first
    // characters: each quarter is looked at too, and where one stands out
    // each eighth, for a call sign far clear of the noise (kClearNextZ).
    // Weak keying fitting the call sign somewhere in a frame's own keying
    // passes kEmitZ at one of so many starts.
    const double nextBar = std::max(kEmitZ, 0.25 * bestZ);
    const double clearBar = std::max(nextBar, kClearNextZ);
    const double dashBar = 3 * (mOff + 0.25 * (mOn - mOff));  // every call sign starts with a dash
    // The next call sign also follows silence at this beacon's noise: a frame
    // in a deep fade, 15 dB under its keying after the fade, is quiet beside
    // that keying, and the strong keying fitted a call sign there (at +10 dB
    // a frame was read to end 78 units early, before one).
    auto silentBefore = [&](double at) {
      return view.Inside(at - kWordGap * unit, at) && view.Energy(at - kWordGap * unit, at) / kWordGap < kSilenceNoiseTimes * sigma2;
    };
    auto nextAt = [&](int from, int to, int per, double bar) {
      for (int k = from; k <= to; ++k) {
        const double at = start + k * unit / per;
        double cOn = 0, cOff = 0;
        if (SyncZ(view, at, unit, p.offsets, &cOn, &cOff) >= bar && QuietBefore(at, unit, cOn, cOff) && silentBefore(at)) return k;
      }
      return std::numeric_limits<int>::min();
    };
    for (int u = static_cast<int>(shortest); u < static_cast<int>(maxUnits) && limit == maxUnits; ++u) {
      const double at = start + u * unit;
      if (!view.Inside(at - unit, at + 4 * unit) ||
          std::max({view.Energy(at - unit, at + 2 * unit), view.Energy(at, at + 3 * unit), view.Energy(at + unit, at + 4 * unit)}) < dashBar)
        continue;
      if (SyncZ(view, at, unit, p.offsets) >= 0.5 * nextBar) {
        const int q = nextAt(4 * u - 2, 4 * u + 2, 4, nextBar);
        if (q != std::numeric_limits<int>::min()) {
          limit = q / 4.0 - kPreUnits;
          break;
        }
      }
      double near = -1e300;
      for (int q = 4 * u - 2; q < 4 * u + 2; ++q) near = std::max(near, SyncZ(view, start + q * unit / 4, unit, p.offsets));
      if (near < 0.5 * clearBar) continue;
      const int e = nextAt(8 * u - 5, 8 * u + 4, 8, clearBar);
      if (e != std::numeric_limits<int>::min()) limit = e / 8.0 - kPreUnits;
    }
    // The syncs waiting are in order of their start: the first such is the next beacon.
    for (const auto& q : pending)
      if (q.start >= start + shortest * unit && q.start < start + (limit + kPreUnits) * unit && q.z >= kNextSyncTimes * bestZ)
        limit = (q.start - start) / unit - kPreUnits;
    const KeyingTiming timing = MeasureTiming(kSyncText, p.offsets, SyncEnds(p.offsets));
    const int total = static_cast<int>(maxUnits) + 2;
    BeaconModel model;
    model.view = &view;
    model.origin = start;
    model.unit = unit;
    // A beacon in deep fast fades (its envelope's strong and weak stretches
    // far apart) is decoded along its envelope from the start: at one level,
    // its faded marks would read as gaps and nothing after would fit.
    const bool fading = InDeepFades(view, start, unit, sigma2, A, total);
    model.amp = fading ? EnvelopeAmplitude(view, start, unit, sigma2, A, total) : std::vector<double>(static_cast<std::size_t>(total), A);
    model.sigma2 = sigma2;
    model.onePhase = !fading;
    model.timing = timing;
    model.limitUnits = limit;
    // Read as a machine keys it as well, already at the sync's unit. That
    // unit is good to a few per cent, and a reading on its grid can slip a
    // character in to catch up with the beacon (at -6 dB `2EB6A0E58CD293`
    // for `2B6A0E58CD293E4`); but this first reading only places the marks
    // the unit is fitted to, and near the floor the grid places more of them
    // right than the free timing does.
    model.machineReading = true;
    // Its keying alone is wanted: the frame is judged on the readings after it.
    model.pathOnly = true;
    DecodedBeacon first = DecodeBeacon(model);
    model.pathOnly = false;
    if (first.frame.size() != kFrameChars) return std::nullopt;
    // The sync's speed is good to a few per cent; the whole beacon's marks
    // pin it down: the unit is fitted to them, each character kept where it
    // was heard, and the keying restated in the fitted unit. The characters
    // were matched at local speeds about the sync's unit; when most of them
    // were keyed faster or slower than it, the unit itself was off (a call
    // sign 4 % slow, say), and the fit on marks that already made up for
    // that finds nothing to mend: the characters' median speed goes into the
    // unit too, or every character would sit at the fastest local speed
    // allowed, with no room for one keyed faster still.
    {
      std::vector<double> local = first.scales;
      std::nth_element(local.begin(), local.begin() + static_cast<std::ptrdiff_t>(local.size() / 2), local.end());
      const double median = local[local.size() / 2];
      const double scale = FitUnitScale(view, first.marks, first.starts, start, unit) * median;
      std::size_t c = 0;
      for (Mark& m : first.marks) {
        while (c + 1 < first.starts.size() && m.start >= first.starts[c + 1] - 1e-9) ++c;
        m.start = first.starts[c] / scale + (m.start - first.starts[c]) / median;
        m.length /= median;
      }
      for (std::size_t i = 0; i < first.starts.size(); ++i) {
        const double len = (first.ends[i] - first.starts[i]) / median;
        first.starts[i] /= scale;
        first.ends[i] = first.starts[i] + len;
      }
      first.endUnit = first.ends.back();
      unit *= scale;
      model.unit = unit;
      model.limitUnits = limit / scale;
    }
    // A look at a weak beacon whose first reading ends less than a word gap
    // before the stream does: a frame still being keyed, read short, or one
    // whose silence after it has not all come. Neither is decided at this
    // look, and the readings after this one would cost two frame decodings
    // more (half the looks at a weak beacon end so). A strong beacon's look
    // goes on: its frame is looked at again at once, and a strong frame read
    // short is told by its misfit.
    const double syncSnrDb = 10 * std::log10(std::max((mOn - mOff) / sigma2, 1e-6) / (unit / fsb * 2500));
    if (look && syncSnrDb < kSingleLookSnrDb - kUnfinishedMarginDb && TailUnits(view, start + first.endUnit * unit, unit) < kWordGap) {
      v.unfinished = true;
      return std::nullopt;
    }
    // The track's frequency is good to a few Hz; a dash needs better. The
    // decoded keying tells where the key is down, and the phase turning
    // between neighbouring marks gives what is left, as a line in time.
    StreamView fine = view;
    Retune(fine, retuned[0], first.marks, start, unit, fsb);
    // Key-down as this transmitter and receiver lengthen or shorten it: the
    // first pass keyed the textbook's lengths.
    const double weight = FitWeight(fine, first.marks, first.starts, start, unit, model.amp, sigma2);
    for (Mark& m : first.marks) m.length += weight;
    // The levels again, from the whole beacon's marks and gaps, and the
    // timing from its call sign as aligned.
    const double sigma2b = std::max(GapNoise(fine, first.marks, -kPreUnits, first.endUnit, start, unit, sigma2), 1e-30);
    const double Ab = MarkAmplitude(fine, first.marks, 0, start, unit, sigma2b);
    model.view = &fine;
    model.amp = FollowedAmplitude(fine, first.marks, start, unit, sigma2b, Ab, total, fsb, fading);
    model.sigma2 = sigma2b;
    model.timing = MeasureTiming(kSyncText, {first.starts.begin(), first.starts.begin() + static_cast<std::ptrdiff_t>(p.offsets.size())},
                                 {first.ends.begin(), first.ends.begin() + static_cast<std::ptrdiff_t>(p.offsets.size())}, weight);
    // The frame's layout, where the first reading's gaps show it plainly:
    // in groups, or as one word. Each gap is then liked as that layout keys
    // it, the other length only at the small cost of a gap away from the
    // beacon's own: fewer readings for noise to fit. A station of a pass
    // reads its own frame so too, as a recording alone does; what it keeps
    // for decoding with the other stations is read with every gap free
    // (below), as each station's layout is only its own first reading's.
    model.timing.layout = LayoutOf(model.timing, FrameGaps(first, weight));
    DecodedBeacon best = DecodeBeacon(model);
    if (best.frame.size() != kFrameChars) return std::nullopt;
    // Once more from the better keying: the frequency at the beacon's ends,
    // where the track is least sure, decides its last characters.
    if (best.frame != first.frame) {
      StreamView again = view;
      std::vector<cd>& spare = fine.prefix == &retuned[0] ? retuned[1] : retuned[0];
      Retune(again, spare, best.marks, start, unit, fsb);
      model.view = &again;
      model.amp = FollowedAmplitude(again, best.marks, start, unit, sigma2b, Ab, total, fsb, fading);
      DecodedBeacon next = DecodeBeacon(model);
      if (next.frame.size() == kFrameChars) {
        best = std::move(next);
        fine = again;
      } else {
        model.view = &fine;
        model.amp = FollowedAmplitude(fine, first.marks, start, unit, sigma2b, Ab, total, fsb, fading);
      }
    }
    const double frameFrom = best.starts[p.offsets.size()];
    const double endSample = start + best.endUnit * unit;
    v.tail = TailUnits(fine, endSample, unit);
    if (!final && endSample > static_cast<double>(view.we)) return std::nullopt;
    // Keying that does not stand out over the frame as it did in the sync is
    // not the beacon's: another signal's, or noise that happened to fit the sync.
    const double frameZ = KeyingZ(fine, best.marks, frameFrom, best.endUnit, start, unit);
    const double expected = bestZ * std::sqrt((best.endUnit - frameFrom) / (SyncUnits(p.offsets) + 2 * kPreUnits));
    // The statistic grows without bound as the noise goes (a clean recording's
    // gaps hold only its codec's noise): past a clearly keyed frame it says no more.
    if (frameZ < std::max(6.0, 0.5 * std::min(expected, 60.0))) return std::nullopt;
    const double unitSnr = Ab * Ab / sigma2b;
    const double snrDb = std::min(kTopSnrDb, 10 * std::log10(std::max(unitSnr, 1e-6) / (unit / fsb * 2500)));
    // Far below anything that can be copied: the leakage of a strong signal
    // into a track beside it, keyed at a speed that happens to fit.
    if (snrDb < kFloorSnrDb) return std::nullopt;
    // So unsure a frame is no frame: keying that only happened to fit the
    // sync (a strong signal's sidebands seen beside it, at another speed).
    if (best.confidence < (keepUnsure ? 0.0 : kFloorConfidence)) return std::nullopt;
    const double delay = fe.DelaySeconds();
    const double startSec = (start + best.starts.front() * unit) / fsb - delay, endSec = endSample / fsb - delay;
    // Beacons do not overlap; a much stronger sync overrules what was reported before it.
    for (const auto& e : emitted)
      if (Overlaps(e, startSec, endSec, p.expected) && bestZ < 4 * e.z) return std::nullopt;
    HeardBeacon hb;
    hb.frame = best.frame;
    hb.line = "QZ9QXV TIRVO " + best.frame;
    hb.startSeconds = startSec;
    hb.endSeconds = endSec;
    // The speed is the unit's as the characters were keyed: each was matched
    // at one of a few local speeds, so the textbook's marks of every
    // character, where it was heard, are fitted to the stream finely.
    const double keyedUnit = unit * FitUnitScale(fine, TextbookMarks(best.text, best.starts, model.timing.weight), best.starts, start, unit);
    hb.wpm = 1.2 * fsb / keyedUnit;
    hb.toneHz = kCentreHz + track.Hz(0.5 * (start + endSample));
    hb.snrDb = snrDb;
    hb.confidence = std::clamp(best.confidence, 0.0, 1.0);
    // From the name's end: a mark at the frame's start read as part of the
    // word gap before it (a `7`'s first dash at the bottom of a fade, the
    // frame read with a `B`) is tone where the key is up there.
    const double nameEnd = best.ends[p.offsets.size() - 1];
    v.misfit = Misfit(fine, best.marks, nameEnd, best.endUnit, v.tail, start, unit, model.amp, model.sigma2, fading);
    // A frame is certain only if it also fits the stream: however far ahead
    // of the others, a frame with a mark where there is no tone was forced
    // onto keying it does not match.
    // Nor is a frame certain whose beacon as a whole is far weaker than its
    // call sign: a call sign fitted onto the end of one beacon and the start
    // of the next, at twice their speed, with a frame of dots in the silence
    // between them.
    // Such a frame is heard far below where frames are copied: none is
    // certain below kCertainFloorSnrDb.
    const double syncUnitSnr = (mOn - mOff) / std::max(mOff, 1e-30);
    // Nor is one certain whose keying needed all the weighting allowed: a
    // call sign found at twice a beacon's speed fits its dots and gaps best
    // with the dots as short as they may be.
    hb.fits = v.misfit < kMaxCertainMisfit && unitSnr * 8 >= syncUnitSnr && std::fabs(weight) < kMaxWeightUnits - 0.01;
    // Nor is a frame certain with any few characters in a row that stand
    // no clearer of the noise than chance: a call sign found within one
    // beacon's frame, whose own frame ran on into the silence after it as
    // dots (the least keying a character can have) and came out sure of them.
    for (std::size_t i = p.offsets.size(); i + kStretchChars <= best.starts.size(); ++i)
      if (KeyingZ(fine, best.marks, best.starts[i] - 0.01, best.ends[i + kStretchChars - 1] + 0.01, start, unit) < kMinStretchZ)
        hb.fits = false;
    // In deep fades the levels the likelihoods weigh by are themselves read
    // off the stream, and near the floor a fade's bottom can make a wrong
    // character look sure: such a frame is certain only if every mark of it
    // stood well clear of the noise at the level followed, and clear of it
    // as heard itself: a click in a word gap sets the level followed there,
    // and an `E` read on it fits that level.
    if (fading) {
      double weakest = 1e300, weakestHeard = 1e300;
      for (const Mark& m : best.marks)
        if (m.start >= frameFrom) {
          weakest = std::min(weakest, AmpOver(model.amp, m.start, m.length));
          weakestHeard = std::min(weakestHeard, HeardPower(fine, m, start, unit, sigma2b));
        }
      if (weakest * weakest < kMinFadedUnitSnr * sigma2b || weakestHeard < kMinFadedHeardSnr * sigma2b) hb.fits = false;
    }
    // Sound dropped within the beacon: its keying after the loss came early,
    // whatever fits, so the frame may be wrong however sure it looks.
    for (double at : losses) {
      if (at > startSec - kLossMarginSeconds && at < endSec + kLossMarginSeconds) hb.fits = false;
    }
    // A weak beacon's frame read to end just before more keying: keyed in
    // groups, its last characters each follow a word gap, and a frame read
    // a character or two short (dots of noise in its gaps taken for `E`s)
    // fits the stream up to such a gap; summed at one phase its characters
    // came out sure of it (`DDED347E28DA1D1` for `DDD34728DA1D148`, 0.9999,
    // with the `4` and `8` still to come). Certain only once the unit after
    // that word gap is in view and holds no mark. A frame keyed as one word
    // has no such gap; a strong beacon's next character is told by
    // KeyedAfter, which holds its frame.
    if (snrDb < kSingleLookSnrDb && model.timing.layout != FrameLayout::kOneWord &&
        !NothingKeyedAfterWordGap(fine, endSample, unit, AmpOver(model.amp, best.endUnit, 1), sigma2b, final))
      hb.fits = false;
    hb.certain = hb.fits && hb.confidence >= kCertainConfidence && snrDb >= kCertainFloorSnrDb;
    hb.characters = std::move(best.alternatives);
    if (keepUnsure) {
      // The streams decoded together are read with every gap free.
      BeaconModel kept = model;
      kept.timing.layout = FrameLayout::kEither;
      hb.evidence = KeepEvidence(fine, kept, best.starts.front(), model.limitUnits + kWordGap + 2 - best.starts.front(), keyedUnit);
    }
    return hb;
  }

  void Emit(const HeardBeacon& hb, double z) {
    // A frame under the floor is reported only for a caller that combines
    // stations (KeepUnsure), and it is most likely noise that fitted a call
    // sign: it follows no tone and keeps no beacon out. Kept as a beacon, it
    // overruled the real one it lay in, and the one after that.
    if (hb.confidence >= kFloorConfidence) {
      lastBeacon = {hb.toneHz - kCentreHz, (hb.endSeconds + fe.DelaySeconds()) * fsb};
      emitted.push_back({hb.startSeconds, hb.endSeconds, z});
      if (emitted.size() > 32) emitted.erase(emitted.begin());
    }
    if (onBeacon) onBeacon(hb);
  }

  // Decides the syncs waiting whose frame is over; `search` looks for new ones
  // first, `fresh` makes the tracks again even without a search.
  void Analyse(bool final, bool search, bool fresh = false) {
    const std::int64_t we = fe.Count();
    const std::int64_t oldest = std::max<std::int64_t>(0, we - static_cast<std::int64_t>(fe.RingSize()) + 1);
    const double delay = fe.DelaySeconds();
    view.we = we;
    if (search || final || fresh || tracks.empty() || view.ws < oldest) {
      // The tracks run through the whole window: a tone is followed best with
      // all of it, and that costs little.
      std::int64_t firstBlock = std::max<std::int64_t>(0, fe.BlockCount() - static_cast<std::int64_t>(fe.BlockCap()) + 1);
      while (firstBlock < fe.BlockCount() && fe.BlockCentre(firstBlock) < static_cast<double>(oldest)) ++firstBlock;
      tracks = FindTracks(fe, firstBlock, forced);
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
      view.ws = std::max(oldest, static_cast<std::int64_t>(std::max(0.0, need - 5 * fsb)));
      prefixes.assign(tracks.size(), {});
      phasors.assign(tracks.size(), cd(1, 0));
      ++searches;
      tracksMadeAt = we;
    }
    // Between searches the tracks stay as they were, and a look only turns
    // the samples that came since.
    for (std::size_t p = 0; p < tracks.size(); ++p) Derotate(fe, tracks[p], view.ws, we, prefixes[p], phasors[p]);

    // Each speed is searched up to where its sync could be complete; a sync
    // this close to its horizon waits for the next round, so that the
    // strongest of those that overlap it is known.
    const double syncSpan = SyncUnits(TextbookSyncOffsets()) * 1.4;
    std::vector<double> horizon(units.size()), settled(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      horizon[i] = final ? static_cast<double>(we) : static_cast<double>(we) - (syncSpan + kPreUnits + 1) * units[i];
      settled[i] = final ? horizon[i] : horizon[i] - 12 * units[i];
    }
    auto span = [](const SyncFound& d) { return std::pair{d.start, d.start + SyncUnits(d.offsets) * d.unit}; };
    std::vector<SyncFound> all;
    // A second look where other stations heard a beacon keeps alignments
    // too weak for a beacon copied alone.
    const double scoreBar = !expectedBeacons.empty() ? kExpectedScoreBar : kScoreBar;
    for (std::size_t p = 0; search && p < tracks.size(); ++p) {
      view.prefix = &prefixes[p];
      std::vector<SyncFound> found;
      SearchSync(view, units, searchedTo, horizon, static_cast<int>(p), scoreBar, found);
      std::sort(found.begin(), found.end(), [](const SyncFound& a, const SyncFound& b) { return a.z > b.z; });
      std::vector<std::pair<double, double>> taken;
      for (const auto& d : found) {
        const auto [a, b] = span(d);
        bool overlaps = false;
        for (const auto& t : taken) overlaps = overlaps || (a < t.second && b > t.first);
        // Where another station heard a beacon, a stronger fit of noise
        // nearby (at another speed, say) does not hide the beacon's own.
        if (overlaps && !Expected(a / fsb - delay, d.unit)) continue;
        if (!overlaps) taken.push_back({a, b});
        all.push_back(RefineSync(view, d));
      }
    }
    std::sort(all.begin(), all.end(), [](const SyncFound& a, const SyncFound& b) { return a.z > b.z; });
    std::vector<std::pair<double, double>> taken;
    for (const auto& d : all) {
      const auto [a, b] = span(d);
      const bool expected = Expected(a / fsb - delay, d.unit);
      // Under its bar a sync is nothing, and keeps nothing out.
      if (d.z < (expected ? kExpectedEmitZ : kEmitZ)) continue;
      bool overlaps = false;
      for (const auto& t : taken) overlaps = overlaps || (a < t.second && b > t.first);
      for (const auto& e : emitted) overlaps = overlaps || (Overlaps(e, a / fsb - delay, b / fsb - delay, expected) && d.z < 4 * e.z);
      if (overlaps) continue;
      taken.push_back({a, b});
      if (d.start >= settled[d.speed]) continue;
      // A sync of an earlier round that overlaps this one waits no longer if
      // this one is stronger: noise before a beacon can fit the start of its
      // keying. One that is likely an earlier beacon's own keying keeps
      // nothing out: it goes when that beacon is reported, and what it kept
      // out would not be searched again.
      auto overlapsSync = [a = a, b = b](const Pending& p) { return a < p.start + p.SyncEnd() * p.unit && b > p.start; };
      bool weaker = false;
      for (const auto& p : pending)
        weaker = weaker || (overlapsSync(p) && p.z >= d.z && !InsideEarlierBeacon(p, overlapsSync));
      if (weaker) continue;
      std::erase_if(pending, [&](const Pending& p) { return overlapsSync(p) && p.z < d.z; });
      Pending np;
      np.start = d.start, np.unit = d.unit, np.z = d.z, np.hz = tracks[static_cast<std::size_t>(d.path)].Hz(d.start), np.offsets = d.offsets;
      np.expected = expected;
      pending.push_back(std::move(np));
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
    std::vector<Pending> waiting;
    std::vector<double> reported;  // starts of the pending syncs reported in this round
    auto decided = [&](const Pending& q) { return std::find(reported.begin(), reported.end(), q.start) != reported.end(); };
    for (auto& p : pending) {
      const double shortest = p.SyncEnd() + kMinGapUnits + 15 + 14 * kMinGapUnits + kWordGap;
      const bool over = final || p.start + (MaxUnits(p) + 2) * p.unit <= static_cast<double>(we);
      if (!over && (p.z < kEarlyLookZ || p.start + shortest * p.unit > static_cast<double>(we) || p.judgedOn == searches ||
                    rowCount < p.nextLookRow)) {
        waiting.push_back(p);
        continue;
      }
      // A much weaker sync inside the span of a beacon still waiting is most
      // likely that beacon's own keying fitting the call sign at another
      // speed: it waits until that beacon is decided (and then goes, if the
      // beacon was reported over it). Even once its own longest frame is
      // over, while the stream still holds it: at a shorter unit than the
      // beacon's it is over first, and a frame read from it would keep the
      // beacon out.
      bool shadowed = false;
      for (const auto& q : pending)
        shadowed = shadowed || (Contains(q, p) && q.z >= kInsideBeaconTimes * p.z && !decided(q));
      const bool held = static_cast<double>(we) < p.start + (kKeptSeconds - 12) * fsb;
      if (shadowed && (!over || held)) {
        waiting.push_back(p);
        continue;
      }
      // Inside a beacon reported this round and much weaker than it: that beacon's keying.
      bool inReported = false;
      for (const auto& e : emitted)
        inReported = inReported || (Overlaps(e, p.start / fsb - delay, (p.start + p.SyncEnd() * p.unit) / fsb - delay, p.expected) && p.z < 4 * e.z);
      if (inReported) continue;
      std::size_t best = 0;
      for (std::size_t t = 1; t < tracks.size(); ++t)
        if (std::abs(tracks[t].Hz(p.start) - p.hz) < std::abs(tracks[best].Hz(p.start) - p.hz)) best = t;
      view.prefix = &prefixes[best];
      double mOn = 0, mOff = 0;
      if (!over) {
        SyncZ(view, p.start, p.unit, p.offsets, &mOn, &mOff);
        if (!QuietBefore(static_cast<double>(we) - 1, p.unit, mOn, mOff)) {
          waiting.push_back(p);
          continue;
        }
        // A clearly keyed beacon shows how far it has come: fewer silences
        // of a character gap after its call sign than a frame has, and it
        // is still being keyed.
        if (mOn > 11 * mOff && GapsSince(p.start + p.SyncEnd() * p.unit, p.unit, mOn, mOff) < kFrameChars) {
          p.nextLookRow = rowCount + 2;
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
      const auto hb = Judge(p, tracks[best], final, !over, v);
      // A word gap of silence, not less: a fade at a strong beacon's end can
      // hide its next element for a character gap.
      const bool early = !over && hb && hb->certain && v.tail == kWordGap;
      // Nor while a next character has begun after that word gap, as in a
      // frame keyed in groups: read a character short, with one of its
      // characters split in two (a `6` as `B` and `E`), the frame fits the
      // stream up to there. Up to the longest gap between characters, not
      // as far as the next beacon. Once the stream holds a character after
      // that, a next character of this frame would be in the frame read:
      // what is found there and is not, is not one, and the frame waits no
      // longer (the same stretch is read at every look, and noise in it
      // kept a beacon at -6 dB waiting until its longest frame was over).
      const double frameEnd = (hb ? hb->endSeconds + delay : 0) * fsb;
      // Whether the stream holds the longest gap and character after a frame ending then (seconds).
      auto nextCharacterInView = [&](double endSeconds) {
        return static_cast<double>(we) >= (endSeconds + delay) * fsb + (kMaxGapUnits + kLongestCharacterUnits) * p.unit;
      };
      if (early && mOn > 11 * mOff && !nextCharacterInView(hb->endSeconds) &&
          KeyedAfter(frameEnd + kWordGap * p.unit, frameEnd + kMaxGapUnits * p.unit, p.unit, mOn, mOff)) {
        if (hb->snrDb >= kSingleLookSnrDb) {
          p.held = hb;
          p.heldZ = v.z;
        }
        p.nextLookRow = rowCount + 2;
        waiting.push_back(p);
        continue;
      }
      if (early && hb->snrDb < kSingleLookSnrDb) {
        const bool agrees = hb->frame == p.frame && std::abs(hb->endSeconds - p.endSeconds) < p.unit / fsb;
        if (!agrees) {
          p.frame = hb->frame;
          p.endSeconds = hb->endSeconds;
          p.lookedAt = static_cast<double>(we);
        }
        if (!agrees || static_cast<double>(we) - p.lookedAt < kWordGap * p.unit) {
          // Nothing is decided before that word gap has come: the looks
          // between would cost a frame's decoding each and say nothing.
          const double left = p.lookedAt + kWordGap * p.unit - static_cast<double>(we);
          p.nextLookRow = rowCount + std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(left / fe.RowSamples())));
          waiting.push_back(p);
          continue;
        }
      }
      const bool heldDue = p.held && (over || nextCharacterInView(p.held->endSeconds));
      if (heldDue && !(hb && hb->certain && (over || early))) {
        Emit(*p.held, p.heldZ);
        reported.push_back(p.start);
      } else if (hb && (over || early)) {
        Emit(*hb, v.z);
        reported.push_back(p.start);
      } else if (!over) {
        // A frame that fits the stream but is not certain stays so on these
        // tracks; one that does not fit may be a beacon not yet over. A sync
        // with no frame at all is most likely noise that fit it, or a beacon
        // whose silence after it is not all there yet: looked at again later.
        if (hb && v.tail == kWordGap && v.misfit < kMaxCertainMisfit) p.judgedOn = searches;
        // Each look that finds none, or only a weak beacon's frame that is
        // not certain yet, waits longer for the next, up to a second (two
        // after a frame, whose decoding is the dearest part of a look; the
        // tracks are made again every two seconds anyway): a beacon's frame
        // is long, and looks cost. A weak beacon's frame is
        // reported after a second look a word gap later anyway; a strong
        // one's is looked at again at once, to come soon after its end.
        if (!hb || hb->snrDb < kSingleLookSnrDb) {
          p.lookBackoff = std::min(hb || v.unfinished ? 20 : 10, std::max(2, 2 * p.lookBackoff));
          p.nextLookRow = rowCount + p.lookBackoff;
        }
        // The same fitting frame on new tracks: the beacon is over and its
        // frame settled. It is decided when the longest frame it could have
        // is over. Before then it is looked at once more, on tracks made
        // 4 s later, where near the floor a frame that fitted all but one
        // check can come out certain; looks after that gave the same frame
        // again, at a frame's decoding each.
        if (hb && p.judgedOn == searches) {
          if (hb->frame == p.settledFrame)
            p.nextLookRow = p.settledOnce ? std::numeric_limits<std::int64_t>::max() : std::max(p.nextLookRow, rowCount + kSettledLookRows);
          p.settledOnce = p.settledOnce || hb->frame == p.settledFrame;
          p.settledFrame = hb->frame;
        }
        waiting.push_back(p);
      }
    }
    // What waits inside a beacon just reported, much weaker than it, was that beacon's keying.
    std::erase_if(waiting, [&](const Pending& p) {
      const double a = p.start / fsb - delay;
      for (const auto& e : emitted)
        if (Overlaps(e, a, a + p.SyncEnd() * p.unit / fsb, p.expected) && p.z < 4 * e.z) return true;
      return false;
    });
    pending = std::move(waiting);
  }

  FrontEnd fe;
  double fsb = 0;
  OnBeacon onBeacon;
  std::int64_t rowCount = 0;

  StreamView view;                         // the track being searched or decoded
  std::vector<Track> tracks;               // of the last search
  std::vector<std::vector<cd>> prefixes;   // per track, the running sums along it
  std::vector<cd> phasors;                 // where each track's turning stands at the window's end
  std::vector<cd> retuned[2];              // the same, turned finer for one beacon (twice over)
  std::int64_t searches = 0;               // how many times the tracks were made
  std::int64_t tracksMadeAt = 0;           // the window's end then

  std::vector<double> units;       // samples per unit of each speed searched
  std::vector<double> searchedTo;  // per speed: every start before this baseband sample has been searched
  std::vector<Pending> pending;
  std::vector<Emitted> emitted;
  // Places in the stream (seconds) where the sound system dropped sound, newest last.
  std::vector<double> losses;
  bool keepUnsure = false;
  std::optional<double> forced;
  std::vector<ExpectedBeacon> expectedBeacons;
  std::optional<std::pair<double, double>> lastBeacon;  // the last beacon's baseband tone and end (baseband sample)
  std::optional<double> followed;
  bool finished = false;
};

BeaconDecoder::BeaconDecoder(double sampleRate, OnBeacon onBeacon) : impl_(std::make_unique<Impl>(sampleRate, std::move(onBeacon))) {}
BeaconDecoder::~BeaconDecoder() = default;

void BeaconDecoder::Push(const float* samples, std::size_t n) {
  if (impl_->finished) return;
  impl_->fe.Push(samples, n);
}

void BeaconDecoder::Finish() {
  if (impl_->finished) return;
  impl_->finished = true;
  // The blocks not yet complete still count for the tracks.
  impl_->fe.CloseLastBlock();
  impl_->Analyse(true, true);
}

void BeaconDecoder::SetWaterfall(OnWaterfall onRow) { impl_->fe.SetWaterfall(std::move(onRow)); }
std::optional<double> BeaconDecoder::FollowedTone() const { return impl_->followed; }
void BeaconDecoder::ForceTone(std::optional<double> hz) {
  if (hz) *hz = std::clamp(*hz, kLowHz, kHighHz);
  impl_->forced = hz;
}
double BeaconDecoder::SecondsPushed() const { return impl_->fe.SecondsPushed(); }
void BeaconDecoder::KeepUnsure(bool keep) { impl_->keepUnsure = keep; }

void BeaconDecoder::Expect(std::vector<ExpectedBeacon> beacons) { impl_->expectedBeacons = std::move(beacons); }

void BeaconDecoder::MarkLoss(double atSeconds) {
  auto& losses = impl_->losses;
  losses.push_back(atSeconds);
  // Only losses within the stretch the decoder still keeps can touch a beacon to come.
  if (losses.size() > 64) losses.erase(losses.begin());
}

}  // namespace tirvo::audio
