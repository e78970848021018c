#include "panel/env_text.h"

#include "panel/api_client.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The index of the first line of key `key` ("key=..."), or lines.size().
size_t findKey(const std::vector<std::string>& lines, const std::string& key) {
  std::string prefix = key + "=";
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(0, prefix.size(), prefix) == 0)
      return i;
  return lines.size();
}

}  // namespace

std::string mergeEnv(const std::string& current, const std::vector<std::string>& set,
                     const std::vector<std::string>& unset) {
  std::vector<std::string> lines;
  if (!current.empty()) {
    std::string text = current;
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
    size_t start = 0;
    for (;;) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
  }
  for (const std::string& item : set) {
    size_t eq = item.find('=');
    if (eq == std::string::npos)
      continue;
    size_t at = findKey(lines, item.substr(0, eq));
    if (at < lines.size())
      lines[at] = item;
    else
      lines.push_back(item);
  }
  for (const std::string& key : unset) {
    size_t at = findKey(lines, key);
    if (at < lines.size())
      lines.erase(lines.begin() + static_cast<long>(at));
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    out += (i ? "\n" : "") + lines[i];
  return out;
}

std::vector<std::string> envFileLines(const std::string& content) {
  std::vector<std::string> lines;
  std::string text = trim(content);
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (trim(line).rfind('#', 0) != 0)  // a commented-out K=V is not a variable
      lines.push_back(line);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}

Err saveEnv(const Panel& panel, const json& record, const std::string& text, const svc& service) {
  if (service.Kind == "compose")
    return post(panel, "compose.update", json{{"composeId", service.ID}, {"env", text}});
  if (service.Kind == "application") {
    // The panel stores build arguments and secrets in the same call: pass
    // the record's own values back so they survive.
    const json& createEnvFile = member(record, "createEnvFile");
    json input = {
        {"applicationId", service.ID},
        {"env", text},
        {"buildArgs", member(record, "buildArgs")},
        {"buildSecrets", member(record, "buildSecrets")},
        {"createEnvFile", createEnvFile.is_boolean() ? createEnvFile : json(true)},
    };
    return post(panel, "application.saveEnvironment", input);
  }
  return post(panel, service.Kind + ".saveEnvironment", json{{service.Kind + "Id", service.ID}, {"env", text}});
}

}  // namespace vantorel
