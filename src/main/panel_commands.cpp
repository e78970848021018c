#include "core/output.h"
#include "core/panel_add.h"
#include "core/registry.h"
#include "core/text.h"
#include "main/commands.h"

namespace {

// "***" and the last four bytes of `key`.
std::string maskKey(const std::string& key) {
  return "***" + (key.size() <= 4 ? key : key.substr(key.size() - 4));
}

void panelList(std::vector<Panel> filePanels) {
  Table rows = {{"NAME", "URL", "KEY"}};
  for (const Panel& p : withEnvironment(std::move(filePanels)))
    rows.push_back({p.Name, p.URL, maskKey(p.APIKey)});
  table(rows);
}

void panelRemove(const std::string& name, std::vector<Panel> panels) {
  size_t before = panels.size();
  std::erase_if(panels, [&](const Panel& p) { return p.Name == name; });
  if (panels.size() == before)
    die("unknown panel " + quote(name));
  save(panels);
}

}  // namespace

void cmdPanel(const CommandLine& line) {
  std::vector<Panel> panels = loadFile();
  const std::string sub = line.arg(2);
  if (sub == "add")
    cmdPanelAdd(line, std::move(panels));
  else if (sub == "list")
    panelList(std::move(panels));
  else if (sub == "edit")
    cmdPanelEdit(line, std::move(panels));
  else if (sub == "rm")
    panelRemove(line.arg(3), std::move(panels));
  else if (sub == "encrypt")
    cmdPanelEncrypt(std::move(panels));
  else
    die("panel add|list|edit|rm|encrypt");
}
