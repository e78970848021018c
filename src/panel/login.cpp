#include "panel/login.h"

#include "http/curl_handle.h"
#include "panel/api_client.h"
#include "panel/organisations.h"
#include "panel/registry.h"
#include "util/decoding.h"
#include "util/json_writer.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// A log-in request may take this long, connecting and reading included.
constexpr long kLoginTimeoutSeconds = 30;

// How many requests a new key must pass before it is stored.
constexpr int kKeyChecks = 2;

// The client of one log-in: its own connection and an in-memory cookie store
// that carries the session from the sign-in to the later requests. Dropped,
// cookies and all, when the log-in ends.
class LoginClient {
 public:
  explicit LoginClient(std::string typedURL) : typedURL_(std::move(typedURL)) {
    if (curl_.get())
      keepCookies(curl_.get());
  }
  LoginClient(const LoginClient&) = delete;
  LoginClient& operator=(const LoginClient&) = delete;

  // POST `body` to "/api/auth/`path`". Status >= 300 fails with the status
  // line and the body exactly as received; otherwise the body is decoded
  // into `out` when it is given (an empty body is a decoding failure).
  Err authenticate(const std::string& path, const json& body, json* out) {
    auto [reply, err] = perform("POST", baseURL(typedURL_) + "/api/auth/" + path, writeJSON(body));
    if (err)
      return err;
    return interpret(reply, out);
  }

  // GET the procedure `proc` with the session cookie instead of a key and
  // decode its answer into `out`.
  Err sessionGet(const std::string& proc, json* out) {
    const Result<Reply> exchanged = perform("GET", baseURL(typedURL_) + "/api/" + proc, "");
    if (Err failed = failureOf(exchanged))
      return failed;
    return decodeAnswer(exchanged.value.body, out) ? Err("answer is not JSON") : Err();
  }

  // POST `body` to the procedure `proc` with the session cookie. Failures
  // read as those of `authenticate`; `status` receives the answer's status
  // (0 when none came).
  Err sessionPost(const std::string& proc, const json& body, json* out, long* status) {
    auto [reply, err] = perform("POST", baseURL(typedURL_) + "/api/" + proc, writeJSON(body));
    *status = reply.status;
    if (err)
      return err;
    return interpret(reply, out);
  }

 private:
  // Status >= 300 fails with the status line and the body exactly as
  // received; otherwise the body is decoded into `out` when it is given.
  static Err interpret(const Reply& reply, json* out) {
    if (reply.status >= 300)
      return Err::refusal(statusLine(reply) + ": " + reply.body, reply.status);
    if (!out)
      return Err();
    return decodeAnswer(reply.body, out);
  }

  // Send one request of the log-in: JSON in both directions, the Origin of
  // the address as typed, the session's cookies, and redirects only within
  // the panel's own address (the password must not go anywhere else).
  Result<Reply> perform(const std::string& method, const std::string& url, const std::string& body) {
    Request request;
    request.method = method;
    request.url = url;
    request.headers = {"Content-Type: application/json", "Origin: " + typedURL_};
    request.body = body;
    request.hasBody = method != "GET";
    return exchange(curl_.get(), request, kLoginTimeoutSeconds, connectTimeout());
  }

  std::string typedURL_;
  CurlHandle curl_;
};

// The id of the signed-in user's first organisation, "" when the panel does
// not say. Current panels accept a key only when it names one.
std::string organisationOf(LoginClient& client) {
  json answer;
  if (client.sessionGet("organization.all", &answer))
    return "";
  return firstOrganisation(answer);
}

// Member "key" of the creation answer, its name matched without regard to
// case; "" when absent or not a text.
std::string keyMember(const json& answer) {
  if (!answer.is_object())
    return "";
  for (const auto& [name, value] : answer.items())
    if (lower(name) == "key" && value.is_string())
      return value.get<std::string>();
  return "";
}

// Create a key named "vantorel" as the panel's own web page does: through
// the user.createApiKey procedure, with the rate limit off. The sign-in
// route's key creation applies its auth library's default limit of ten
// checks a day and refuses to turn it off, so it serves only panels that
// lack the procedure.
Err createKey(LoginClient& client, const std::string& organisation, json* answer) {
  json body = {{"name", "vantorel"}};
  if (!organisation.empty())
    body["metadata"] = {{"organizationId", organisation}};
  json procedureBody = body;
  procedureBody["rateLimitEnabled"] = false;
  long status = 0;
  Err err = client.sessionPost("user.createApiKey", procedureBody, answer, &status);
  if (status != 404)
    return err;
  *answer = json();
  return client.authenticate("api-key/create", body, answer);
}

// Delete the key `id` again with the log-in's session: through the
// user.deleteApiKey procedure, or the sign-in service's route on a panel
// without it. "" when it is gone, else why not.
std::string deleteKey(LoginClient& client, const std::string& id) {
  if (id.empty())
    return "the panel did not say its id";
  long status = 0;
  Err err = client.sessionPost("user.deleteApiKey", {{"apiKeyId", id}}, nullptr, &status);
  if (status == 404)
    err = client.authenticate("api-key/delete", {{"keyId", id}}, nullptr);
  return err ? err.text() : "";
}

// The error of a key the panel refused: the key is deleted again so that
// refused keys do not pile up on the panel.
Err refused(LoginClient& client, const json& answer, const Err& check) {
  std::string text = "api key created but the panel refuses it (" + check.text() + ")";
  if (std::string why = deleteKey(client, str(member(answer, "id"))); !why.empty())
    text += "; deleting it failed: " + why;
  return Err(text);
}

}  // namespace

LoginOutcome loginKey(const std::string& url, const std::string& email, const std::string& password) {
  LoginClient client(url);
  if (Err e = client.authenticate("sign-in/email", {{"email", email}, {"password", password}}, nullptr))
    return {"", e.wrap("login: "), false};

  json answer;
  Err created = createKey(client, organisationOf(client), &answer);
  if (!created && !answer.is_null() && !answer.is_object())
    created = Err("answer is not a JSON object: " + std::string(answer.type_name()));
  std::string key = created ? "" : keyMember(answer);
  if (key.empty())
    return {"", Err("api-key create failed (" + (created ? created.text() : "<nil>") + ")"), true};
  if (std::string problem = keyProblem(key); !problem.empty())
    return {"", Err("api-key create failed (" + problem + ")"), true};

  // A key the panel refuses, or one it lets through only a few times (a
  // rate-limited key dies after about five requests), would be stored as if
  // it worked: try it more than once.
  for (int attempt = 0; attempt < kKeyChecks; ++attempt) {
    Err check = get(Panel{"", url, key}, "settings.getDokployVersion", json::object(), nullptr);
    if (check.status() == 401 || check.status() == 403)
      return {"", refused(client, answer, check), true};
  }
  return {key, Err(), true};
}

}  // namespace vantorel
