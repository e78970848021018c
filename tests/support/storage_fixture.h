#pragma once

// A panel with backup destinations on a real local object store.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "storage/sigv4.h"
#include "support/files.h"
#include "support/object_store.h"
#include "support/panel_fixture.h"

namespace backup_test {

using json = nlohmann::json;

inline const std::string kAccess = "AKIDSOURCE";
inline const std::string kSecret = "source-secret-kept-private";
inline const std::string kMirrorAccess = "AKIDMIRROR";
inline const std::string kMirrorSecret = "mirror-secret-kept-private";

// Skips the test, with the reason, when the object store cannot run here.
#define REQUIRE_OBJECT_STORE()                                    \
  do {                                                            \
    std::string missing = fake::ObjectStore::missingTools();      \
    if (!missing.empty())                                         \
      GTEST_SKIP() << "object store tests skipped: " << missing;  \
  } while (0)

inline json destination(const std::string& id, const std::string& name, const std::string& endpoint,
                        const std::string& bucket = "backups", const std::string& secret = kSecret,
                        const std::string& region = "") {
  return {{"destinationId", id}, {"name", name},         {"endpoint", endpoint},
          {"accessKey", kAccess}, {"secretAccessKey", secret}, {"region", region}, {"bucket", bucket}};
}

// The lines of `log` that begin with `start`.
inline size_t countLines(const std::vector<std::string>& log, const std::string& start) {
  size_t n = 0;
  for (const auto& line : log)
    n += line.rfind(start, 0) == 0;
  return n;
}

// The line that follows a finished download or copy of `content` to `name`,
// written as sha256sum writes it.
inline std::string shaLine(const std::string& content, const std::string& name) {
  return "  sha256 " + vantorel::sha256Hex(content) + "  " + name + "\n";
}

// `value` is a count of seconds written as a string, such as "0.012".
inline bool isSeconds(const json& value) {
  if (!value.is_string())
    return false;
  const std::string text = value.get<std::string>();
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
    return false;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(seconds) && seconds >= 0;
}

// The records of a --json run, each one's "seconds" (which differs from
// run to run) checked and taken out, so that the rest compares exactly.
inline json recordsWithoutTime(const std::string& out) {
  json records = json::parse(out, nullptr, false);
  EXPECT_TRUE(records.is_array()) << out;
  if (!records.is_array())
    return json::array();
  for (json& rec : records) {
    EXPECT_TRUE(isSeconds(rec.value("seconds", json()))) << out;
    rec.erase("seconds");
  }
  return records;
}

// No secret of the fixture appears in `text`.
inline void expectNoSecret(const std::string& text) {
  EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
  EXPECT_EQ(text.find(kMirrorSecret), std::string::npos) << text;
}

// The store with both key pairs and the buckets "backups" and "mirror", a
// panel "prod" and a sandbox that knows it.
struct Stage : fake::PanelFixture {
  std::unique_ptr<fake::ObjectStore> store;

  explicit Stage(const std::string& region = "") {
    store = std::make_unique<fake::ObjectStore>(
        std::vector<std::pair<std::string, std::string>>{{kAccess, kSecret}, {kMirrorAccess, kMirrorSecret}}, region);
    store->createBucket("backups");
    store->createBucket("mirror");
    box.setEnv("VANTOREL_BACKUP_POLL", "0");
  }

  std::string http() const { return "http://" + store->endpoint(); }

  // Answer destination.all with `list` (a list of destination objects).
  void destinations(const std::vector<json>& list) { panel.on("destination.all", fake::ok(json(list))); }

  // Point the mirror variables at the "mirror" bucket.
  void mirrorEnv() {
    box.setEnv("VANTOREL_TO_ENDPOINT", http());
    box.setEnv("VANTOREL_TO_BUCKET", "mirror");
    box.setEnv("VANTOREL_TO_ACCESS", kMirrorAccess);
    box.setEnv("VANTOREL_TO_SECRET", kMirrorSecret);
  }
};

}  // namespace backup_test
