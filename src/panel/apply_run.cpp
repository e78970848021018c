#include "panel/apply_run.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "http/url.h"
#include "panel/api_client.h"
#include "panel/catalogue.h"
#include "panel/project_state.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The members a service of any kind may be created with, beside its name,
// server and passwords.
const char* const kCreateMembers[] = {"description", "dockerImage",  "databaseName",   "databaseUser",
                                      "composeType", "replicaSets", "sqldNode",       "sqldPrimaryUrl",
                                      "enableNamespaces"};

// The list of an environment (or of a project without environments) that
// holds services of `kind`.
std::string listKeyOf(const std::string& kind) {
  for (const KindRow& row : kindTable())
    if (kind == row.kind)
      return row.listKey;
  return kind;
}

// A password of 24 letters and digits from the system's random source.
Result<std::string> strongPassword() {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    return {"", Err("cannot make a password: no random bytes")};
  std::string out;
  for (unsigned char byte : bytes)
    out += letters[byte % (sizeof letters - 1)];
  return {out, Err()};
}

// `text` as a service's app name: lower-case letters, digits and dashes.
std::string slug(const std::string& text) {
  std::string out;
  for (char c : lower(text))
    out += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return out;
}

// The id of the thing `name` of reference `ref` names in `names` ("id:ID"
// is the id itself).
std::string idOf(const Reference& ref, const std::string& name, const NameBook& names) {
  if (name.starts_with("id:"))
    return name.substr(3);
  auto list = names.idByName.find(ref.list);
  if (list == names.idByName.end())
    return "";
  auto id = list->second.find(name);
  return id != list->second.end() ? id->second : "";
}

// Member `key` of a document's record, `value`, put into `input` as the
// panel takes it: references by id, environment texts and repository
// addresses with their hidden values taken from `current` (the panel's
// record), hidden secrets left out so that the panel keeps its own.
void putMember(json& input, const std::string& key, const json& value, const json& current, const NameBook& names) {
  if (const Reference* ref = referenceByNameMember(key)) {
    if (!ref->many) {
      const std::string id = idOf(*ref, str(value), names);
      input[ref->idMember] = id.empty() ? json() : json(id);
      return;
    }
    json ids = json::array();
    for (const json& name : value.is_array() ? value : json::array())
      ids.push_back(idOf(*ref, str(name), names));
    input[ref->idMember] = ids;
    return;
  }
  if (envTextMember(key)) {
    input[key] = envTextToSend(value, str(member(current, key)));
    return;
  }
  if (repositoryAddressMember(key) && value.is_string()) {
    const std::string url = value.get<std::string>();
    const PasswordSpan span = passwordSpan(url);
    if (span.start != std::string::npos && url.substr(span.start, span.size) == kSecretPlaceholder) {
      const std::string held = str(member(current, key));
      const PasswordSpan heldSpan = passwordSpan(held);
      if (heldSpan.start == std::string::npos)
        return;
      input[key] = withPassword(url, held.substr(heldSpan.start, heldSpan.size));
      return;
    }
  }
  if (secretMember(key) && isHiddenSecret(value))
    return;
  input[key] = value;
}

// A record of a service's list as the panel takes it: `wanted`, the
// document's, over `current`, the panel's (null for a new record).
json recordInput(const json& wanted, const json& current, const NameBook& names) {
  json input = current.is_object() ? current : json::object();
  for (const auto& [key, value] : wanted.items())
    putMember(input, key, value, current, names);
  return input;
}

// `input`, a mount as the panel takes it, with the service's own volume
// (`kOwnVolume`) named after `service`'s app name, the panel's record: a
// copy of a database mounts a volume of its own, never its source's.
void nameOwnVolume(json& input, const json& service) {
  if (member(input, "volumeName").is_string())
    input["volumeName"] = panelVolumeName(str(input["volumeName"]), str(member(service, "appName")));
}

// The record of list `list` of document service `service` that
// `recordIdentity` names `item`.
json wantedRecord(const json& service, const std::string& list, const std::string& item) {
  for (const json& record : vantorel::list(member(service, list)))
    if (recordIdentity(list, record) == item)
      return record;
  return json();
}

class Runner {
 public:
  Runner(const Panel& panel, const Plan& plan, const PlanRun& run) : panel_(panel), plan_(plan), run_(run) {}

  Err run(size_t& done) {
    done = 0;
    if (Err err = start())
      return err;
    for (const PlanStep& step : plan_.steps) {
      if (Err err = carryOut(step))
        return err.withText(stepPlace(plan_, step) + ": " + err.text() + " (" + std::to_string(done) + " of " +
                            std::to_string(plan_.steps.size()) + " steps done; apply again to finish)");
      ++done;
    }
    if (!run_.deploy)
      return Err();
    for (const auto& [place, kind, id] : touched_) {
      json input = {{kind + "Id", id}};
      if (!isDB(kind))
        input["title"] = "vantorel apply";
      if (Err err = post(panel_, kind + ".deploy", input))
        return err.wrap(place + ": deploy: ");
      run_.say("deployed " + place);
    }
    return Err();
  }

 private:
  struct Touched {
    std::string place, kind, id;
  };

  // Read the project, its records and the names once.
  Err start() {
    auto [state, err] = readProjectState(panel_, plan_.project, "");
    if (err)
      return err;
    state_ = std::move(state);
    return Err();
  }

  // Read the project again after a step made part of it: the ids of what
  // it holds. Service records are read where a step needs one; names do
  // not change.
  Err refresh() {
    auto [project, err] = readProject(panel_, plan_.project);
    if (err)
      return err;
    state_.project = std::move(project);
    state_.services.clear();  // read afresh by the step that needs one
    return Err();
  }

  Err carryOut(const PlanStep& step) {
    if (step.place.env.empty())
      return step.action == StepAction::Create ? createProject(step) : updateHolder(step);
    if (step.place.service.empty()) {
      if (step.action == StepAction::Create)
        return createEnvironment(step);
      return step.action == StepAction::Update ? updateHolder(step) : removeEnvironment(step);
    }
    if (step.action == StepAction::Create)
      return createService(step);
    return step.action == StepAction::Update ? updateService(step) : removeService(step);
  }

  // The record of environment `name`: the project itself where the panel
  // has no environments.
  const json& environmentRecord(const std::string& name) const {
    static const json none;
    if (!hasEnvironments(state_))
      return name == "production" ? state_.project : none;
    // By reference into the project, not a copy: the caller keeps it.
    for (const json& environment : member(state_.project, "environments"))
      if (str(member(environment, "name")) == name)
        return environment;
    return none;
  }

  // The ids of the services of `kind` named `name` in environment `env`.
  std::vector<std::string> serviceIds(const std::string& env, const std::string& kind,
                                      const std::string& name) const {
    std::vector<std::string> ids;
    for (const json& service : list(member(environmentRecord(env), listKeyOf(kind))))
      if (str(member(service, "name")) == name)
        ids.push_back(str(member(service, kind + "Id")));
    return ids;
  }

  // The fields of a project or environment a document holds, as `update`
  // or `create` takes them.
  json holderInput(const json& wanted, const json& current) const {
    json input = json::object();
    for (const char* key : {"description", "env"})
      if (wanted.contains(key))
        putMember(input, key, wanted[key], current, state_.names);
    return input;
  }

  Err createProject(const PlanStep& step) {
    if (!state_.project.is_null())
      return Err();
    json input = holderInput(step.wanted, json());
    input["name"] = plan_.project;
    if (Err err = post(panel_, "project.create", input))
      return err;
    run_.say("created project " + plan_.project);
    return refresh();
  }

  Err updateHolder(const PlanStep& step) {
    const bool project = step.place.env.empty();
    const json& current = project ? state_.project : environmentRecord(step.place.env);
    const std::string idMember = project ? "projectId" : "environmentId";
    json input = holderInput(step.wanted, current);
    input[idMember] = member(current, idMember);
    if (Err err = post(panel_, project ? "project.update" : "environment.update", input))
      return err;
    run_.say("updated " + stepPlace(plan_, step));
    return Err();
  }

  Err createEnvironment(const PlanStep& step) {
    if (environmentRecord(step.place.env).is_null()) {
      json input = {{"name", step.place.env}, {"projectId", member(state_.project, "projectId")}};
      if (step.wanted.contains("description"))
        input["description"] = step.wanted["description"];
      if (Err err = post(panel_, "environment.create", input))
        return err;
      if (Err err = refresh())
        return err;
    }
    // The new environment, or one that came with the project, takes what
    // the document gives it.
    if (!str(member(step.wanted, "description")).empty() || !member(step.wanted, "env").empty()) {
      const json& current = environmentRecord(step.place.env);
      json input = holderInput(step.wanted, current);
      input["environmentId"] = member(current, "environmentId");
      if (Err err = post(panel_, "environment.update", input))
        return err;
    }
    run_.say("created " + stepPlace(plan_, step));
    return Err();
  }

  Err removeEnvironment(const PlanStep& step) {
    const json& current = environmentRecord(step.place.env);
    if (current.is_null())
      return Err();
    if (Err err = post(panel_, "environment.remove", {{"environmentId", member(current, "environmentId")}}))
      return err;
    run_.say("removed " + stepPlace(plan_, step));
    return Err();
  }

  // The input of KIND.create for `step`'s service in the environment (or
  // project) `holder`; a database gets a password when the document has
  // none to give.
  Result<json> createInput(const PlanStep& step, const json& holder) {
    const json& wanted = step.wanted;
    json input = {{"name", step.place.service}, {"appName", slug(plan_.project + "-" + step.place.service)}};
    if (hasEnvironments(state_))
      input["environmentId"] = member(holder, "environmentId");
    else
      input["projectId"] = member(holder, "projectId");
    for (const char* key : kCreateMembers)
      if (wanted.contains(key))
        input[key] = wanted[key];
    if (wanted.contains("server"))
      putMember(input, "server", wanted["server"], json(), state_.names);
    if (!isDB(step.place.kind) && step.place.kind != "libsql")
      return {input, Err()};
    std::vector<const char*> passwords = {"databasePassword"};
    if (step.place.kind == "mysql" || step.place.kind == "mariadb")
      passwords.push_back("databaseRootPassword");
    for (const char* key : passwords) {
      const json& given = member(wanted, key);
      if (given.is_string() && !isHiddenSecret(given) && !str(given).empty()) {
        input[key] = given;
        continue;
      }
      auto [password, err] = strongPassword();
      if (err)
        return {json(), err};
      input[key] = password;
      run_.say("generated " + std::string(key) + " for " + step.place.kind + " " + stepPlace(plan_, step) +
               " (not shown)");
    }
    return {input, Err()};
  }

  Err createService(const PlanStep& step) {
    const json& holder = environmentRecord(step.place.env);
    if (holder.is_null())
      return Err("no environment " + quote(step.place.env) + " on the panel");
    const std::vector<std::string> before = serviceIds(step.place.env, step.place.kind, step.place.service);
    auto [input, inputErr] = createInput(step, holder);
    if (inputErr)
      return inputErr;
    if (Err err = post(panel_, step.place.kind + ".create", input))
      return err;
    if (Err err = refresh())
      return err;
    std::string id;
    for (const std::string& made : serviceIds(step.place.env, step.place.kind, step.place.service))
      if (std::find(before.begin(), before.end(), made) == before.end())
        id = made;
    if (id.empty())
      return Err("the panel does not list the new " + step.place.kind);
    if (Err err = updateServiceById(step, id))
      return err;
    run_.say("created " + step.place.kind + " " + stepPlace(plan_, step));
    return Err();
  }

  Err updateService(const PlanStep& step) {
    const std::vector<std::string> ids = serviceIds(step.place.env, step.place.kind, step.place.service);
    if (ids.empty())
      return Err("no " + step.place.kind + " " + quote(step.place.service) + " on the panel");
    if (Err err = updateServiceById(step, ids.front()))
      return err;
    run_.say("updated " + stepPlace(plan_, step));
    return Err();
  }

  Err removeService(const PlanStep& step) {
    for (const std::string& id : serviceIds(step.place.env, step.place.kind, step.place.service)) {
      json input = {{step.place.kind + "Id", id}};
      std::string proc = step.place.kind + ".remove";
      if (step.place.kind == "application")
        proc = "application.delete";
      if (step.place.kind == "compose") {
        proc = "compose.delete";
        input["deleteVolumes"] = false;
      }
      if (Err err = post(panel_, proc, input))
        return err;
    }
    run_.say("removed " + step.place.kind + " " + stepPlace(plan_, step));
    return Err();
  }

  // Make service `id` of `step` match the document: its members in one
  // update, then its lists record by record.
  Err updateServiceById(const PlanStep& step, const std::string& id) {
    const std::string idMember = step.place.kind + "Id";
    json current;
    if (Err err = get(panel_, step.place.kind + ".one", {{idMember, id}}, &current, Expect::Object))
      return err.wrap(step.place.kind + ".one: ");
    auto [held, heldErr] = documentRecord(current, state_.names, Secrets::Clear);
    if (heldErr)
      return heldErr;
    const std::vector<Difference> changes = diffService(step.place.env, held, step.wanted);
    if (Err err = updateMembers(step, id, current, changes))
      return err;
    for (const ChildList& list : childLists())
      if (Err err = updateRecords(step, id, current, changes, list))
        return err.wrap(std::string(list.member) + ": ");
    touched_.push_back({stepPlace(plan_, step), step.place.kind, id});
    return Err();
  }

  Err updateMembers(const PlanStep& step, const std::string& id, const json& current,
                    const std::vector<Difference>& changes) {
    std::set<std::string> fields;
    for (const Difference& d : changes)
      if (!childListMember(d.field) && !leftAsItIs(d))
        fields.insert(d.field);
    json input = {{step.place.kind + "Id", id}};
    for (const std::string& field : fields) {
      if (!knowsMember(current, field)) {
        run_.say("left out " + stepPlace(plan_, step) + " " + field + ": the panel does not know it");
        continue;
      }
      putMember(input, field, member(step.wanted, field), current, state_.names);
    }
    if (input.size() == 1)
      return Err();
    return post(panel_, step.place.kind + ".update", input);
  }

  // The records of list `list.member` of service `id`, made to match.
  Err updateRecords(const PlanStep& step, const std::string& id, const json& current,
                    const std::vector<Difference>& changes, const ChildList& list) {
    std::set<std::string> changed;  // items updated already
    for (const Difference& d : changes) {
      if (d.field != list.member || d.item.empty() || leftAsItIs(d))
        continue;
      const std::string prefix = list.prefix;
      const bool mounts = list.member == std::string("mounts");
      if (d.action == DiffAction::Add) {
        json input = recordInput(d.after, json(), state_.names);
        if (mounts) {
          nameOwnVolume(input, current);
          input["serviceId"] = id;
          input["serviceType"] = step.place.kind;
        } else {
          input[step.place.kind + "Id"] = id;
        }
        if (Err err = post(panel_, prefix + ".create", input))
          return err;
        continue;
      }
      const json held = heldRecord(current, list.member, d.item, state_.names);
      if (held.is_null() || !changed.insert(d.item).second)
        continue;
      if (d.action == DiffAction::Remove) {
        if (Err err = post(panel_, prefix + "." + list.remove, {{list.idMember, held[list.idMember]}}))
          return err;
        continue;
      }
      json input = recordInput(wantedRecord(step.wanted, list.member, d.item), held, state_.names);
      if (mounts)
        nameOwnVolume(input, current);
      if (Err err = post(panel_, prefix + ".update", input))
        return err;
    }
    return Err();
  }

  const Panel& panel_;
  const Plan& plan_;
  const PlanRun& run_;
  ProjectState state_;
  std::vector<Touched> touched_;
};

}  // namespace

Err runPlan(const Panel& panel, const Plan& plan, const PlanRun& run, size_t& done) {
  return Runner(panel, plan, run).run(done);
}

}  // namespace vantorel
