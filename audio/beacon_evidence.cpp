// beacon_evidence.cpp - A beacon's running sums brought down to a sixteenth of a unit, from its call sign's start.
#include "audio/beacon_evidence.h"

#include <algorithm>
#include <cmath>

#include "audio/frame_fit.h"

namespace tirvo::audio {

std::shared_ptr<const BeaconEvidence> KeepEvidence(const StreamView& view, const BeaconModel& model, double callStart, double to,
                                                   double keyedUnit) {
  auto e = std::make_shared<BeaconEvidence>();
  // Room before the call sign for the silence looked at before it, and for
  // the decoding's own lead.
  constexpr int kBeforeUnits = kPreUnits + 6;
  // Units of the model's in one of the keying's.
  const double ratio = keyedUnit / model.unit;
  to /= ratio;
  const double stride = keyedUnit / kEvidenceSteps;
  const double callAt = model.origin + callStart * model.unit;
  const double from = callAt - kBeforeUnits * keyedUnit;
  const auto steps = static_cast<std::size_t>(std::max(0.0, (to + kBeforeUnits) * kEvidenceSteps)) + 1;
  e->prefix.reserve(steps);
  // Steps before the stream's window hold nothing to look at: the view starts after them.
  std::size_t skipped = 0;
  for (std::size_t j = 0; j < steps; ++j) {
    const double x = from + static_cast<double>(j) * stride;
    if (x < static_cast<double>(view.ws)) {
      skipped = j + 1;
      continue;
    }
    if (x > static_cast<double>(view.we) - 1) break;
    e->prefix.push_back((*view.prefix)[static_cast<std::size_t>(static_cast<std::int64_t>(x + 0.5) - view.ws)]);
  }
  e->view.prefix = &e->prefix;
  e->view.ws = static_cast<std::int64_t>(skipped);
  e->view.we = static_cast<std::int64_t>(skipped + e->prefix.size());
  e->model = model;
  e->model.view = &e->view;
  e->model.origin = kBeforeUnits * kEvidenceSteps;
  e->model.unit = kEvidenceSteps;
  e->model.limitUnits = (model.limitUnits - callStart) / ratio;
  e->model.others.clear();
  // The levels from the call sign's start on.
  e->model.amp.clear();
  const double ampUnits = std::max(1.0, to);
  for (double u = 0; u < ampUnits; u += 1) e->model.amp.push_back(AmpOver(model.amp, u * ratio + callStart, ratio));
  if (e->model.amp.empty()) e->model.amp = model.amp;
  return e;
}

}  // namespace tirvo::audio
