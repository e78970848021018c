#pragma once

// Two panels in one run: "bad", which a test makes hostile, and after it
// "good", a healthy panel whose output must come through unharmed.
#include <gtest/gtest.h>

#include "support/panel_fixture.h"

namespace hostile {

using json = nlohmann::json;

inline const std::string kBadKey = "dk_bad-panel-key-0001";
inline const std::string kGoodKey = "dk_good-panel-key-0002";

struct TwoPanels {
  fake::Panel bad, good;
  fake::Sandbox box;

  TwoPanels() {
    good.seedProjects(fake::demoProjects());
    box.writePanels({{"bad", bad.url(), kBadKey}, {"good", good.url(), kGoodKey}});
  }

  std::string badHeading() const { return fake::heading("bad", bad.url()); }

  // What `projects` prints for the good panel alone, heading included.
  std::string goodProjects() const { return box.run({"projects", "good"}).out; }

  // `projects` over both panels, which must give "bad" the error line
  // `error` and "good" its usual table, and fail.
  void expectProjectsError(const std::string& error, const std::string& what) const {
    const std::string expected = goodProjects();
    ASSERT_NE(expected.find("PROJECT"), std::string::npos) << expected;
    fake::RunResult r = box.run({"projects"});
    EXPECT_EQ(r.out, badHeading() + "  error: " + error + "\n" + expected) << what;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.status, 1) << what;
    for (const std::string& key : {kBadKey, kGoodKey})
      EXPECT_EQ((r.out + r.err).find(key), std::string::npos) << what;
  }
};

}  // namespace hostile
