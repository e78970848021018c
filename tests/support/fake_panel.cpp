/*
 * Runs a real HTTP server on the loopback address in a thread of its own and builds the project
 * records that tests feed it. Every request is turned into a `Recorded` and given to `answer`,
 * which logs it and asks the interceptor, then the scripted replies, then the handlers, and falls
 * back to 404. The reply is then sent at once, after a delay or byte by byte. Scripts and the log
 * share one mutex, so a test may change them while the server runs.
 */
#include "support/fake_panel.h"

#include <httplib.h>

#include <chrono>
#include <sstream>

namespace fake {

// Works for a name in any case, because the server stores the names in lower case when it records
// a request.
std::string Recorded::header(const std::string& name) const {
  std::string key = name;
  for (char& c : key)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = headers.find(key);
  return it == headers.end() ? "" : it->second;
}

// A body that is not JSON, an empty one included, gives null instead of throwing.
json Recorded::bodyJSON() const {
  json decoded = json::parse(body, nullptr, false);
  return decoded.is_discarded() ? json() : decoded;
}

Reply ok(const json& body, int code) {
  Reply reply;
  reply.status = code;
  reply.body = body.dump();
  return reply;
}

Reply status(int code, const std::string& body, const std::string& contentType) {
  Reply reply;
  reply.status = code;
  reply.body = body;
  reply.contentType = contentType;
  return reply;
}

// The first parameter with this name wins. For "a=1&dir=x%2Fy+z", "dir" gives "x/y z". Names are
// compared as sent, without decoding.
std::string queryValue(const std::string& query, const std::string& name) {
  std::stringstream parts(query);
  std::string part;
  while (std::getline(parts, part, '&')) {
    const size_t eq = part.find('=');
    // Without "=" `eq` is npos and the whole part is the name, so a bare "flag" matches and its
    // value is "".
    if (part.substr(0, eq) != name)
      continue;
    std::string raw = eq == std::string::npos ? "" : part.substr(eq + 1), out;
    for (size_t i = 0; i < raw.size(); ++i) {
      // Needs two characters after the percent sign; a cut-off "%4" at the end is copied as it
      // stands.
      if (raw[i] == '%' && i + 2 < raw.size()) {
        out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += raw[i] == '+' ? ' ' : raw[i];
      }
    }
    return out;
  }
  return "";
}

Server::Server() : server_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    Recorded rec;
    rec.method = req.method;
    rec.path = req.path;
    // The query is taken from the raw target, still encoded, because `queryValue` does the
    // decoding.
    size_t mark = req.target.find('?');
    rec.query = mark == std::string::npos ? "" : req.target.substr(mark + 1);
    rec.body = req.body;
    for (const auto& [name, value] : req.headers) {
      std::string key = name;
      for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      rec.headers.emplace(key, value);
    }
    Reply reply = answer(rec);
    if (reply.delayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
      res.set_header(name, value);
    if (reply.dripMs > 0) {
      // Ends when the client goes away or the server stops.
      auto drip = [body = reply.body, pause = reply.dripMs](size_t offset, size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        return sink.write(body.data() + offset, 1);
      };
      res.set_content_provider(reply.body.size(), reply.contentType, drip);
      return;
    }
    res.set_content(reply.body, reply.contentType);
  };
  // One pattern takes every path, so routing is left to `answer` and scripts can change after the
  // start.
  const char* any = R"(.*)";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Patch(any, handle);
  server_->Delete(any, handle);
  server_->Options(any, handle);
  // Headers and body leave at once: no delayed-ACK pause between them.
  server_->set_tcp_nodelay(true);
  server_->set_read_timeout(120, 0);
  server_->set_write_timeout(120, 0);
  // No SO_REUSEPORT (the library's default): the port the kernel picks is
  // this server's alone, never shared with another test's listener.
  server_->set_socket_options([](socket_t) {});
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("fake panel: cannot bind a port on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Returns only once the server loop runs, so the destructor's `stop` meets a running server.
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// `stop` ends the listening call, so the join can return; destroying a thread that was not joined
// would terminate the process.
Server::~Server() {
  server_->stop();
  if (thread_.joinable())
    thread_.join();
}

std::string Server::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void Server::onPath(const std::string& path, Reply reply) {
  // A sequence of one repeats its reply for every request, since `answer` never removes the last
  // one.
  onPathSequence(path, {std::move(reply)});
}

void Server::onPathSequence(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A path has either a sequence or a handler: the latest call replaces the other kind. An empty
  // sequence therefore leaves the path at 404.
  handlers_.erase(path);
  sequences_[path] = std::move(replies);
}

void Server::onPathCall(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  sequences_.erase(path);
  handlers_[path] = std::move(handler);
}

void Server::intercept(Interceptor interceptor) {
  std::lock_guard<std::mutex> lock(mutex_);
  interceptor_ = std::move(interceptor);
}

Reply Server::answer(const Recorded& received) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The log keeps the request as received; the interceptor works on a copy, and its changes reach
  // only the handler.
  requests_.push_back(received);
  Recorded request = received;
  if (interceptor_) {
    Interceptor interceptor = interceptor_;
    // The interceptor and the handler run without the lock, so they may call this server's own
    // methods and do not hold up other requests. Both are copied first, as a test may replace them
    // meanwhile.
    lock.unlock();
    if (std::optional<Reply> reply = interceptor(request))
      return *reply;
    lock.lock();
  }
  auto seq = sequences_.find(request.path);
  if (seq != sequences_.end() && !seq->second.empty()) {
    Reply reply = seq->second.front();
    // With replies 500 and 200 the first request gets 500, and the second and all later ones 200.
    if (seq->second.size() > 1)
      seq->second.erase(seq->second.begin());
    return reply;
  }
  auto it = handlers_.find(request.path);
  if (it == handlers_.end())
    return status(404, R"({"message":"no such procedure"})");
  Handler handler = it->second;
  lock.unlock();
  return handler(request);
}

std::vector<Recorded> Server::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<Recorded> Server::requestsTo(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Recorded> out;
  for (const auto& r : requests_)
    if (r.path == path)
      out.push_back(r);
  return out;
}

// Forgets only the log; scripted replies, and how far a sequence has come, stay.
void Server::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

std::vector<std::string> Panel::callLog() const {
  std::vector<std::string> out;
  for (const auto& r : requests())
    out.push_back(r.method + " " + (r.path.rfind("/api/", 0) == 0 ? r.path.substr(5) : r.path));
  return out;
}

json project(const std::string& id, const std::string& name, const json& environments) {
  return {{"projectId", id}, {"name", name}, {"environments", environments}};
}

json environment(const std::string& id, const std::string& name, const json& services) {
  // The service lists become members of the environment itself, beside its id and name. Anything
  // but an object, such as an empty array, gives an environment without services.
  json env = services.is_object() ? services : json::object();
  env["environmentId"] = id;
  env["name"] = name;
  return env;
}

json service(const std::string& kind, const std::string& id, const std::string& name, const std::string& status) {
  // The id in the appName keeps services of one name apart: "api" with id "a1" becomes "api-a1".
  json object = {{kind + "Id", id}, {"name", name}, {"appName", name + "-" + id}};
  object[kind == "compose" ? "composeStatus" : "applicationStatus"] = status;
  return object;
}

json demoProjects() {
  // `json::array` makes sure of a list with one record; plain braces around a single value may
  // yield the value itself.
  auto one = [](const json& object) { return json::array({object}); };
  return json::array({
      project("p1", "shop",
              json::array({environment("e1", "production",
                                       {{"applications", one(service("application", "a1", "api", "done"))},
                                        {"compose", one(service("compose", "c1", "web", "running"))},
                                        {"postgres", one(service("postgres", "pg1", "db", "idle"))}}),
                           environment("e2", "staging",
                                       {{"applications", one(service("application", "a2", "api", "error"))}})})),
      project("p2", "blog",
              json::array({environment("e3", "production",
                                       {{"applications", one(service("application", "a3", "site", "done"))}})})),
  });
}

}  // namespace fake
