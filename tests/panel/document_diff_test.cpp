// The comparison of two project documents in process: what each difference
// holds for a plan of changes, the identities of records, and secrets that
// compare as unknown.
#include "panel/document_diff.h"

#include <gtest/gtest.h>

using namespace vantorel;
using json = nlohmann::json;

namespace {

// A document of one environment "production" holding `service`.
json documentWith(const json& service) {
  return {{"format", 1},
          {"project", {{"name", "shop"}, {"environments", {{{"name", "production"}, {"services", {service}}}}}}}};
}

TEST(DocumentDiff, DifferencesSayWhereAndBothValues) {
  const json api = {{"kind", "application"},
                    {"name", "api"},
                    {"branch", "main"},
                    {"env", {"LOG=info"}},
                    {"ports", {{{"publishedPort", 8080}, {"protocol", "tcp"}, {"targetPort", 80}}}}};
  json changed = api;
  changed["branch"] = "dev";
  changed["env"] = {"LOG=debug", "NEW=1"};
  changed["ports"][0]["targetPort"] = 81;
  const std::vector<Difference> found = diffDocuments(documentWith(api), documentWith(changed), "");
  struct Expected {
    DiffAction action;
    std::string field, item, recordMember;
    json before, after;
  };
  const std::vector<Expected> expected = {
      {DiffAction::Change, "branch", "", "", "main", "dev"},
      {DiffAction::Change, "env", "LOG", "", "info", "debug"},
      {DiffAction::Add, "env", "NEW", "", nullptr, "1"},
      {DiffAction::Change, "ports", "8080/tcp", "targetPort", 80, 81},
  };
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const Difference& d = found[i];
    EXPECT_EQ(d.action, expected[i].action) << i;
    EXPECT_EQ(d.place.env, "production");
    EXPECT_EQ(d.place.service, "api");
    EXPECT_EQ(d.place.kind, "application");
    EXPECT_EQ(d.field, expected[i].field) << i;
    EXPECT_EQ(d.item, expected[i].item) << i;
    EXPECT_EQ(d.recordMember, expected[i].recordMember) << i;
    EXPECT_EQ(d.before, expected[i].before) << i;
    EXPECT_EQ(d.after, expected[i].after) << i;
    EXPECT_EQ(d.values, Secrets::Shown) << i;
  }
}

TEST(DocumentDiff, SecretsHiddenOnEitherSideAreUnknown) {
  struct Case {
    std::string name;
    json a, b;       // member values of the service
    size_t count;    // differences found
    Secrets values;  // of the first
  };
  const std::vector<Case> cases = {
      {"a password hidden on one side", {{"password", "!secret"}}, {{"password", "pw"}}, 0, Secrets::Shown},
      {"passwords in the clear", {{"password", "pw-1"}}, {{"password", "pw-2"}}, 1, Secrets::Hidden},
      {"an env value hidden", {{"env", {"K=!secret"}}}, {{"env", {"K=v"}}}, 0, Secrets::Shown},
      {"an address's hidden password", {{"customGitUrl", "https://u:!secret@git.example/r.git"}},
       {{"customGitUrl", "https://u:pw@git.example/r.git"}}, 0, Secrets::Shown},
      {"an address's other host", {{"customGitUrl", "https://u:!secret@git.example/r.git"}},
       {{"customGitUrl", "https://u:pw@other.example/r.git"}}, 1, Secrets::Shown},
  };
  for (const Case& c : cases) {
    json a = c.a, b = c.b;
    a.update({{"kind", "application"}, {"name", "api"}});
    b.update({{"kind", "application"}, {"name", "api"}});
    const std::vector<Difference> found = diffDocuments(documentWith(a), documentWith(b), "");
    ASSERT_EQ(found.size(), c.count) << c.name;
    if (found.empty())
      continue;
    EXPECT_EQ(found[0].values, c.values) << c.name;
    // An address is compared, and kept, with its password hidden; a secret
    // member keeps its values for a plan, marked as not to be shown.
    if (found[0].field == "customGitUrl") {
      EXPECT_EQ(found[0].after, "https://u:!secret@other.example/r.git") << c.name;
    }
  }
}

TEST(DocumentDiff, RecordIdentities) {
  struct Case {
    std::string list;
    json record;
    std::string identity;
  };
  const std::vector<Case> cases = {
      {"domains", {{"host", "api.example.com"}, {"path", "/v1"}, {"port", 3000}}, "api.example.com/v1"},
      {"mounts", {{"mountPath", "/data"}, {"type", "volume"}}, "/data"},
      {"ports", {{"publishedPort", 8080}, {"protocol", "udp"}}, "8080/udp"},
      {"redirects", {{"regex", "^/old"}, {"replacement", "/new"}}, "^/old"},
      {"security", {{"username", "admin"}, {"password", "!secret"}}, "admin"},
      {"backups", {{"destination", "offsite"}, {"prefix", "shop"}}, "offsite/shop"},
      {"other", {{"a", 1}}, "{\"a\":1}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(recordIdentity(c.list, c.record), c.identity) << c.list;
}

TEST(DocumentDiff, EnvironmentsAndServicesOnOneSide) {
  const json a = documentWith({{"kind", "compose"}, {"name", "web"}});
  json b = documentWith({{"kind", "application"}, {"name", "web"}});
  b["project"]["environments"].push_back({{"name", "staging"}, {"services", json::array()}});
  const std::vector<Difference> found = diffDocuments(a, b, "");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].action, DiffAction::Add);
  EXPECT_EQ(found[0].place.kind, "application");
  EXPECT_EQ(found[1].action, DiffAction::Remove);
  EXPECT_EQ(found[1].place.kind, "compose");
  EXPECT_EQ(found[2].action, DiffAction::Add);
  EXPECT_EQ(found[2].place.env, "staging");
  EXPECT_EQ(found[2].place.service, "");
  EXPECT_EQ(diffDocuments(a, b, "staging").size(), 1u);
  EXPECT_TRUE(hasEnvironment(b, "staging"));
  EXPECT_FALSE(hasEnvironment(a, "staging"));
}

}  // namespace
