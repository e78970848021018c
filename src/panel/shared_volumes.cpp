#include "panel/shared_volumes.h"

#include <map>
#include <set>

#include "panel/catalogue.h"
#include "util/concurrency.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The named volume that document mount `mount` mounts: "" for none, and for
// the service's own.
std::string namedVolume(const json& mount) {
  const std::string name = str(member(mount, "volumeName"));
  return ownVolume(name) ? "" : name;
}

// The id on the panel of the service that `step` changes, "" when `target`
// holds none.
std::string serviceIdOf(const ProjectState& target, const PlanStep& step) {
  for (const HeldService& held : target.services)
    if (held.service.env == step.place.env && held.service.kind == step.place.kind &&
        str(member(held.record, "name")) == step.place.service)
      return held.service.id;
  return "";
}

// The mounts of the document that `step` makes anew on its service: all of
// a new service's, those an update adds or changes.
std::vector<json> newMounts(const PlanStep& step) {
  const std::vector<json> mounts = list(member(step.wanted, "mounts"));
  if (step.action == StepAction::Create)
    return mounts;
  std::set<std::string> changed;
  for (const Difference& d : step.changes)
    if (d.field == "mounts" && d.action != DiffAction::Remove)
      changed.insert(d.item);
  std::vector<json> out;
  for (const json& mount : mounts)
    if (changed.count(recordIdentity("mounts", mount)))
      out.push_back(mount);
  return out;
}

// A service that mounts a volume: its id and "PROJECT/ENV/SERVICE".
struct VolumeUser {
  std::string serviceId, place;
};

// The services of `all` that mount each named volume, by `records`, their
// full records in the same order.
std::map<std::string, std::vector<VolumeUser>> volumeUsers(const std::vector<svc>& all,
                                                           const std::vector<json>& records) {
  std::map<std::string, std::vector<VolumeUser>> users;
  for (size_t i = 0; i < all.size() && i < records.size(); ++i) {
    const std::string place = all[i].Project + "/" + (all[i].Env.empty() ? "" : all[i].Env + "/") + all[i].Name;
    for (const json& mount : list(member(records[i], "mounts")))
      if (const std::string volume = str(member(mount, "volumeName")); !volume.empty())
        users[volume].push_back({all[i].ID, place});
  }
  return users;
}

}  // namespace

std::vector<PlannedVolume> plannedVolumes(const Plan& plan, const ProjectState& target) {
  std::vector<PlannedVolume> planned;
  for (const PlanStep& step : plan.steps) {
    if (step.place.service.empty() || step.action == StepAction::Remove)
      continue;
    const std::string id = step.action == StepAction::Create ? "" : serviceIdOf(target, step);
    for (const json& mount : newMounts(step))
      if (const std::string volume = namedVolume(mount); !volume.empty())
        planned.push_back({volume, stepPlace(plan, step), id});
  }
  return planned;
}

Result<std::vector<std::string>> sharedVolumes(const Panel& panel, const std::vector<PlannedVolume>& planned) {
  if (planned.empty())
    return {{}, Err()};
  const auto listed = services(panel);
  if (listed.err)
    return {{}, listed.err.wrap("project.all: ")};
  const auto& all = listed.value;
  std::vector<json> records(all.size());
  std::vector<Err> errs(all.size());
  forEachConcurrently(all.size(), panelParallel(), [&](size_t i) {
    auto [record, readErr] = serviceRecord(panel, all[i]);
    records[i] = std::move(record);
    if (readErr)
      errs[i] = readErr.wrap(all[i].Kind + ".one: ");
  });
  for (const Err& readErr : errs)
    if (readErr)
      return {{}, readErr};
  const auto users = volumeUsers(all, records);
  std::vector<std::string> notes;
  for (const PlannedVolume& volume : planned) {
    const auto found = users.find(volume.volume);
    std::string others;
    for (const VolumeUser& user : found == users.end() ? std::vector<VolumeUser>() : found->second)
      if (user.serviceId != volume.serviceId)
        others += (others.empty() ? "" : ", ") + user.place;
    if (!others.empty())
      notes.push_back("volume " + quote(volume.volume) + " of " + volume.place + " is mounted by " + others +
                      " too");
  }
  return {notes, Err()};
}

}  // namespace vantorel
