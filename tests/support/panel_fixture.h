#pragma once

// One fake panel registered as "prod" in a sandbox: the stage of most
// command tests.
#include <string>

#include "support/fake_panel.h"
#include "support/runner.h"

namespace fake {

// The API key the fixture registers unless told otherwise.
inline const std::string kPanelKey = "key-1234";

// The heading the fan-out prints before the output of the panel called
// `name` at `url`.
inline std::string heading(const std::string& name, const std::string& url) {
  return "\n== " + name + " (" + url + ")\n";
}

struct PanelFixture {
  Panel panel;
  Sandbox box;

  PanelFixture() : PanelFixture("prod", kPanelKey) {}
  // The panel registered as `name` with the API key `key`.
  PanelFixture(const std::string& name, const std::string& key) : name_(name) {
    box.writePanels({{name, panel.url(), key}});
  }

  // The heading printed before the panel's output.
  std::string heading() const { return fake::heading(name_, panel.url()); }

 private:
  std::string name_;
};

}  // namespace fake
