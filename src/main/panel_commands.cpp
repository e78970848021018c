#include <optional>

#include "core/output.h"
#include "core/panel_add.h"
#include "core/registry.h"
#include "core/text.h"
#include "main/commands.h"

namespace {

// "***" and the last four bytes of the panel's key, or why the stored key
// cannot be opened.
std::string maskKey(const Panel& panel) {
  if (!panel.KeyError.empty())
    return "(cannot open: " + panel.KeyError + ")";
  const std::string& key = panel.APIKey;
  return "***" + (key.size() <= 4 ? key : key.substr(key.size() - 4));
}

void panelList(std::vector<Panel> filePanels) {
  Table rows = {{"NAME", "URL", "KEY"}};
  for (const Panel& p : withEnvironment(std::move(filePanels)))
    rows.push_back({p.Name, p.URL, maskKey(p)});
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
  const std::string sub = line.arg(2);
  // Every sub-command but list reads, changes and writes the file: one at a
  // time, or concurrent ones would lose each other's panels.
  std::optional<RegistryLock> lock;
  if (sub != "list")
    lock.emplace();
  // A key that cannot be opened stops only what needs it: list, rm and edit
  // still work, so such a panel can be seen, mended or removed.
  std::vector<Panel> panels = loadFile();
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
