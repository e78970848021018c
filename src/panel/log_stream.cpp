/*
 * Reads deployment and container logs from the panel over a WebSocket and hands them to the caller
 * line by line. Both readers build a path with an encoded query and share `readStream`, which
 * passes each chunk through a `LineSplitter` to `reader.line` and turns the way the stream ended
 * into an `Err`. For a container log, `containersOf` supplies the container. The caller runs
 * `checkLogQuery` beforehand, because `readContainerLog` sends the query as given.
 */
#include "panel/log_stream.h"

#include <cctype>
#include <regex>

#include "http/websocket.h"
#include "panel/api_client.h"
#include "util/encoding.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

void LineSplitter::feed(const std::string& chunk) {
  // Text without a line end waits here for the next chunk: "ab" and then "c\r\nd" hands over "abc"
  // and keeps "d".
  pending_ += chunk;
  size_t start = 0;
  for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
    std::string line = pending_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    line_(line);
    start = end + 1;
  }
  // The lines handed over are erased in one go, which avoids moving the rest of the buffer once
  // per line.
  pending_.erase(0, start);
  // A peer that never ends its line must not fill the memory: hand over the
  // text so far as lines of the longest length kept.
  while (pending_.size() >= kLongestLogLine) {
    line_(pending_.substr(0, kLongestLogLine));
    pending_.erase(0, kLongestLogLine);
  }
}

void LineSplitter::finish() {
  if (!pending_.empty()) {
    // Emptying the buffer as it is read makes a second call do nothing. `readStream` relies on
    // this, as it may finish on idleness and again at the end.
    std::string line = std::exchange(pending_, {});
    if (line.back() == '\r')
      line.pop_back();
    line_(line);
  }
}

LogLine splitTimestamp(const std::string& line) {
  // The blank after the stamp belongs to the whole match but not to group 1, so it ends up in
  // neither part: "2026-01-02T03:04:05Z ready" gives "2026-01-02T03:04:05Z" and "ready".
  static const std::regex stamp(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})) )");
  std::smatch found;
  if (std::regex_search(line, found, stamp))
    return {found[1].str(), line.substr(found[0].length())};
  return {"", line};
}

namespace {

// Read the stream at `path` (with its query) of `panel` as `reader` says.
Err readStream(const Panel& panel, const std::string& path, const LogReader& reader) {
  LineSplitter lines(reader.line);
  StreamHandlers handlers;
  handlers.text = [&](const std::string& chunk) { lines.feed(chunk); };
  handlers.idle = kLogIdle;
  handlers.firstIdle = kLogFirstIdle;
  // Wrapped only when the reader has one, because calling an empty std::function throws.
  if (reader.idleDone)
    handlers.idleDone = [&] {
      lines.finish();  // a last line without its end is complete by now
      return reader.idleDone();
    };
  handlers.giveUp = reader.giveUp;
  handlers.stop = reader.stop;
  auto [end, err] = listen(streamRequest(panel, path), handlers);
  // Comes before the error checks, so that text received ahead of a failure still reaches the
  // reader.
  lines.finish();
  if (err)
    return err.redacted(panel.APIKey);
  // The WebSocket standard leaves codes from 4000 up to applications, so these are the panel's own
  // errors. The reason is text from the other side, so the key is blanked out in case it is
  // repeated there.
  if (end.closedByPeer && end.closeCode >= 4000)
    return Err("the panel closed the log stream: " + (end.closeReason.empty() ? std::string("no reason given")
                                                                              : end.closeReason) +
               " (code " + std::to_string(end.closeCode) + ")")
        .redacted(panel.APIKey);
  // Silence is an error only when the panel closed the stream; a quiet log that the reader stopped
  // waiting for ends normally.
  if (end.closedByPeer && end.messages == 0)
    return Err("the panel closed the log stream without sending anything; is the API key still valid?");
  return Err();
}

std::string serverIdOf(const svc& service) {
  return str(member(service.Raw, "serverId"));
}

}  // namespace

Err readDeploymentLog(const Panel& panel, const svc& service, const json& deployment, const LogReader& reader) {
  const std::string logPath = str(member(deployment, "logPath"));
  if (logPath.empty())
    return Err("deployment " + str(member(deployment, "deploymentId")) + " has no log");
  // The deployment's own server goes first and the service's is the fallback; with neither, the
  // parameter is left out.
  std::string serverId = str(member(deployment, "serverId"));
  if (serverId.empty())
    serverId = serverIdOf(service);
  std::string path = "/listen-deployment?logPath=" + formEncode(logPath);
  if (!serverId.empty())
    path += "&serverId=" + formEncode(serverId);
  return readStream(panel, path, reader);
}

Result<std::vector<Container>> containersOf(const Panel& panel, const svc& service) {
  json input = {{"appName", service.AppName}};
  // Every compose type other than "stack", a missing one included, is asked for as
  // "docker-compose".
  if (service.Kind == "compose")
    input["appType"] = str(member(service.Raw, "composeType")) == "stack" ? "stack" : "docker-compose";
  const std::string serverId = serverIdOf(service);
  if (!serverId.empty())
    input["serverId"] = serverId;
  json answer;
  if (Err e = get(panel, "docker.getContainersByAppNameMatch", input, &answer))
    return {{}, e};
  std::vector<Container> found;
  if (!answer.is_array())
    return {{}, Err("docker.getContainersByAppNameMatch: answer is not a list")};
  for (const json& item : answer) {
    if (!item.is_object())
      continue;
    Container c{str(member(item, "containerId")), str(member(item, "name")), str(member(item, "state"))};
    // An entry without an id is dropped, because `readContainerLog` addresses a container by its
    // id alone.
    if (!c.ID.empty())
      found.push_back(std::move(c));
  }
  return {found, Err()};
}

std::string checkLogQuery(const LogQuery& query) {
  if (query.tail < 0 || query.tail > kMostLogTail)
    return "--tail must be a whole number from 0 to " + std::to_string(kMostLogTail);
  // One number and one unit: "10m" passes, "10" and "1h30m" do not. The word "all" is let through
  // separately.
  static const std::regex duration(R"(^\d+[smhd]$)");
  if (query.since != "all" && !std::regex_match(query.since, duration))
    return "--since must be a number followed by s, m, h or d (10m, 2h)";
  // The lower bound of 0 lets the default empty search pass.
  static const std::regex search(R"(^[a-zA-Z0-9 ._-]{0,500}$)");
  if (!std::regex_match(query.search, search))
    return "--search may hold only letters, digits, blanks, '.', '_' and '-' (at most 500)";
  return "";
}

Err readContainerLog(const Panel& panel, const svc& service, const Container& container, const LogQuery& query,
                     const LogReader& reader) {
  std::string path = "/docker-container-logs?containerId=" + formEncode(container.ID) +
                     "&tail=" + std::to_string(query.tail) + "&since=" + formEncode(query.since) +
                     "&search=" + formEncode(query.search) + "&runType=native";
  const std::string serverId = serverIdOf(service);
  if (!serverId.empty())
    path += "&serverId=" + formEncode(serverId);
  return readStream(panel, path, reader);
}

}  // namespace vantorel
