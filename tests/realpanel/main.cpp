// The real-panel suite: the built program against a Dokploy panel on
// loopback. tests/realpanel/run.sh starts the panel and runs this.
#include <gtest/gtest.h>

#include <cstdio>

#include "realpanel/kit.h"
#include "realpanel/world.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string missing;
  realpanel::Kit kit = realpanel::kitFromEnvironment(&missing);
  if (!missing.empty()) {
    std::fprintf(stderr,
                 "realpanel suite FAILED: %s is not set; start the panel and run the suite with "
                 "tests/realpanel/run.sh BUILD_DIR\n",
                 missing.c_str());
    return 1;
  }
  realpanel::setKit(kit);
  std::printf("realpanel suite: panel %s, records named %s\n", kit.url.c_str(), realpanel::runTag().c_str());
  ::testing::AddGlobalTestEnvironment(new realpanel::WorldEnvironment);
  return RUN_ALL_TESTS();
}
