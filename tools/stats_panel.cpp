// An HTTPS panel for the `containers --stats` benchmark: a catalogue of
// SERVICES applications, a monitoring announcement and one sample per
// container-metrics request. With "close" it ends every connection after one
// answer, so each request pays a new TCP and TLS handshake.
//
// Usage: vantorel-stats-panel CERT KEY SERVICES [close]
// VANTOREL_STATS_DELAY_MS makes every container-metrics answer wait that
// long, as a monitoring service some distance away does.
// Prints "https://127.0.0.1:PORT" on the first line, then serves until
// terminated. GET /handshakes answers the number of TLS handshakes so far.
#include <httplib.h>
#include <openssl/ssl.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

using json = nlohmann::json;

namespace {

std::atomic<long> handshakes{0};

void countHandshake(const SSL*, int where, int) {
  if (where & SSL_CB_HANDSHAKE_DONE)
    ++handshakes;
}

json catalogue(int count) {
  json apps = json::array();
  for (int i = 0; i < count; ++i) {
    std::string id = "a" + std::to_string(i);
    apps.push_back({{"applicationId", id},
                    {"name", "app" + std::to_string(i)},
                    {"appName", "app-" + id},
                    {"applicationStatus", "done"}});
  }
  json env = {{"environmentId", "e1"}, {"name", "production"}, {"applications", apps}};
  return json::array({{{"projectId", "p1"}, {"name", "bench"}, {"environments", json::array({env})}}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CERT KEY SERVICES [close]\n", argv[0]);
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);

  httplib::SSLServer server(argv[1], argv[2]);
  if (!server.is_valid()) {
    std::fprintf(stderr, "cannot load %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  SSL_CTX_set_info_callback(server.ssl_context(), countHandshake);
  // Answers go out at once (no Nagle delay between header and body writes),
  // and a kept connection is never retired early.
  server.set_tcp_nodelay(true);
  bool close = argc > 4 && std::string(argv[4]) == "close";
  server.set_keep_alive_max_count(close ? 1 : 1000000);

  const std::string projects = catalogue(std::atoi(argv[3])).dump();
  // With the charset (as real panels send it) the server does not compress
  // answers, so the figures show the connection, not brotli's start-up.
  auto answer = [](const std::string& body) {
    return [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json; charset=utf-8");
    };
  };
  server.Get("/api/user.getMetricsToken",
             answer(R"({"metricsConfig":{"server":{"port":4500,"token":"bench-token"}}})"));
  server.Get("/api/project.all", answer(projects));
  const char* delaySetting = std::getenv("VANTOREL_STATS_DELAY_MS");
  const int delayMs = delaySetting ? std::atoi(delaySetting) : 0;
  server.Get("/api/user.getContainerMetrics", [delayMs](const httplib::Request&, httplib::Response& res) {
    if (delayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    res.set_content(R"([{"CPUPerc":"0.51%","MemPerc":"3.20%","BlockIO":"1.2MB / 0B","NetIO":"5kB / 3kB"}])",
                    "application/json; charset=utf-8");
  });
  server.Get("/handshakes", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(handshakes.load()), "text/plain");
  });

  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&server] { server.listen_after_bind(); });
  std::printf("https://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&set, &signal);
  server.stop();
  thread.join();
  return 0;
}
