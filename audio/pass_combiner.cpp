// pass_combiner.cpp - Beacons matched across stations by time; characters chosen on summed log-likelihoods.
#include "pass_combiner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/frame_likelihoods.h"

namespace tirvo::audio {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Each station's likelihoods are divided by this before they are summed: one
// station's, from -14 to -10 dB, are too sure of themselves (characters given
// 0.99 to 0.999 were right 86 % of the time at -14 dB), and dividing by 1.5
// made them best match how often they were right. Summed as they are, two
// stations' overconfidence would add up to a certainty neither had.
constexpr double kStationTemperature = 1.5;

// The hearings of one beacon, one per station at most.
struct Group {
  std::int64_t anchorMs = 0;  // the first hearing's start
  std::vector<const StationHearing*> members;
  bool Has(int station) const {
    return std::any_of(members.begin(), members.end(), [&](const StationHearing* h) { return h->station == station; });
  }
};

CombinedBeacon Combine(const Group& g) {
  CombinedBeacon out;
  const StationHearing* surest = g.members.front();
  for (const StationHearing* h : g.members) {
    if (h->beacon.confidence > surest->beacon.confidence) surest = h;
    StationHearing own = *h;
    own.beacon.characters.clear();
    out.hearings.push_back(std::move(own));
  }
  std::stable_sort(out.hearings.begin(), out.hearings.end(),
                   [](const StationHearing& a, const StationHearing& b) { return a.station < b.station; });
  out.stations = static_cast<int>(g.members.size());
  out.bestSingleConfidence = surest->beacon.confidence;
  out.startMs = surest->startMs;
  out.beacon = surest->beacon;
  if (g.members.size() == 1) return out;

  // Each station's likelihoods are against its own frame's characters; a
  // constant per character and station, which neither the choice nor the
  // confidence depends on.
  std::string frame;
  double logConf = 0;
  bool agreed = true;
  for (int i = 0; i < kFrameChars; ++i) {
    std::array<double, 16> sum{};
    for (const StationHearing* h : g.members)
      for (std::size_t c = 0; c < 16; ++c) sum[c] += h->beacon.characters[static_cast<std::size_t>(i)][c] / kStationTemperature;
    const auto best = static_cast<std::size_t>(std::max_element(sum.begin(), sum.end()) - sum.begin());
    double z = 0;
    for (double s : sum) z += std::exp(s - sum[best]);
    logConf -= std::log(z);
    frame += kHex[best];
    for (const StationHearing* h : g.members)
      if (h->beacon.characters[static_cast<std::size_t>(i)][best] < -kSureOtherNats) agreed = false;
  }
  double power = 0;
  bool fits = true;
  for (const StationHearing* h : g.members) {
    power += std::pow(10.0, h->beacon.snrDb / 10);
    fits = fits && h->beacon.fits;
  }
  HeardBeacon& b = out.beacon;
  b.frame = frame;
  b.line = std::string(kSyncText) + " " + frame;
  b.confidence = std::clamp(std::exp(logConf), 0.0, 1.0);
  b.fits = fits && agreed;
  // The same bar as one station's, and every station's stream must fit its
  // own hearing: combining never lends certainty to keying that fitted badly
  // anywhere, nor to a choice a station was sure against.
  b.certain = b.fits && b.confidence >= kCertainConfidence && 10 * std::log10(power) >= kCertainFloorSnrDb;
  // A station certain on its own stays so when the combination agrees with
  // it and no station was sure of anything else: a weak station that heard
  // the beacon badly takes nothing away.
  if (!b.certain && agreed && surest->beacon.certain && b.frame == surest->beacon.frame) b.certain = true;
  b.characters.clear();
  return out;
}

}  // namespace

std::vector<std::vector<std::size_t>> GroupIntoPasses(const std::vector<RecordingSpan>& spans) {
  std::vector<std::vector<std::size_t>> passes;
  std::vector<std::size_t> timed;
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (spans[i].startMs) timed.push_back(i);
  std::stable_sort(timed.begin(), timed.end(), [&](std::size_t a, std::size_t b) { return *spans[a].startMs < *spans[b].startMs; });
  std::int64_t passEnd = 0;
  for (std::size_t i : timed) {
    const std::int64_t start = *spans[i].startMs;
    if (passes.empty() || start >= passEnd) {
      passes.emplace_back();
      passEnd = start;
    }
    passes.back().push_back(i);
    passEnd = std::max(passEnd, start + static_cast<std::int64_t>(std::ceil(std::max(0.0, spans[i].seconds) * 1000)));
  }
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (!spans[i].startMs) passes.push_back({i});
  return passes;
}

std::vector<CombinedBeacon> CombinePass(std::vector<StationHearing> heard) {
  // A hearing without its characters' likelihoods cannot be weighed with others.
  heard.erase(std::remove_if(heard.begin(), heard.end(),
                             [](const StationHearing& h) {
                               return h.beacon.frame.size() != kFrameChars || h.beacon.characters.size() != kFrameChars;
                             }),
              heard.end());
  std::stable_sort(heard.begin(), heard.end(), [](const StationHearing& a, const StationHearing& b) { return a.startMs < b.startMs; });
  std::vector<Group> groups;
  for (const StationHearing& h : heard) {
    // The nearest beacon this station has not heard yet, whose first hearing
    // is within what two stations' times can differ by.
    Group* into = nullptr;
    for (auto it = groups.rbegin(); it != groups.rend() && h.startMs - it->anchorMs <= 2 * kMatchToleranceMs; ++it) {
      if (it->Has(h.station)) continue;
      if (!into || std::llabs(h.startMs - it->anchorMs) < std::llabs(h.startMs - into->anchorMs)) into = &*it;
    }
    if (into) {
      into->members.push_back(&h);
    } else {
      groups.push_back({h.startMs, {&h}});
    }
  }
  std::vector<CombinedBeacon> out;
  for (const Group& g : groups) {
    CombinedBeacon c = Combine(g);
    if (c.beacon.confidence < kFloorConfidence) continue;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tirvo::audio
