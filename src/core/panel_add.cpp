#include "core/panel_add.h"

#include "core/login.h"
#include "core/output.h"
#include "core/text.h"

void cmdPanelAdd(const CommandLine& line, std::vector<Panel> panels) {
  std::string name = line.arg(3), url = line.arg(4);
  if (url.empty())
    die("panel add NAME URL ...");
  for (const Panel& p : panels)
    if (p.Name == name)
      die("panel " + quote(name) + " exists");
  // A new key goes beside the others in their stored form: the passphrase
  // must open them, or the new key could be sealed under another one.
  requireOpenKeys(panels);
  std::string key = keyFor(url, line.options);
  panels.push_back({name, url, key});
  save(panels);
}

void cmdPanelEdit(const CommandLine& line, std::vector<Panel> panels) {
  const F& f = line.options;
  std::string name = line.arg(3);
  for (Panel& p : panels) {
    if (p.Name != name)
      continue;
    if (!f.s("url").empty())
      p.URL = f.s("url");
    if (!f.s("key").empty() || !f.s("user").empty()) {
      p.APIKey = keyFor(p.URL, f);
      p.KeyError.clear();
    }
    save(panels);
    return;
  }
  die("unknown panel " + quote(name));
}

void cmdPanelEncrypt(std::vector<Panel> panels) {
  requireOpenKeys(panels);
  save(panels);
}
