#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace fake {

using json = nlohmann::json;

// One request as the fake server received it.
struct Recorded {
  std::string method;
  std::string path;    // "/api/project.all"
  std::string query;   // raw text after "?", "" when none
  std::string body;
  std::multimap<std::string, std::string> headers;  // names in lower case

  // The first value of header `name` (any case), "" when absent.
  std::string header(const std::string& name) const;
  // The body decoded as JSON (null when it is not JSON).
  json bodyJSON() const;
};

// A scripted answer.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  int delayMs = 0;  // wait this long before answering
  int dripMs = 0;   // send the body one byte at a time, this long apart
};

// A JSON answer with status 200 (or `status`).
Reply ok(const json& body, int status = 200);
// An answer with `status` and a raw `body`.
Reply status(int code, const std::string& body, const std::string& contentType = "application/json");

// The value of `name` in query string `query`, decoded ("" when absent).
std::string queryValue(const std::string& query, const std::string& name);

using Handler = std::function<Reply(const Recorded&)>;
// Sees every request before its script or handler: an answer ends it there,
// none passes it on (with any change made to it).
using Interceptor = std::function<std::optional<Reply>(Recorded&)>;

// A local HTTP server on 127.0.0.1 and an ephemeral port that answers by
// script and records every request. Unscripted paths get 404.
class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const;

  // Answer every request to `path` (any method) with `reply`.
  void onPath(const std::string& path, Reply reply);
  // Answer successive requests to `path` with `replies`; the last repeats.
  void onPathSequence(const std::string& path, std::vector<Reply> replies);
  // Answer requests to `path` with the result of `handler`.
  void onPathCall(const std::string& path, Handler handler);
  // Hand every request to `interceptor` first (after it is recorded as
  // received); it runs outside the server's lock.
  void intercept(Interceptor interceptor);

  // Every request received so far, in order.
  std::vector<Recorded> requests() const;
  // The requests to `path`.
  std::vector<Recorded> requestsTo(const std::string& path) const;
  void clearRequests();

 private:
  Reply answer(const Recorded& received);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Reply>> sequences_;
  std::map<std::string, Handler> handlers_;
  Interceptor interceptor_;
  std::vector<Recorded> requests_;
};

// A fake Dokploy panel: procedures live under "/api/".
class Panel : public Server {
 public:
  // Answer procedure `proc` ("project.all") with `reply`.
  void on(const std::string& proc, Reply reply) { onPath("/api/" + proc, std::move(reply)); }
  void onSequence(const std::string& proc, std::vector<Reply> replies) {
    onPathSequence("/api/" + proc, std::move(replies));
  }
  void onCall(const std::string& proc, Handler handler) { onPathCall("/api/" + proc, std::move(handler)); }

  // Serve `projects` as the answer of project.all.
  void seedProjects(const json& projects) { on("project.all", ok(projects)); }

  // The requests to procedure `proc`.
  std::vector<Recorded> calls(const std::string& proc) const { return requestsTo("/api/" + proc); }
  // Every request as "METHOD proc" (procedure name without "/api/").
  std::vector<std::string> callLog() const;
};

// Helpers that build the panel's tree for `seedProjects`.
json project(const std::string& id, const std::string& name, const json& environments);
json environment(const std::string& id, const std::string& name, const json& services = json::object());
// A service object of `kind` with its id key, name, appName and status.
json service(const std::string& kind, const std::string& id, const std::string& name,
             const std::string& status = "done");
// A small catalogue: project shop (production: application api done,
// compose web running, postgres db idle; staging: application api error)
// and project blog (production: application site done).
json demoProjects();

}  // namespace fake
