#include "app/fan_out.h"

#include "app/output.h"
#include "util/text.h"

namespace vantorel {

std::vector<Panel> pick(const std::string& name) {
  auto [panels, err] = load();
  if (err)
    die(err.text());
  if (name.empty() || name == "all") {
    if (panels.empty())
      die("no panels; run: panel add");
    if (Err closed = keysOpen(panels))
      die(closed.text());
    return panels;
  }
  for (const Panel& p : panels)
    if (p.Name == name) {
      if (Err closed = keysOpen({p}))
        die(closed.text());
      return {p};
    }
  die("unknown panel " + quote(name));
}

void each(const std::string& name, const Action& action) {
  OutputState& state = output();
  for (const Panel& panel : pick(name)) {
    if (!state.jsonOut)
      print("\n== " + visible(panel.Name) + " (" + visible(panel.URL) + ")\n");
    Report report = reportFor(panel.Name);
    Err err = action(panel, report);
    collect(report);
    if (err) {
      state.failed = true;
      if (state.jsonOut)
        state.records.push_back({{"panel", panel.Name}, {"error", err.text()}});
      else
        print("  error: " + visible(err.text()) + "\n");
    }
  }
}

}  // namespace vantorel
