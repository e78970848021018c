#include "core/panel_add.h"

#include "core/output.h"
#include "core/text.h"

// Placeholder until adding panels by log-in is built: keys from --key only.

void cmdPanelAdd(const CommandLine& line, std::vector<Panel> panels) {
  std::string name = line.arg(3), url = line.arg(4);
  if (url.empty())
    die("panel add NAME URL ...");
  for (const Panel& p : panels)
    if (p.Name == name)
      die("panel " + quote(name) + " exists");
  std::string key = line.options.s("key");
  if (key.empty())
    die("need --key or --user/--pass");
  panels.push_back({name, url, key});
  save(panels);
}

void cmdPanelEdit(const CommandLine& line, std::vector<Panel> panels) {
  std::string name = line.arg(3);
  for (Panel& p : panels) {
    if (p.Name != name)
      continue;
    if (!line.options.s("url").empty())
      p.URL = line.options.s("url");
    if (!line.options.s("key").empty())
      p.APIKey = line.options.s("key");
    save(panels);
    return;
  }
  die("unknown panel " + quote(name));
}

void cmdPanelEncrypt(std::vector<Panel> panels) {
  save(panels);
}
