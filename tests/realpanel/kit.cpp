/*
 * Carries the real-panel tests: it keeps the run's panel address and credentials, drives the built
 * program in a sandbox, digs values out of its JSON output, and finds or removes records on a
 * panel. setKit has to come before the first Tool, whose constructor copies the address and key
 * into its sandbox. Panel calls go from raw or attempt through rawOrRefusal to run. The
 * process-wide list of secrets, filled by setKit and newSecret, is what hide blanks out of
 * refusals and shown runs.
 */
#include "realpanel/kit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "support/panel_fixture.h"

namespace realpanel {

namespace {

Kit& current() {
  static Kit k;
  return k;
}

std::vector<std::string>& secrets() {
  static std::vector<std::string> all;
  return all;
}

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

Kit kitFromEnvironment(std::string* missing) {
  Kit k;
  k.url = envText("REALPANEL_URL");
  k.key = envText("REALPANEL_KEY");
  const std::string login = envText("REALPANEL_LOGIN");
  const size_t colon = login.find(':');
  if (colon != std::string::npos) {
    k.email = login.substr(0, colon);
    k.password = login.substr(colon + 1);
  }
  *missing = k.url.empty()                                   ? "REALPANEL_URL"
             : k.key.empty()                                 ? "REALPANEL_KEY"
             : k.email.empty() || colon == std::string::npos ? "REALPANEL_LOGIN"
                                                             : "";
  return k;
}

const Kit& kit() {
  return current();
}

void setKit(Kit k) {
  current() = std::move(k);
  // Read back through current(), since `k` has been moved from.
  addSecret(current().key);
  addSecret(current().password);
}

std::string hide(std::string text) {
  for (const std::string& secret : secrets()) {
    // The search goes on behind the three stars just written, so a replacement is never matched
    // again and the loop ends even for a secret that itself consists of stars.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

void addSecret(const std::string& secret) {
  // An empty secret would match at every position, and the loop in hide would insert stars without
  // end.
  if (!secret.empty())
    secrets().push_back(secret);
}

const std::string& runTag() {
  static const std::string tag = [] {
    std::mt19937 random(std::random_device{}());
    std::string letters;
    // Four letters give 26^4 = 456,976 endings, which keep apart runs that start within the same
    // second.
    for (int i = 0; i < 4; ++i)
      letters += static_cast<char>('a' + random() % 26);
    return "vit" + std::to_string(std::time(nullptr)) + letters;
  }();
  return tag;
}

std::string heading() {
  return fake::heading("rp", kit().url);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Tool::Tool() {
  box_.setEnv("DOKPLOY_RP_URL", kit().url);
  box_.setEnv("DOKPLOY_RP_KEY", kit().key);
  // The first request to a route of a panel in development mode compiles it.
  box_.setEnv("VANTOREL_HTTP_TIMEOUT", "120");
}

fake::RunResult Tool::run(const std::vector<std::string>& args) const {
  return box_.run(args);
}

json Tool::rawOrRefusal(const std::string& method, const std::string& proc, const json& input,
                        std::string* refusal) const {
  std::vector<std::string> args = {"raw", panel_, method, proc};
  // A null input leaves the argument out altogether; an empty object is still sent, as "{}".
  if (!input.is_null())
    args.push_back(input.dump());
  fake::RunResult r = run(args);
  if (r.status != 0) {
    *refusal = hide(r.err);
    return json();
  }
  // Callers tell success by the empty refusal, not by the answer, because a JSON null is a valid
  // answer too.
  refusal->clear();
  // With exceptions off, malformed or empty output comes back as a discarded value instead of
  // throwing.
  json answer = json::parse(r.out, nullptr, false);
  if (answer.is_discarded()) {
    *refusal = "answer is not JSON";
    return json();
  }
  return answer;
}

std::string Tool::attempt(const std::string& method, const std::string& proc, const json& input) const {
  std::string refusal;
  rawOrRefusal(method, proc, input, &refusal);
  return refusal;
}

json Tool::raw(const std::string& method, const std::string& proc, const json& input) const {
  std::string refusal;
  json answer = rawOrRefusal(method, proc, input, &refusal);
  // This failure does not end the test; the caller goes on with null, which valueAt, textAt and
  // findBy accept.
  if (!refusal.empty())
    ADD_FAILURE() << "raw " << method << " " << proc << ": " << refusal;
  return answer;
}

std::string shown(const fake::RunResult& r) {
  return hide("status " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err);
}

json records(const fake::RunResult& r) {
  json list = json::parse(r.out, nullptr, false);
  return list.is_array() ? list : json::array();
}

json valueAt(const json& value, const std::vector<std::string>& path) {
  // Walks by pointer and copies only the value it ends on. An empty path gives `value` itself, and
  // a path cannot step into an array.
  const json* at = &value;
  for (const std::string& name : path) {
    if (!at->is_object() || !at->contains(name))
      return json();
    at = &(*at)[name];
  }
  return *at;
}

std::string textAt(const json& value, const std::vector<std::string>& path) {
  json at = valueAt(value, path);
  return at.is_string() ? at.get<std::string>() : "";
}

// Compares JSON values, so the type counts: the text "5" does not match the number 5. A `list`
// that is no array, such as the null of a refused call, gives null.
json findBy(const json& list, const std::string& key, const json& value) {
  if (list.is_array())
    for (const json& item : list)
      if (item.is_object() && item.contains(key) && item[key] == value)
        return item;
  return json();
}

TwoPanelTool::TwoPanelTool(const std::string& panel) {
  // Both variables must be set, as a null pointer cannot become a std::string; peerMissing() tells
  // beforehand.
  fake::RunResult r = run({"panel", "add", "peer", std::getenv("REALPANEL_PEER_URL"), "--key",
                           std::getenv("REALPANEL_PEER_KEY")});
  EXPECT_EQ(r.status, 0) << shown(r);
  usePanel(panel);
}

json inNewProject(const json& made, json input) {
  if (made.contains("environment"))
    input["environmentId"] = textAt(made, {"environment", "environmentId"});
  else
    input["projectId"] = textAt(made, {"projectId"});
  return input;
}

std::string removeService(const Tool& tool, const std::string& kind, const std::string& id) {
  // Databases are taken away by another procedure: "redis" sends redisId to redis.remove,
  // "compose" sends composeId to compose.delete.
  const bool database = kind != "application" && kind != "compose";
  json input = {{kind + "Id", id}};
  if (kind == "compose")
    input["deleteVolumes"] = false;
  return tool.attempt("POST", kind + (database ? ".remove" : ".delete"), input);
}

std::string removeProjectNamed(const Tool& tool, const std::string& name) {
  const json project = findBy(tool.raw("GET", "project.all"), "name", name);
  const std::string id = textAt(project, {"projectId"});
  if (id.empty())
    return "";
  const json full = tool.raw("GET", "project.one", {{"projectId", id}});
  json holders = valueAt(full, {"environments"});
  if (!holders.is_array())
    holders = json::array({full});
  // The first refusal returns before project.remove is sent, so the project stays and can still be
  // found by name.
  for (const json& holder : holders)
    for (const char* kind : {"application", "compose", "postgres", "mysql", "mariadb", "mongo", "redis"}) {
      // Only applications are listed under a plural member; the other kinds use their own name.
      const std::string key = std::string(kind) == "application" ? "applications" : kind;
      for (const json& service : valueAt(holder, {key}).is_array() ? valueAt(holder, {key}) : json::array())
        if (std::string why = removeService(tool, kind, textAt(service, {std::string(kind) + "Id"})); !why.empty())
          return why;
    }
  return tool.attempt("POST", "project.remove", {{"projectId", id}});
}

std::string newSecret(const std::string& label) {
  std::mt19937 random(std::random_device{}());
  std::string out = label + "-";
  for (int i = 0; i < 16; ++i)
    out += static_cast<char>('a' + random() % 26);
  // Registered before the caller gets it, so hide already knows it when anything is printed.
  addSecret(out);
  return out;
}

std::string peerMissing() {
  const char* url = std::getenv("REALPANEL_PEER_URL");
  const char* key = std::getenv("REALPANEL_PEER_KEY");
  if (url && key && *url && *key)
    return "";
  return "no second panel answers (REALPANEL_PEER_URL, REALPANEL_PEER_KEY)";
}

// The record of service `name` of `kind` in the production environment of
// project `project` (the project itself on a panel without environments).
json serviceRecordIn(const Tool& tool, const std::string& project, const std::string& kind, const std::string& name) {
  // Goes from names to ids in three requests: project.all, project.one, then the service's own
  // record. A name that is not found does not stop the chain; the next request carries an empty
  // id.
  const std::string id = textAt(findBy(tool.raw("GET", "project.all"), "name", project), {"projectId"});
  const json full = tool.raw("GET", "project.one", {{"projectId", id}});
  const json holder = full.contains("environments") ? findBy(valueAt(full, {"environments"}), "name", "production")
                                                    : full;
  const std::string key = kind == "application" ? "applications" : kind;
  const std::string serviceId = textAt(findBy(valueAt(holder, {key}), "name", name), {kind + "Id"});
  return tool.raw("GET", kind + ".one", {{kind + "Id", serviceId}});
}

}  // namespace realpanel
