/*
 * Asks a panel for its version and keeps the answer in a `PanelMemo` that copies of the panel
 * record share, so later calls through them make no request.
 */
#include "panel/version.h"

#include <mutex>

#include "panel/api_client.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

struct PanelMemo {
  std::once_flag versionAsked;
  Result<json> version;
};

std::shared_ptr<PanelMemo> newPanelMemo() {
  return std::make_shared<PanelMemo>();
}

namespace {

Result<json> askVersion(const Panel& panel) {
  json version;
  if (Err err = get(panel, "settings.getDokployVersion", json::object(), &version))
    return {json(), err};
  return {version, Err()};
}

}  // namespace

Result<json> panelVersion(const Panel& panel) {
  if (!panel.memo)  // a record moved from: nothing to share
    return askVersion(panel);
  PanelMemo& memo = *panel.memo;
  // A failed request is stored like an answer and not tried again. `call_once` makes other callers
  // wait until `memo.version` is written, so the read below needs no lock.
  std::call_once(memo.versionAsked, [&] { memo.version = askVersion(panel); });
  return memo.version;
}

std::string versionText(const Panel& panel) {
  auto [version, err] = panelVersion(panel);
  const std::string text = err ? "" : str(version);
  return text.empty() ? "unknown" : text;
}

}  // namespace vantorel
