/*
 * Fills a fake panel with made-up projects, services, deployments, certificates, users and
 * backups, so that a client has something to talk to. Free functions build the records, and the
 * Panel constructor registers them, one answer per procedure name. Bodies given to answer() are
 * fixed when the panel is built, while answerWith() makes one for each request from its query or
 * body. Ids tie the tables together: app-api is the same service in projects(), details() and
 * pastDeployments(). Requests change only the list of started deployments, which a mutex guards.
 */
#include "demo_data.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <functional>

#include "support/monitoring.h"
#include "support/test_certs.h"

namespace demo {

namespace {

// A deployment record: id, status, title and creation time.
json deployment(const std::string& id, const std::string& status, const std::string& title,
                const std::string& createdAt) {
  // The log path follows from the id: dep-api-4 gives /etc/dokploy/logs/dep-api-4.log.
  return {{"deploymentId", id},
          {"status", status},
          {"title", title},
          {"createdAt", createdAt},
          {"logPath", "/etc/dokploy/logs/" + id + ".log"}};
}

json domain(const std::string& id, const std::string& host, int port, bool https, const std::string& serviceName = "") {
  json d = {{"domainId", id},   {"host", host},   {"port", port},
            {"https", https},   {"path", "/"},    {"certificateType", https ? "letsencrypt" : "none"}};
  // The member is left out rather than sent empty; in the catalogue only domains of compose
  // services carry it.
  if (!serviceName.empty())
    d["serviceName"] = serviceName;
  return d;
}

// A service of `kind` ("application", "compose", "postgres", ...) as the
// catalogue lists it.
json service(const std::string& kind, const std::string& id, const std::string& name, const std::string& status,
             const json& domains = json()) {
  // Kind application, id app-api and name api give applicationId app-api and appName api-app-api.
  // serviceRecord() finds a service by its member ending in Id, so keep that ending for the
  // service's own id.
  json s = {{kind + "Id", id}, {"name", name}, {"appName", name + "-" + id}};
  // Databases share applicationStatus with applications; only compose has a status member of its
  // own.
  s[kind == "compose" ? "composeStatus" : "applicationStatus"] = status;
  // Null and an empty list differ: databases pass nothing and get no domains member, while the
  // staging api passes an empty array and gets an empty list.
  if (domains.is_array())
    s["domains"] = domains;
  return s;
}

// The id and name are put beside the lists of services, and that mix is why serviceRecord() skips
// members that are not arrays.
json environment(const std::string& id, const std::string& name, json services) {
  services["environmentId"] = id;
  services["name"] = name;
  return services;
}

json project(const std::string& id, const std::string& name, const std::string& description, json environments) {
  return {{"projectId", id}, {"name", name}, {"description", description}, {"environments", std::move(environments)}};
}

json one(const json& object) {
  return json::array({object});
}

// What the panel keeps of each service beyond the catalogue: variables and
// database details, by service id.
// The one backup configuration of the demo, as its database lists it.
json shopDbBackup() {
  // Serves both the record of pg-db and the answer to backup.one, so the two agree.
  return {{"backupId", "bk-shop-db"}, {"schedule", "0 3 * * *"}, {"keepLatestCount", 14},
          {"enabled", true},           {"database", "shop"},         {"prefix", "db/shop"},
          {"destinationId", "dest-s3-eu"}, {"databaseType", "postgres"}};
}

// serviceRecord() lays these members over the catalogue entry, so a name used in both takes the
// value given here. The table is built at the first call and shared by every panel of the process,
// hence the const reference.
const std::map<std::string, json>& details() {
  static const std::map<std::string, json> table = {
      {"app-api", {{"env", "NODE_ENV=production\nPORT=3000\nLOG=info\nDATABASE_URL=postgres://shop@shop-db:5432/shop"},
                   {"buildArgs", ""}, {"createEnvFile", true}}},
      {"app-api-stg", {{"env", "NODE_ENV=staging\nPORT=3000\nLOG=debug"}, {"buildArgs", ""}, {"createEnvFile", true}}},
      {"cmp-web", {{"env", "PUBLIC_URL=https://www.example.com\nAPI_URL=https://api.example.com"}}},
      {"cmp-web-stg", {{"env", "PUBLIC_URL=https://staging.example.com"}}},
      {"cmp-shopapi", {{"env", "LOG_LEVEL=info"}}},
      {"app-site", {{"env", "HUGO_ENV=production"}, {"buildArgs", ""}, {"createEnvFile", true}}},
      {"pg-db",
       {{"databaseName", "shop"},
        {"databaseUser", "shop"},
        {"dockerImage", "postgres:16"},
        {"backups", json::array({shopDbBackup()})}}},
      {"pg-db-stg", {{"databaseName", "shop"}, {"dockerImage", "postgres:16"}, {"backups", json::array()}}},
      {"mdb-blog",
       {{"databaseName", "blog"},
        {"dockerImage", "mariadb:11"},
        {"backups", json::array({{{"backupId", "bk-blog-db"},
                                  {"schedule", "30 2 * * *"},
                                  {"keepLatestCount", 7},
                                  {"enabled", true},
                                  {"database", "blog"},
                                  {"prefix", "db/blog"},
                                  {"destinationId", "dest-s3-eu"},
                                  {"databaseType", "mariadb"}}})}}},
      {"rd-cache", {{"dockerImage", "redis:7"}}},
  };
  return table;
}

// The deployments a service had before the demo started, newest first.
json pastDeployments(const std::string& id) {
  // Keep the rows newest first by hand: deploymentsOf() appends them as they stand and does not
  // sort.
  if (id == "app-api")
    return {deployment("dep-api-4", "done", "Merge pull request #42 from shop/checkout", "2026-12-14T16:05:11.000Z"),
            deployment("dep-api-3", "error", "Bump express to 4.21.2", "2026-12-14T15:48:37.000Z"),
            deployment("dep-api-2", "done", "Rate-limit the login route", "2026-12-12T10:20:02.000Z"),
            deployment("dep-api-1", "done", "Manual deployment", "2026-12-09T08:00:45.000Z")};
  if (id == "app-api-stg")
    return {deployment("dep-api-stg-2", "error", "Try the new payment provider", "2026-12-14T17:30:00.000Z"),
            deployment("dep-api-stg-1", "done", "Manual deployment", "2026-12-10T09:12:40.000Z")};
  if (id == "cmp-web")
    return {deployment("dep-web-3", "done", "Redesign of the basket page", "2026-12-13T11:02:19.000Z"),
            deployment("dep-web-2", "done", "Fix the cache headers", "2026-12-11T14:40:55.000Z"),
            deployment("dep-web-1", "done", "Manual deployment", "2026-12-09T08:03:12.000Z")};
  if (id == "cmp-shopapi")
    return {deployment("dep-shopapi-1", "done", "vantorel deploy", "2026-12-10T12:00:00.000Z")};
  if (id == "app-site")
    return {deployment("dep-site-2", "done", "New post: winter sale", "2026-12-14T07:45:09.000Z"),
            deployment("dep-site-1", "done", "Manual deployment", "2026-12-01T10:00:00.000Z")};
  // Any other id, those of the databases included, has an empty history that the caller can loop
  // over without a check.
  return json::array();
}

std::string nowText() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the local struct, so calls on several threads do not share a buffer as they
  // would with gmtime.
  gmtime_r(&now, &utc);
  char text[32];
  // The milliseconds are a fixed .000, which gives new records the same form as the fixed ones.
  // The result has 24 characters and fits the buffer of 32.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

// A certificate named `name` covering `hosts`, valid for `days` more days.
json certificate(const std::string& id, const std::string& name, const std::vector<std::string>& hosts, int days) {
  std::string key = fake::newKey(fake::KeyKind::EC);
  // The first host becomes the common name, so hosts must not be empty. The end is counted from
  // now: 12 days are 12 * 86400 = 1036800 seconds ahead.
  std::string pem =
      fake::newCert(key, fake::CertFields().cn(hosts.front()).dns(hosts).until(std::time(nullptr) + days * 86400L));
  // The key does not go into the record. autoRenew follows from the days: 74 is over 30 and gives
  // true, 12 gives false.
  return {{"certificateId", id},        {"name", name},         {"certificateData", pem},
          {"certificatePath", "/etc/dokploy/traefik/dynamic/certificates/" + name},
          {"autoRenew", days > 30},      {"organizationId", "org-acme"}};
}

// The certificates of every demo panel, made once: key generation is the
// slow part of starting hundreds of panels for a benchmark.
const json& certificates() {
  // Validity counts from the first call in the process and not from the start of each panel.
  static const json all = {certificate("cert-shop", "shop", {"shop.example.com", "www.shop.example.com"}, 74),
                           certificate("cert-blog", "blog", {"blog.example.com"}, 12)};
  return all;
}

// The monitoring service every demo panel of the process points at.
fake::Monitoring& monitoring() {
  static fake::Monitoring service;
  static std::once_flag samples;
  // The static objects are set up once by the language, but serve() would run again for each new
  // panel; call_once limits it to the first, also when panels start on several threads.
  std::call_once(samples, [] { service.serve(json::array({fake::sample("12.4", "38.2", "41.7")})); });
  return service;
}

}  // namespace

// Built anew at each call, so a caller owns what it gets. Names are not unique: shop has an api,
// web and db in both production and staging, and blog has a db too, so only ids tell them apart. A
// new service also needs a row in details() if its record is to hold more than the catalogue
// members, and rows in pastDeployments() if it is to have a history.
json projects() {
  return json::array({
      project("proj-shop", "shop", "The online shop",
              json::array({environment(
                               "env-shop-prod", "production",
                               {{"applications", one(service("application", "app-api", "api", "done",
                                                             one(domain("dom-api", "api.example.com", 3000, true))))},
                                {"compose", one(service("compose", "cmp-web", "web", "running",
                                                        one(domain("dom-www", "www.example.com", 80, true, "web"))))},
                                {"postgres", one(service("postgres", "pg-db", "db", "idle"))}}),
                           environment(
                               "env-shop-stg", "staging",
                               {{"applications", one(service("application", "app-api-stg", "api", "error",
                                                             json::array()))},
                                {"compose",
                                 one(service("compose", "cmp-web-stg", "web", "done",
                                             one(domain("dom-stg", "staging.example.com", 80, true, "web"))))},
                                {"postgres", one(service("postgres", "pg-db-stg", "db", "done"))}})})),
      project("proj-blog", "blog", "Company blog",
              json::array({environment(
                  "env-blog-prod", "production",
                  {{"applications", one(service("application", "app-site", "site", "done",
                                                one(domain("dom-blog", "blog.example.com", 1313, true))))},
                   {"mariadb", one(service("mariadb", "mdb-blog", "db", "done"))},
                   {"redis", one(service("redis", "rd-cache", "cache", "idle"))}})})),
      project("proj-shopapi", "shop-api", "Deployed from git by vantorel deploy",
              json::array({environment(
                  "env-shopapi-prod", "production",
                  {{"compose", one(service("compose", "cmp-shopapi", "shop-api", "done",
                                           one(domain("dom-shop", "shop.example.com", 8080, true, "web"))))}})})),
  });
}

// Searches all projects and environments for a service id, whatever its kind, and returns a copy
// with the details merged in.
json serviceRecord(const std::string& id) {
  // The range-for keeps the temporary array alive for the whole loop, so the references taken
  // below stay valid.
  for (const json& p : projects())
    for (const json& env : p["environments"])
      for (const auto& [key, list] : env.items()) {
        if (!list.is_array())
          continue;
        // Testing the last two letters lets one loop serve all kinds: applicationId and postgresId
        // match, name and appName do not. The size test comes first because size() - 2 would wrap
        // around for a one-letter member. Domain ids lie a level deeper and are not looked at.
        for (const json& s : list)
          for (const auto& [member, value] : s.items())
            if (member.size() > 2 && member.compare(member.size() - 2, 2, "Id") == 0 && value == id) {
              json record = s;
              // The id belongs to the environment, so a record taken out on its own would lose it.
              record["environmentId"] = env["environmentId"];
              auto extra = details().find(id);
              if (extra != details().end())
                record.update(extra->second);
              return record;
            }
      }
  // Null for an unknown id, and also for a request without one, since no service has an empty id.
  return json();
}

// Returns the decoded value of the first parameter named key, comparing the name undecoded. A
// missing key and an empty value both give an empty text.
std::string queryValue(const std::string& query, const std::string& key) {
  size_t start = 0;
  // In projectId=proj-shop&x=1 the first pair ends at 19 and the next starts at 20. After the last
  // pair start is one past the size, which ends the loop.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos)
      end = query.size();
    std::string pair = query.substr(start, end - start);
    // rfind at position 0 tests for a prefix; with the = included, id does not match idx=1.
    if (pair.rfind(key + "=", 0) == 0) {
      std::string raw = pair.substr(key.size() + 1), out;
      for (size_t i = 0; i < raw.size(); ++i) {
        // a%2Fb+c becomes a/b c. A % without two hex digits after it is kept as it stands, so stoi
        // is not given text it would throw on. The casts are needed because isxdigit is undefined
        // for negative char values.
        if (raw[i] == '+') {
          out += ' ';
        } else if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
          out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += raw[i];
        }
      }
      return out;
    }
    start = end + 1;
  }
  return "";
}

// delayMs_ is set before the body runs, since answer() copies it into each reply. Handlers hold
// this, so the Panel has to stay at its address while panel_ can call them.
Panel::Panel(int delayMs) : delayMs_(delayMs) {
  serveCatalogue();
  serveDeployments();
  serveInfrastructure();
  servePeople();
  serveProxy();
  serveBackups();
}

void Panel::answer(const std::string& proc, const json& body) {
  fake::Reply reply = fake::ok(body);
  reply.delayMs = delayMs_;
  panel_.on(proc, reply);
}

// make runs for each request, so it can read the query or the deployments started so far. The
// handler takes a copy because it is called after this function has returned.
void Panel::answerWith(const std::string& proc, std::function<json(const fake::Recorded&)> make) {
  panel_.onCall(proc, [this, make](const fake::Recorded& request) {
    fake::Reply reply = fake::ok(make(request));
    reply.delayMs = delayMs_;
    return reply;
  });
}

// Replies true and changes nothing: after domain.create or application.stop the catalogue reads as
// before.
void Panel::accept(const std::string& proc) {
  answer(proc, true);
}

// The order comes from position and not from createdAt: deployments started on this panel go
// before the fixed history.
json Panel::deploymentsOf(const std::string& id) {
  json list = json::array();
  {
    // The lock covers only the copy. find() is used because operator[] would add an entry for
    // every id asked about.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = startedDeployments_.find(id);
    if (it != startedDeployments_.end())
      list = it->second;
  }
  for (const json& d : pastDeployments(id))
    list.push_back(d);
  return list;
}

void Panel::started(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  json& list = startedDeployments_[id];
  // operator[] leaves null for a new id, and insert() throws on null, so it has to become an array
  // first.
  if (!list.is_array())
    list = json::array();
  // Entries are not removed, so numbers do not repeat: app-api gets dep-app-api-new-1, then
  // dep-app-api-new-2. Inserting at the front keeps the newest first.
  std::string number = std::to_string(list.size() + 1);
  list.insert(list.begin(), deployment("dep-" + id + "-new-" + number, "done", "vantorel", nowText()));
}

// The catalogue, each service's record, its variables and its actions.
void Panel::serveCatalogue() {
  answer("project.all", projects());
  answer("settings.getDokployVersion", "v0.30.2");
  answerWith("project.one", [](const fake::Recorded& request) {
    std::string id = queryValue(request.query, "projectId");
    for (const json& p : projects())
      if (p["projectId"] == id)
        return p;
    return json();
  });
  // mysql and mongo have no service in the catalogue, so their .one answers null.
  for (const char* kind : {"application", "compose", "postgres", "mysql", "mariadb", "mongo", "redis"}) {
    const std::string k = kind;
    answerWith(k + ".one", [k](const fake::Recorded& request) { return serviceRecord(queryValue(request.query, k + "Id")); });
    accept(k + ".start");
    accept(k + ".stop");
    // Only these two kinds record deployments, which deployment.all and deployment.allByCompose
    // then list. A database's deploy is accepted without a trace, and it has no .redeploy.
    if (k == "application" || k == "compose") {
      for (const char* action : {".deploy", ".redeploy"})
        answerWith(k + action, [this, k](const fake::Recorded& request) {
          // Recorded before the reply is made, so a client that asks for the deployments next
          // finds this one at the top.
          started(request.bodyJSON().value(k + "Id", ""));
          return json(true);
        });
    } else {
      accept(k + ".deploy");
    }
  }
  accept("application.saveEnvironment");
  accept("compose.update");
  accept("project.create");
  accept("environment.create");
  // The id is fixed and not in the catalogue, so compose.one gives null for cmp-new.
  answer("compose.create", {{"composeId", "cmp-new"}, {"name", "new"}, {"composeStatus", "idle"}});
  accept("domain.create");
  accept("domain.delete");
  // Every domain counts as valid; the name is echoed and the address comes from a range reserved
  // for documentation.
  answerWith("domain.validateDomain", [](const fake::Recorded& request) {
    return json{{"isValid", true}, {"resolvedIp", "203.0.113.10"}, {"domain", request.bodyJSON().value("domain", "")}};
  });
}

void Panel::serveDeployments() {
  // The two procedures differ only in the query parameter and share one store keyed by service id.
  answerWith("deployment.all",
             [this](const fake::Recorded& request) { return deploymentsOf(queryValue(request.query, "applicationId")); });
  answerWith("deployment.allByCompose",
             [this](const fake::Recorded& request) { return deploymentsOf(queryValue(request.query, "composeId")); });
}

// Servers, containers, monitoring and updates.
void Panel::serveInfrastructure() {
  answer("server.all",
         {{{"serverId", "s1"}, {"name", "srv-1"}, {"ipAddress", "203.0.113.21"}, {"port", 22},
           {"serverType", "deploy"}, {"serverStatus", "active"}},
          {{"serverId", "s2"}, {"name", "build-1"}, {"ipAddress", "203.0.113.22"}, {"port", 22},
           {"serverType", "build"}, {"serverStatus", "active"}}});
  answer("server.validate", {{"docker", {{"enabled", true}, {"version", "27.3.1"}}},
                             {"rclone", {{"enabled", true}, {"version", "1.68.2"}}},
                             {"nixpacks", {{"enabled", true}, {"version", "1.29.1"}}},
                             {"isDokployNetworkInstalled", true},
                             {"isSwarmInstalled", true},
                             {"isMainDirectoryInstalled", true}});
  // A name such as web-cmp-web-web-1 starts with the appName from service(), here web-cmp-web. The
  // stopped container is that of pg-db, whose status in the catalogue is idle.
  answer("docker.getContainers",
         {{{"containerId", "3f9c2a1b7d4e"}, {"name", "shop-api-app-api.1.x7k2"}, {"image", "shop-api:latest"},
           {"state", "running"}, {"status", "Up 2 hours"}},
          {{"containerId", "8a1d5e0c2f6b"}, {"name", "web-cmp-web-web-1"}, {"image", "nginx:1.27"},
           {"state", "running"}, {"status", "Up 2 days"}},
          {{"containerId", "c04e7b9a3d21"}, {"name", "db-pg-db.1.p0q1"}, {"image", "postgres:16"},
           {"state", "exited"}, {"status", "Exited (0) 3 hours ago"}},
          {{"containerId", "e5b8f1a0c9d3"}, {"name", "site-app-site.1.m3n8"}, {"image", "blog-site:latest"},
           {"state", "running"}, {"status", "Up 26 hours"}}});
  // Keep this above the v0.30.2 of settings.getDokployVersion, or updateAvailable no longer fits.
  // An accepted update does not change either version.
  answer("settings.getUpdateData", {{"latestVersion", "v0.30.3"}, {"updateAvailable", true}});
  accept("settings.updateServer");

  answer("user.getMetricsToken", monitoring().tokenAnswer());
  answerWith("user.getContainerMetrics", [](const fake::Recorded& request) {
    std::string app = queryValue(request.query, "appName");
    // The figures derive from the app name, so an app gets the same ones at each request of a run.
    // The remainder is 0 to 89: 37 gives 3.7% and 40 + 37 * 3 = 151MiB, and the largest, 89, gives
    // 8.9% and 307MiB, within both buffers.
    unsigned spread = static_cast<unsigned>(std::hash<std::string>()(app) % 90);
    char cpu[16], mem[16];
    std::snprintf(cpu, sizeof cpu, "%u.%u%%", spread / 10, spread % 10);
    std::snprintf(mem, sizeof mem, "%uMiB", 40 + spread * 3);
    return json::array({{{"timestamp", nowText()},
                         {"Name", app},
                         {"CPU", cpu},
                         {"Memory", {{"used", mem}, {"total", "3.84GiB"}}},
                         {"Network", {{"input", "1.2MB"}, {"output", "640kB"}}}}});
  });
}

// Users, organisations, invitations and API keys.
void Panel::servePeople() {
  answer("user.all",
         {{{"role", "owner"}, {"user", {{"id", "usr-ops"}, {"email", "ops@example.com"}}}},
          {{"role", "admin"}, {"user", {{"id", "usr-ann"}, {"email", "ann@example.com"}}}},
          {{"role", "member"}, {"user", {{"id", "usr-bob"}, {"email", "bob@example.com"}}}}});
  answer("organization.all", {{{"id", "org-acme"}, {"name", "Acme"}}, {{"id", "org-labs"}, {"name", "Acme Labs"}}});
  answer("organization.allInvitations",
         {{{"id", "inv-1"}, {"email", "carol@example.com"}, {"role", "member"}, {"status", "pending"}},
          {{"id", "inv-2"}, {"email", "dave@example.com"}, {"role", "admin"}, {"status", "accepted"}}});
  // Inviting is accepted under two procedure names, and neither adds to the fixed list of
  // invitations above.
  accept("auth/organization/invite-member");
  accept("organization.inviteMember");
  accept("organization.removeInvitation");
  accept("user.remove");
  answer("user.get", {{"id", "usr-ops"},
                      {"email", "ops@example.com"},
                      {"apiKeys",
                       {{{"id", "key-vantorel"}, {"name", "vantorel"}, {"expiresAt", nullptr}},
                        {{"id", "key-ci"}, {"name", "ci"}, {"expiresAt", "2027-01-14T00:00:00.000Z"}}}}});
  // The name is echoed, but the new key does not appear in user.get, whose list is fixed.
  answerWith("user.createApiKey", [](const fake::Recorded& request) {
    return json{{"id", "key-new"}, {"name", request.bodyJSON().value("name", "")}, {"key", "demo_new_key_0123456789"}};
  });
  accept("user.deleteApiKey");
}

// Certificates and the proxy's configuration files.
void Panel::serveProxy() {
  answer("certificates.all", certificates());
  accept("certificates.create");
  accept("certificates.remove");

  answer("settings.readTraefikConfig",
         "providers:\n  docker:\n    exposedByDefault: false\n  file:\n    directory: /etc/dokploy/traefik/dynamic\n"
         "entryPoints:\n  web:\n    address: ':80'\n  websecure:\n    address: ':443'\n");
  answer("settings.readWebServerTraefikConfig",
         "http:\n  routers:\n    dokploy-router-app:\n      rule: Host(`panel.example.com`)\n      service: dokploy-service-app\n");
  answer("settings.readMiddlewareTraefikConfig",
         "http:\n  middlewares:\n    redirect-to-https:\n      redirectScheme:\n        scheme: https\n");
  // The same text comes back for whichever file is asked for, and the updates accepted below do
  // not change it.
  answer("settings.readTraefikFile",
         "http:\n  routers:\n    app:\n      rule: Host(`app.example.com`)\n      service: app\n");
  for (const char* proc : {"settings.updateTraefikConfig", "settings.updateWebServerTraefikConfig",
                           "settings.updateMiddlewareTraefikConfig", "settings.updateTraefikFile",
                           "settings.reloadTraefik"})
    accept(proc);
  // Each id is a full path, and only directories have children, so app.yml is reached by way of
  // dynamic.
  answer("settings.readDirectories",
         {{{"id", "/etc/dokploy/traefik"},
           {"name", "traefik"},
           {"type", "directory"},
           {"children",
            {{{"id", "/etc/dokploy/traefik/traefik.yml"}, {"name", "traefik.yml"}, {"type", "file"}},
             {{"id", "/etc/dokploy/traefik/dynamic"},
              {"name", "dynamic"},
              {"type", "directory"},
              {"children",
               {{{"id", "/etc/dokploy/traefik/dynamic/app.yml"}, {"name", "app.yml"}, {"type", "file"}},
                {{"id", "/etc/dokploy/traefik/dynamic/middlewares.yml"},
                 {"name", "middlewares.yml"},
                 {"type", "file"}}}}}}}}});
}

// Backup destinations and configurations. The destination's storage is not
// served: downloads and copies need a real S3-compatible server.
void Panel::serveBackups() {
  // Every backup of the demo points here through its destinationId, so the id has to change in all
  // of them together.
  answer("destination.all", {{{"destinationId", "dest-s3-eu"},
                              {"name", "s3-eu"},
                              {"provider", "AWS"},
                              {"endpoint", "https://s3.eu-central-1.amazonaws.com"},
                              {"bucket", "acme-panel-backups"},
                              {"region", "eu-central-1"},
                              {"accessKey", "AKIADEMO"},
                              {"secretAccessKey", "demo-secret"}}});
  answer("user.getBackups", {{"id", "usr-ops"},
                             {"backups",
                              {{{"backupId", "bk-web-server"},
                                {"databaseType", "web-server"},
                                {"destinationId", "dest-s3-eu"},
                                {"prefix", "panel"},
                                {"schedule", "0 4 * * *"}}}}});
  json backup = shopDbBackup();
  // These two nulls are in this answer only; the backup inside the record of pg-db does not have
  // them.
  backup["serviceName"] = nullptr;
  backup["metadata"] = nullptr;
  answer("backup.one", backup);
  // The paths begin with the prefixes of the configurations, db/shop, db/blog and panel, and the
  // times fit their schedules: 30 2 * * * gives 02-30-00.
  answer("backup.listBackupFiles",
         {"db/shop/shop-2026-12-15T03-00-00.sql.gz", "db/shop/shop-2026-12-14T03-00-00.sql.gz",
          "db/blog/blog-2026-12-15T02-30-00.sql.gz", "panel/webserver-backup-2026-12-15T04-00-00.zip"});
  for (const char* proc : {"backup.create", "backup.update", "backup.remove", "backup.manualBackupWebServer",
                           "backup.manualBackupPostgres", "backup.manualBackupMySql", "backup.manualBackupMariadb",
                           "backup.manualBackupMongo"})
    accept(proc);
  serveVolumeBackups();
}

// The one volume backup of the demo, on shop/api in production. A run ends
// at once with a finished deployment.
void Panel::serveVolumeBackups() {
  const json backup = {{"volumeBackupId", "vb-shop-api"}, {"name", "api-data"},
                       {"volumeName", "api-data"},        {"prefix", "volumes/"},
                       {"serviceType", "application"},    {"appName", "volumeBackup-demo-1"},
                       {"serviceName", nullptr},          {"turnOff", false},
                       {"cronExpression", "0 4 * * *"},   {"keepLatestCount", 14},
                       {"enabled", true},                 {"applicationId", "app-api"},
                       {"createdAt", "2026-12-01T09:00:00.000Z"}, {"destinationId", "dest-s3-eu"}};
  // backup is captured by value, since the handler runs after this function has returned. Services
  // other than app-api get an empty list.
  answerWith("volumeBackups.list", [backup](const fake::Recorded& request) {
    return queryValue(request.query, "id") == "app-api" ? json::array({backup}) : json::array();
  });
  answer("volumeBackups.one", backup);
  answer("volumeBackups.create", {{"volumeBackupId", "vb-new"}});
  // The list holds this one finished run whatever the request asks, and runManually adds none. Its
  // time of 04:00 fits the cron expression 0 4 * * *.
  answer("deployment.allByType",
         json::array({deployment("dep-vol-1", "done", "Volume Backup", "2026-12-15T04:00:00.000Z")}));
  for (const char* proc : {"volumeBackups.update", "volumeBackups.delete", "volumeBackups.runManually"})
    accept(proc);
}

}  // namespace demo
