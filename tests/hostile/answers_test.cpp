// Peers that answer too much: huge answers, compressed bombs, huge refusals.
// Each fails its own request with a clear error and leaves the rest alone.
#include <zlib.h>

#include "hostile/two_panels.h"
#include "support/fake_auth.h"
#include "support/monitoring.h"
#include "support/panel_fixture.h"

namespace {

using hostile::json;
using hostile::TwoPanels;

// `size` zero bytes compressed with gzip: a few hundred KiB for hundreds of MiB.
std::string gzipOfZeros(size_t size) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (size_t done = 0; done < size; done += zeros.size()) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// A project list of about `size` bytes: one project with a long description.
std::string bigProjects(size_t size) {
  json list = fake::demoProjects();
  list[0]["description"] = std::string(size, 'x');
  return list.dump();
}

TEST(HostileAnswers, APanelAnswerIsBounded) {
  fake::Reply bomb = fake::status(200, gzipOfZeros(256u << 20), "application/octet-stream");
  bomb.headers = {{"Content-Encoding", "gzip"}};
  const std::string twoMiB = bigProjects(2u << 20);
  const std::string tooLarge = "answer larger than ";
  struct Case {
    std::string what;
    fake::Reply reply;
    std::string limitMiB;  // VANTOREL_MAX_ANSWER_MB, "" for the default
    std::string error;     // "" when the answer is read
  };
  const std::vector<Case> cases = {
      {"gzip bomb", bomb, "", "64 MiB"},
      {"2 MiB past a 1 MiB limit", fake::status(200, twoMiB, "application/octet-stream"), "1", "1 MiB"},
      {"2 MiB within a raised limit", fake::status(200, twoMiB, "application/octet-stream"), "3", ""},
  };
  for (const auto& c : cases) {
    TwoPanels f;
    if (!c.limitMiB.empty())
      f.box.setEnv("VANTOREL_MAX_ANSWER_MB", c.limitMiB);
    f.bad.on("project.all", c.reply);
    if (c.error.empty()) {
      fake::RunResult r = f.box.run({"projects"});
      EXPECT_EQ(r.status, 0) << c.what << r.out;
      EXPECT_EQ(r.out.find("error"), std::string::npos) << c.what;
      continue;
    }
    f.expectProjectsError("GET \"" + f.bad.url() + "/api/project.all\": " + tooLarge + c.error +
                              " (VANTOREL_MAX_ANSWER_MB raises the limit)",
                          c.what);
  }
}

TEST(HostileAnswers, ARefusalShowsTheBeginningOfItsBody) {
  std::string accents = "x";
  while (accents.size() < (1u << 20))
    accents += "\xc3\xa9";  // "é": the 4096th byte is the first half of one
  struct Case {
    std::string body, shown;
  };
  const std::vector<Case> cases = {
      {std::string(1 << 20, 'e'), std::string(4096, 'e') + "... (1048576 bytes in all)"},
      {accents, accents.substr(0, 4095) + "... (" + std::to_string(accents.size()) + " bytes in all)"},
  };
  for (const auto& c : cases) {
    TwoPanels f;
    f.bad.on("project.all", fake::status(500, c.body, "text/plain"));
    f.expectProjectsError("500 Internal Server Error: " + c.shown, c.shown.substr(0, 10));
  }
}

// The log-in and the monitoring service answer through the same limits.
TEST(HostileAnswers, LogInAndMonitoringAreBoundedToo) {
  fake::Account account;
  fake::PanelFixture f("prod", account.newKey);
  fake::serveLogin(f.panel, account);
  fake::Monitoring monitoring;
  monitoring.announceOn(f.panel);
  f.box.setEnv("VANTOREL_MAX_ANSWER_MB", "1");
  const std::string before = f.box.readRegistry();
  const std::string huge = "[" + std::string(2u << 20, ' ') + "]";
  const std::string limit = "answer larger than 1 MiB (VANTOREL_MAX_ANSWER_MB raises the limit)";

  f.panel.onPath("/api/auth/sign-in/email", fake::status(200, huge));
  fake::RunResult login =
      f.box.run({"panel", "add", "p", f.panel.url(), "--user", account.email, "--pass", account.password});
  EXPECT_EQ(login.err, "error: login: POST \"" + f.panel.url() + "/api/auth/sign-in/email\": " + limit + "\n");
  EXPECT_EQ(login.status, 1);
  EXPECT_EQ(f.box.readRegistry(), before);

  monitoring.serveReply(fake::status(200, huge));
  fake::RunResult alert = f.box.run({"alert", "prod", "--no-certs", "--require-metrics"});
  const std::string base = "http://127.0.0.1:" + std::to_string(monitoring.port());
  EXPECT_NE(alert.out.find("ALERT  metrics unavailable: metrics fetch failed (is " + base + " reachable?): GET \"" +
                           base + "/metrics?limit=1\": " + limit + "\n"),
            std::string::npos)
      << alert.out;
  EXPECT_EQ(alert.status, 1);
}

}  // namespace
