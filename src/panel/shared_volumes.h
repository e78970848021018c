#pragma once

#include <string>
#include <vector>

#include "panel/apply_plan.h"
#include "panel/project_state.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// A named volume that a plan mounts on a service while other services of
// the same panel mount it already: two database servers, say, that would
// write one data directory. The service's own volume (`kOwnVolume`) is never
// one: each service gets its own.

// A named volume that a step of a plan mounts anew: the volume's name, where
// (`stepPlace`) and the id of the service on the panel ("" for one the plan
// creates).
struct PlannedVolume {
  std::string volume, place, serviceId;
};

// The named volumes the steps of `plan`, made for `target`, mount anew:
// every one of a service created, and those of the mounts an update adds or
// changes.
std::vector<PlannedVolume> plannedVolumes(const Plan& plan, const ProjectState& target);

// One note for each volume of `planned` that other services of `panel`
// (of any of its projects) mount already, naming them: "volume "uploads" of
// production/api is mounted by shop/production/worker too". A service that
// mounts a volume the plan mounts on it again is not another. Reads every
// service of the panel (KIND.one), and only when `planned` is not empty;
// fails with the panel's error of any of those reads, worded "PROC: cause".
Result<std::vector<std::string>> sharedVolumes(const Panel& panel, const std::vector<PlannedVolume>& planned);

}  // namespace vantorel
