// pass_combiner.cpp - Beacons matched across stations by time, then every station's stream through each decoded as one.
#include "pass_combiner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "audio/beacon_evidence.h"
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
  std::vector<const StationHearing*> members;
};

// Whether a station's own reading of a character, sure of another, keeps
// the combination from being certain. Not that of a station whose frame as
// a whole was under kFloorConfidence, nor one heard on a second look: near
// the noise floor a station's characters are far surer of themselves than
// they are right, and a station that heard the beacon at -18 dB took
// certainty from frames a station at -6 dB was sure of.
bool Vetoes(const StationHearing& h) { return !h.secondLook && h.beacon.confidence >= kFloorConfidence; }

// How much a station's stream says for `marks` (units from its call sign's start).
double MarksEvidence(const BeaconModel& o, const std::vector<Mark>& marks) {
  double sum = 0;
  for (const Mark& mk : marks) sum += MarkEvidence(o, mk.start, mk.length);
  return sum;
}

// A station's stream laid on the keying as `marks` has it: each station
// measures the speed on its own, near the threshold to a per cent or two,
// which over a beacon of some 400 units is several units, and its call
// sign's start to half a unit. The scale of its unit and the start that fit
// the marks best, on a coarse grid and then a fine one about the best.
BeaconModel Aligned(BeaconModel o, const std::vector<Mark>& marks) {
  struct Grid {
    double scaleStep;
    int scales;
    double startStep;  // units
    int starts;
  };
  constexpr Grid kGrids[] = {{0.0025, 16, 1.0 / 8, 8}, {0.0005, 5, 1.0 / 32, 4}};
  double scale = 1, shift = 0;
  const double origin = o.origin, unit = o.unit;
  for (const Grid& g : kGrids) {
    double best = -1e300, bestScale = scale, bestShift = shift;
    for (int r = -g.scales; r <= g.scales; ++r) {
      for (int d = -g.starts; d <= g.starts; ++d) {
        o.unit = unit * (scale + g.scaleStep * r);
        o.origin = origin + (shift + g.startStep * d) * unit;
        const double e = MarksEvidence(o, marks);
        if (e > best) best = e, bestScale = scale + g.scaleStep * r, bestShift = shift + g.startStep * d;
      }
    }
    scale = bestScale, shift = bestShift;
  }
  o.unit = unit * scale;
  o.origin = origin + shift * unit;
  return o;
}

// Every station's stream through the beacon decoded as one, on the keying
// they share: nullopt when a station kept none, or nothing fits.
std::optional<DecodedBeacon> DecodeTogether(const Group& g, const StationHearing& surest) {
  for (const StationHearing* h : g.members)
    if (!h->beacon.evidence) return std::nullopt;
  BeaconModel model = surest.beacon.evidence->model;
  model.startTolerance = 0.25;  // the call sign's start is known: decoded there
  // The readings before the last place the keying the next is laid on: their
  // marks alone are wanted.
  model.pathOnly = true;
  DecodedBeacon d = DecodeBeacon(model);
  // Each station laid on the keying heard so far, and all decoded together:
  // twice, the second time on the keying they heard together.
  for (int round = 0; round < 2 && d.frame.size() == kFrameChars; ++round) {
    model.others.clear();
    for (const StationHearing* h : g.members)
      if (h != &surest) model.others.push_back(Aligned(h->beacon.evidence->model, d.marks));
    model.pathOnly = round == 0;
    d = DecodeBeacon(model);
  }
  if (d.frame.size() != kFrameChars || d.alternatives.size() != kFrameChars) return std::nullopt;
  return d;
}

CombinedBeacon Combine(const Group& g) {
  CombinedBeacon out;
  const StationHearing* surest = g.members.front();
  for (const StationHearing* h : g.members) {
    if (h->beacon.confidence > surest->beacon.confidence) surest = h;
    StationHearing own = *h;
    own.beacon.characters.clear();
    own.beacon.evidence.reset();
    out.hearings.push_back(std::move(own));
  }
  std::stable_sort(out.hearings.begin(), out.hearings.end(),
                   [](const StationHearing& a, const StationHearing& b) { return a.station < b.station; });
  out.stations = static_cast<int>(g.members.size());
  out.bestSingleConfidence = surest->beacon.confidence;
  out.startMs = surest->startMs;
  out.beacon = surest->beacon;
  out.beacon.evidence.reset();
  if (g.members.size() == 1) return out;

  // Two readings: each station's likelihoods summed (each against its own
  // frame's characters: a constant per character and station, which neither
  // the choice nor the confidence depends on), and the stations' streams
  // decoded together where every station kept its stream.
  // A reading: each character chosen on its likelihoods, and the frame's confidence.
  struct Reading {
    std::string frame;
    double logConf = 0;
  };
  auto read = [](auto likelihoods) {
    Reading r;
    for (int i = 0; i < kFrameChars; ++i) {
      const std::array<double, 16> l = likelihoods(static_cast<std::size_t>(i));
      const auto best = static_cast<std::size_t>(std::max_element(l.begin(), l.end()) - l.begin());
      double z = 0;
      for (double v : l) z += std::exp(v - l[best]);
      r.logConf -= std::log(z);
      r.frame += kHex[best];
    }
    return r;
  };
  const Reading summed = read([&](std::size_t i) {
    std::array<double, 16> l{};
    for (const StationHearing* h : g.members)
      for (std::size_t c = 0; c < 16; ++c) l[c] += h->beacon.characters[i][c] / kStationTemperature;
    return l;
  });
  // Every station certain of one frame: decoded together they would only say
  // it again, at the cost of decoding each station's stream once more (a
  // twentieth of the whole where every station hears every beacon).
  const bool allCertainAlike = std::all_of(g.members.begin(), g.members.end(), [&](const StationHearing* h) {
    return h->beacon.certain && h->beacon.frame == surest->beacon.frame;
  });
  const std::optional<DecodedBeacon> joint = allCertainAlike ? std::nullopt : DecodeTogether(g, *surest);
  Reading chosen = summed;
  // The joint reading where it is the surer: laid on a keying that one
  // station misread, the others' streams can lose what each read right.
  if (joint) {
    const Reading together = read([&](std::size_t i) {
      std::array<double, 16> l{};
      for (std::size_t c = 0; c < 16; ++c) l[c] = joint->alternatives[i][c] / kStationTemperature;
      return l;
    });
    if (together.logConf > summed.logConf) chosen = together;
  }
  const std::string& frame = chosen.frame;
  const double logConf = chosen.logConf;
  // Whether no station was sure against the frame chosen; and whether none
  // was that could have been certain of a frame itself (at or over the
  // floor's SNR).
  bool agreed = true, agreedOverFloor = true;
  for (int i = 0; i < kFrameChars; ++i) {
    const auto best = static_cast<std::size_t>(std::string_view(kHex).find(frame[static_cast<std::size_t>(i)]));
    for (const StationHearing* h : g.members)
      if (Vetoes(*h) && h->beacon.characters[static_cast<std::size_t>(i)][best] < -kSureOtherNats) {
        agreed = false;
        if (h->beacon.snrDb >= kCertainFloorSnrDb) agreedOverFloor = false;
      }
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
  // Decoded together, the stations are certain only of what their own
  // readings, summed, are as sure of: two stations that each read two dots
  // of a 5 as the dash of an F (0.98 and 0.99 alone) made an F at 0.9996
  // together, and 0.998 summed; the summed readings never made a wrong frame
  // certain in any run.
  if (joint && (frame != summed.frame || std::exp(summed.logConf) < kCertainConfidence)) b.certain = false;
  // A station certain on its own stays so when the combination agrees with
  // it and no station was sure of anything else: a weak station that heard
  // the beacon badly takes nothing away. Nor does one too weak to be
  // certain of any frame, however sure of a character: at -18.5 dB, a frame
  // 0.014 sure with ten characters of fifteen wrong was 7.8 nats against
  // one that a station at -7 dB was certain of.
  if (!b.certain && agreedOverFloor && surest->beacon.certain && b.frame == surest->beacon.frame) b.certain = true;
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

std::vector<std::vector<std::size_t>> MatchBeacons(const std::vector<StationHearing>& heard) {
  std::vector<std::size_t> order(heard.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return heard[a].startMs < heard[b].startMs; });
  struct Open {
    std::int64_t anchorMs;  // the first hearing's start
    std::vector<std::size_t> members;
  };
  std::vector<Open> groups;
  for (std::size_t i : order) {
    const StationHearing& h = heard[i];
    // The same station's hearing of a beacon it already heard (its decoder
    // reported the beacon twice, or a second look heard it again): one
    // beacon, heard once, the surer hearing kept. Counted as another, the
    // beacon came out twice, and the stations after it chose between the
    // two by a few milliseconds.
    // A group's hearings reach up to twice the tolerance past its first, so
    // one within the tolerance of this can be in a group begun three times
    // the tolerance before it.
    bool again = false;
    for (auto it = groups.rbegin(); it != groups.rend() && !again && h.startMs - it->anchorMs <= 3 * kMatchToleranceMs; ++it)
      for (std::size_t& m : it->members)
        if (heard[m].station == h.station && std::llabs(heard[m].startMs - h.startMs) <= kMatchToleranceMs) {
          if (h.beacon.confidence > heard[m].beacon.confidence) m = i;
          again = true;
          break;
        }
    if (again) continue;
    // The nearest beacon this station has not heard yet, whose first hearing
    // is within what two stations' times can differ by.
    Open* into = nullptr;
    for (auto it = groups.rbegin(); it != groups.rend() && h.startMs - it->anchorMs <= 2 * kMatchToleranceMs; ++it) {
      if (std::any_of(it->members.begin(), it->members.end(), [&](std::size_t m) { return heard[m].station == h.station; })) continue;
      if (!into || std::llabs(h.startMs - it->anchorMs) < std::llabs(h.startMs - into->anchorMs)) into = &*it;
    }
    if (into) {
      into->members.push_back(i);
    } else {
      groups.push_back({h.startMs, {i}});
    }
  }
  std::vector<std::vector<std::size_t>> out;
  for (Open& g : groups) out.push_back(std::move(g.members));
  return out;
}

std::vector<CombinedBeacon> CombinePass(std::vector<StationHearing> heard) {
  // A hearing without its characters' likelihoods cannot be weighed with others.
  heard.erase(std::remove_if(heard.begin(), heard.end(),
                             [](const StationHearing& h) {
                               return h.beacon.frame.size() != kFrameChars || h.beacon.characters.size() != kFrameChars;
                             }),
              heard.end());
  std::vector<CombinedBeacon> out;
  for (const std::vector<std::size_t>& members : MatchBeacons(heard)) {
    Group g;
    for (std::size_t i : members) g.members.push_back(&heard[i]);
    CombinedBeacon c = Combine(g);
    if (c.beacon.confidence < kFloorConfidence) continue;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tirvo::audio
