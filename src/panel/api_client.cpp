#include "panel/api_client.h"

#include "util/dry_run.h"
#include "util/encoding.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The members of a panel's input that hold KEY=VALUE lines, every value of
// which a dry run hides.
const std::vector<std::string> kVariableMembers = {"env", "buildArgs", "buildSecrets"};

// Procedures called with POST that change nothing, so a dry run sends them.
bool readsOnly(const std::string& proc) {
  return proc == "settings.getUpdateData" || proc == "domain.validateDomain";
}

// The header that carries the panel's key.
std::string keyHeader(const Panel& panel) {
  return "X-Api-Key: " + panel.APIKey;
}

}  // namespace

Request streamRequest(const Panel& panel, const std::string& path) {
  Request request;
  request.method = "GET";
  request.url = baseURL(panel.URL) + path;
  request.headers = {keyHeader(panel)};
  return request;
}

Err call(const Panel& panel, const std::string& method, const std::string& proc, const json* input, json* out,
         Expect expect) {
  if (method != "GET" && method != "HEAD" && dryRun() && !readsOnly(proc)) {
    wouldDo(method + " " + proc + " " + (input ? maskedBody(*input, kVariableMembers) : "{}"));
    return Err();
  }
  Request request;
  request.method = method;
  request.url = baseURL(panel.URL) + "/api/" + proc;
  if (method == "GET") {
    if (input && input->is_object() && !input->empty()) {
      std::string query;
      // Object members iterate in byte order, which is the sorted order.
      for (const auto& [key, value] : input->items()) {
        if (value.is_null())
          continue;
        query += (query.empty() ? "" : "&") + formEncode(key) + "=" + formEncode(textOf(value));
      }
      request.url += "?" + query;
    }
  } else {
    request.body = input ? writeJSON(*input) : "{}";
    request.hasBody = true;
  }
  request.headers = {keyHeader(panel), "Content-Type: application/json"};
  return doRequest(request, out, expect);
}

}  // namespace vantorel
