/*
 * Reads a panel in rounds of parallel requests and writes the result as one document.
 * readPanelState asks for the version, projects and object lists, then for what needs ids from
 * those answers, and last readServices fetches the service records. Each request writes to a slot
 * of its own, and errors are looked at after the round. An object list that fails only drops its
 * kind, and a project or service removed between rounds becomes a note. panelDocument then takes
 * the state through objectsDocument and documentOf.
 */
#include "panel/panel_state.h"

#include <algorithm>
#include <deque>
#include <functional>

#include "panel/catalogue.h"
#include "panel/name_reads.h"
#include "panel/project_state.h"
#include "panel/version.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// A list of objects of one kind, read on its own.
struct ObjectList {
  const ObjectKind* kind;
  json answer;
  Err err;
};

// The reads of each held object's full record, where its type has one.
std::vector<std::function<void()>> fullReads(const Panel& panel, PanelState& state, std::deque<Err>& errs) {
  // The returned reads hold references into `state.objects` and pointers into `errs`, so the
  // elements of both must stay where they are until the reads have run.
  std::vector<std::function<void()>> reads;
  for (const ObjectKind& kind : objectKinds()) {
    auto held = state.objects.find(kind.list);
    if (held == state.objects.end())
      continue;
    for (HeldObject& object : held->second) {
      const std::string type = str(member(object.record, kind.typeMember ? kind.typeMember : ""));
      const ObjectVariant* variant = variantOf(kind, type);
      if (!variant || !variant->one)
        continue;
      const std::string idMember = type + "Id";
      // The id sits in the nested record: {"gitlab": {"gitlabId": "g1"}} leads to a gitlab.one
      // call with {"gitlabId": "g1"}.
      const std::string id = str(member(member(object.record, type), idMember));
      // A deque keeps its elements in place as it grows at the end; in a vector the earlier
      // pointers would dangle after a reallocation.
      errs.emplace_back();
      Err* err = &errs.back();
      reads.push_back([&panel, &object, variant, idMember, id, err] {
        *err = readWorded(panel, variant->one, json{{idMember, id}}, &object.full, Expect::Object);
      });
    }
  }
  return reads;
}

// Read the services of every project of `state` with their records; a
// service removed since its project was read is left out with a note.
Err readServices(const Panel& panel, PanelState& state) {
  // One list per project, at the project's index, which panelDocument relies on. Projects found
  // removed have to be erased from `state.projects` before this point.
  state.services.resize(state.projects.size());
  std::vector<std::pair<size_t, size_t>> places;  // project, service within it
  for (size_t p = 0; p < state.projects.size(); ++p) {
    for (DocumentService& service : documentServices(state.projects[p], ""))
      state.services[p].push_back({std::move(service), json()});
    for (size_t s = 0; s < state.services[p].size(); ++s)
      places.emplace_back(p, s);
  }
  std::vector<Err> errs(places.size());
  std::vector<std::function<void()>> reads;
  for (size_t i = 0; i < places.size(); ++i)
    reads.push_back([&, i] { errs[i] = readServiceRecord(panel, state.services[places[i].first][places[i].second]); });
  sideBySide(reads);
  // Going backwards keeps the places still to come valid: with services 1 and 3 of a project gone,
  // 3 is erased first and 1 has not moved. If several reads fail with another status, the last of
  // them in order is the error returned.
  for (size_t i = errs.size(); i-- > 0;) {
    if (!errs[i])
      continue;
    if (errs[i].status() != 404)
      return errs[i];
    std::vector<HeldService>& services = state.services[places[i].first];
    const auto gone = services.begin() + static_cast<long>(places[i].second);
    state.notes.push_back(gone->service.kind + " " + gone->service.id + " of project " +
                          quote(str(member(state.projects[places[i].first], "name"))) +
                          " was removed while it was read: left out");
    services.erase(gone);
  }
  return Err();
}

}  // namespace

Result<PanelState> readPanelState(const Panel& panel, bool withProjects) {
  Result<json> version;
  Result<std::vector<json>> projectList;
  NameReads names(panel);
  std::vector<ObjectList> ownLists;
  // Lists that NameReads fetches itself are taken from its answers below rather than asked for
  // twice.
  for (const ObjectKind& kind : objectKinds())
    if (!names.reads(kind.all))
      ownLists.push_back({&kind, json(), Err()});
  std::vector<std::function<void()>> reads = {[&] { version = panelVersion(panel); },
                                              [&] { projectList = projects(panel); }};
  for (auto& read : names.first())
    reads.push_back(std::move(read));
  for (ObjectList& objects : ownLists)
    reads.push_back([&panel, &objects] {
      const json& input = objects.kind->listInput;
      objects.err = readWorded(panel, objects.kind->all, input.is_null() ? json::object() : input, &objects.answer);
    });
  sideBySide(reads);
  if (version.err)
    return {PanelState(), version.err.wrap("settings.getDokployVersion: ")};
  if (projectList.err)
    return {PanelState(), projectList.err};

  PanelState state;
  state.version = str(version.value);
  state.projectList = std::move(projectList.value);
  for (const ObjectKind& kind : objectKinds()) {
    auto own = std::find_if(ownLists.begin(), ownLists.end(), [&](const ObjectList& l) { return l.kind == &kind; });
    const json& answer = own != ownLists.end() ? own->answer : names.answer(kind.all);
    // The `continue` leaves the kind without an entry in `state.objects`, which objectsDocument
    // takes as a kind the panel lacks.
    if (own != ownLists.end() && own->err) {
      state.lacking.push_back(std::string(kind.list) + " (" + own->err.text() + ")");
      continue;
    }
    if (answer.is_null()) {
      state.lacking.push_back(std::string(kind.list) + " (" + kind.all + " refused)");
      continue;
    }
    // Indexing the map makes the entry even when the answer is an empty list, so a kind without
    // objects still counts as one the panel has.
    std::vector<HeldObject>& held = state.objects[kind.list];
    for (const json& record : list(answer))
      held.push_back({record, json()});
  }

  // Then what needs those: the networks of each server, each git
  // provider's own record, each project.
  std::deque<Err> fullErrs;  // the reads keep pointers into it
  reads = names.second();
  std::vector<std::function<void()>> full = fullReads(panel, state, fullErrs);
  reads.insert(reads.end(), full.begin(), full.end());
  const size_t projectCount = withProjects ? state.projectList.size() : 0;
  // Sized up front, as read number i writes to slot i. Without `withProjects` the count is 0, and
  // the services stay empty too.
  state.projects.resize(projectCount);
  std::vector<Err> projectErrs(projectCount);
  for (size_t i = 0; i < projectCount; ++i)
    reads.push_back([&, i] {
      projectErrs[i] = readWorded(panel, "project.one",
                                  json{{"projectId", str(member(state.projectList[i], "projectId"))}},
                                  &state.projects[i], Expect::Object);
    });
  sideBySide(reads);
  auto [book, bookErr] = names.book();
  if (bookErr)
    return {PanelState(), bookErr};
  state.names = std::move(book);
  for (const Err& err : fullErrs)
    if (err)
      return {PanelState(), err};
  // `projects` loses the entry while `projectList` keeps it: with project 1 of four gone,
  // projects[1] is afterwards projectList[2]. Going from the end keeps `i` right for both lists
  // during the loop.
  for (size_t i = projectCount; i-- > 0;) {
    if (!projectErrs[i])
      continue;
    if (projectErrs[i].status() != 404)
      return {PanelState(), projectErrs[i]};
    state.notes.push_back("project " + quote(str(member(state.projectList[i], "name"))) +
                          " was removed while it was read: left out");
    state.projects.erase(state.projects.begin() + static_cast<long>(i));
  }

  if (Err err = readServices(panel, state))
    return {PanelState(), err};
  return {state, Err()};
}

Result<json> objectsDocument(const PanelState& state, Secrets secrets) {
  json out = json::object();
  for (const ObjectKind& kind : objectKinds()) {
    // A kind the panel has is written, empty or not: what --prune goes by.
    auto held = state.objects.find(kind.list);
    if (held == state.objects.end())
      continue;
    std::vector<json> objects;
    for (const HeldObject& object : held->second) {
      auto [document, err] = objectDocument(kind, object.record, object.full, secrets);
      const std::string name = str(member(object.record, kind.nameMember));
      if (err)
        return {json(), err.wrap(std::string(kind.kind) + " " + quote(name) + ": ")};
      objects.push_back(std::move(document));
    }
    // Names may repeat, so equal ones are ordered by their JSON text and the panel's own order
    // does not decide.
    std::sort(objects.begin(), objects.end(), [](const json& a, const json& b) {
      return objectName(a) != objectName(b) ? objectName(a) < objectName(b) : a.dump() < b.dump();
    });
    out[kind.list] = objects;
  }
  return {out, Err()};
}

// A failed read leaves `notes` untouched; once the state is read its notes are added and stay,
// even if writing the document then fails.
Result<json> panelDocument(const Panel& panel, Secrets secrets, std::vector<std::string>* notes) {
  auto [state, err] = readPanelState(panel, true);
  if (err)
    return {json(), err};
  for (const std::string& lacking : state.lacking)
    notes->push_back("the panel has no " + lacking + ": left out");
  notes->insert(notes->end(), state.notes.begin(), state.notes.end());
  auto [document, objectsErr] = objectsDocument(state, secrets);
  if (objectsErr)
    return {json(), objectsErr};
  std::vector<json> projectsOut;
  for (size_t i = 0; i < state.projects.size(); ++i) {
    // Projects and services run in parallel by index. documentOf gives each project a format and
    // version of its own; only the "project" part is kept, and those two are written once for the
    // whole panel below.
    auto [project, projectErr] =
        documentOf(state.projects[i], state.services[i], state.version, state.names, {"", "", secrets});
    if (projectErr)
      return {json(), projectErr};
    projectsOut.push_back(std::move(project["project"]));
  }
  std::sort(projectsOut.begin(), projectsOut.end(), [](const json& a, const json& b) {
    return objectName(a) != objectName(b) ? objectName(a) < objectName(b) : a.dump() < b.dump();
  });
  document["format"] = kDocumentFormat;
  document["panel"] = json{{"version", state.version}};
  document["projects"] = projectsOut;
  return {document, Err()};
}

}  // namespace vantorel
