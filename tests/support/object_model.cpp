/*
 * Keeps lists of JSON records in memory and answers a fake panel's procedures from them, so that a
 * later call sees what an earlier one changed. The constructor registers handlers that capture
 * `this`, so the model has to stay in place for as long as the panel may call them. Handlers and
 * direct calls share `lists_` and the one counter `serial_` under `mutex_`. That mutex is not
 * recursive: a handler either locks it itself or leaves the locking to `all` and `removeWhere`,
 * never both at once.
 */
#include "support/object_model.h"

namespace fake {

ObjectModel::ObjectModel(Panel& panel) : panel_(panel) {
  serve("destinations", "destination", "destinationId");
  serve("registries", "registry", "registryId");
  serve("sshKeys", "sshKey", "sshKeyId");
  serve("certificates", "certificates", "certificateId");
  serve("schedules", "schedule", "scheduleId");
  serveNotifications();
  serveGitProviders();
  panel.on("organization.all", ok(json::array({{{"id", "org1"}, {"name", "acme"}}})));
}

// Stores the record as given and makes no id for it. A list's first record finds a null value,
// which push_back turns into an array.
void ObjectModel::add(const std::string& list, json record) {
  std::lock_guard<std::mutex> lock(mutex_);
  lists_[list].push_back(std::move(record));
}

// Hands out a copy, so callers can loop over it and change it after the lock is released. An
// unknown list is looked up without being created.
json ObjectModel::all(const std::string& list) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = lists_.find(list);
  return found == lists_.end() ? json::array() : found->second;
}

void ObjectModel::serve(const std::string& list, const std::string& prefix, const std::string& idMember) {
  // The host's schedules: listed by type, removed by "delete".
  const bool schedules = prefix == "schedule";
  panel_.onCall(prefix + (schedules ? ".list" : ".all"), [this, list, schedules](const Recorded& call) {
    if (schedules && call.query.find("scheduleType=dokploy-server") == std::string::npos)
      return status(400, R"({"message":"Input validation failed"})");
    return ok(all(list));
  });
  // The counter is shared by the kinds: if the first create gives destinationId1, a registry made
  // next gets registryId2. The id is set after the body is read, so one sent in the body is
  // replaced.
  panel_.onCall(prefix + ".create", [this, list, idMember](const Recorded& call) {
    json record = call.bodyJSON();
    std::lock_guard<std::mutex> lock(mutex_);
    record[idMember] = idMember + std::to_string(++serial_);
    record["createdAt"] = "2026-01-01";
    lists_[list].push_back(record);
    return ok(record);
  });
  // Members in the body overwrite those of the record and the others stay. The answer is true even
  // when no record has the id.
  panel_.onCall(prefix + ".update", [this, list, idMember](const Recorded& call) {
    const json input = call.bodyJSON();
    std::lock_guard<std::mutex> lock(mutex_);
    for (json& record : lists_[list])
      if (record[idMember] == input[idMember])
        record.update(input);
    return ok(true);
  });
  panel_.onCall(prefix + (schedules ? ".delete" : ".remove"), [this, list, idMember](const Recorded& call) {
    removeWhere(list, idMember, call.bodyJSON()[idMember]);
    return ok(true);
  });
}

// Stops at the first match, since erasing shifts the later records down under the index. An
// unknown id changes nothing.
void ObjectModel::removeWhere(const std::string& list, const std::string& idMember, const json& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  json& records = lists_[list];
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i][idMember] == id) {
      records.erase(i);
      return;
    }
}

void ObjectModel::serveNotifications() {
  panel_.onCall("notification.all", [this](const Recorded&) { return ok(all("notifications")); });
  for (const std::string type : {"slack", "custom"}) {
    const std::string proc = type == "slack" ? "Slack" : "Custom";
    panel_.onCall("notification.create" + proc, [this, type](const Recorded& call) {
      json input = call.bodyJSON();
      std::lock_guard<std::mutex> lock(mutex_);
      json record = {{"notificationId", "n" + std::to_string(++serial_)}, {"notificationType", type}};
      json own = {{type + "Id", type + std::to_string(serial_)}};
      // Splits the flat input by key: "name", "appDeploy" or "databaseBackup" go to the outer
      // record, while "channel" matches no test and goes under the type. A new kind of outer
      // member needs its own test here.
      for (auto& [key, value] : input.items())
        (key == "name" || key.starts_with("app") || key.starts_with("d") || key.ends_with("Backup") ||
                 key == "serverThreshold"
             ? record
             : own)[key] = value;
      record[type] = own;
      record[type + "Id"] = own[type + "Id"];
      lists_["notifications"].push_back(record);
      return ok(true);
    });
    panel_.onCall("notification.update" + proc, [this, type](const Recorded& call) {
      json input = call.bodyJSON();
      std::lock_guard<std::mutex> lock(mutex_);
      for (json& record : lists_["notifications"]) {
        if (record["notificationId"] != input["notificationId"])
          continue;
        // Each value goes where its key already is, under the type first and then in the outer
        // record. A key found in neither place is dropped, so an update cannot add members.
        for (auto& [key, value] : input.items()) {
          if (record[type].contains(key))
            record[type][key] = value;
          else if (record.contains(key))
            record[key] = value;
        }
      }
      return ok(true);
    });
  }
  panel_.onCall("notification.remove", [this](const Recorded& call) {
    removeWhere("notifications", "notificationId", call.bodyJSON()["notificationId"]);
    return ok(true);
  });
}

void ObjectModel::serveGitProviders() {
  panel_.onCall("gitProvider.getAll", [this](const Recorded&) {
    json out = json::array();
    // Taken by value because the secret is erased from it; the stored record keeps its secret for
    // gitlab.one. Providers without a "gitlab" member pass unchanged.
    for (json provider : all("gitProviders")) {
      if (provider.contains("gitlab"))
        provider["gitlab"].erase("secret");
      out.push_back(provider);
    }
    return ok(out);
  });
  // The whole query has to equal "gitlabId=gl1", say; a further parameter gives 404.
  panel_.onCall("gitlab.one", [this](const Recorded& call) {
    for (const json& provider : all("gitProviders"))
      if (provider.contains("gitlab") &&
          call.query == "gitlabId=" + provider["gitlab"]["gitlabId"].get<std::string>())
        return ok(provider["gitlab"]);
    return status(404, R"({"message":"not found"})");
  });
  panel_.onCall("gitlab.create", [this](const Recorded& call) {
    json input = call.bodyJSON();
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string serial = std::to_string(++serial_);
    // The name moves to the outer record and authId is not kept; everything else, the secret
    // included, lands under "gitlab". Both ids use one serial, such as gp3 and gl3.
    json own = input;
    own.erase("name");
    own.erase("authId");
    own["gitlabId"] = "gl" + serial;
    lists_["gitProviders"].push_back(
        {{"gitProviderId", "gp" + serial}, {"name", input["name"]}, {"providerType", "gitlab"}, {"gitlab", own}});
    return ok(true);
  });
  panel_.onCall("gitProvider.remove", [this](const Recorded& call) {
    removeWhere("gitProviders", "gitProviderId", call.bodyJSON()["gitProviderId"]);
    return ok(true);
  });
}

}  // namespace fake
