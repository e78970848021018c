/*
 * Turns the panel's records of its own objects into document objects, driven by one constant table
 * that is built on the first objectKinds call. objectDocument starts from a panel record: it
 * copies the name and the kind's members, then finds the type's entry and adds the type's own
 * members, with secrets passed through documentSecret. The procedure and secret lookups start from
 * a finished document object instead, so they read its "type" member and not the panel's member
 * for it.
 */
#include "panel/panel_objects.h"

#include <algorithm>

#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

namespace {

// A notification's type: the panel makes it with "notification.createTYPE"
// and changes it with "notification.updateTYPE", TYPE capitalised.
ObjectVariant notification(const char* type, const char* create, const char* update,
                           std::vector<const char*> members, std::vector<const char*> secrets) {
  // The null is `one`: the panel's list already answers these types' members, so no second read is
  // made for them.
  return {type, create, update, nullptr, std::move(members), std::move(secrets), {}};
}

// A git provider's type, whose secrets only its own record holds.
ObjectVariant gitProvider(const char* type, const char* create, const char* update, const char* one,
                          std::vector<const char*> members, std::vector<const char*> secrets) {
  // The panel asks for the maker's id on creation and then takes it from
  // the key's session; any text will do.
  return {type, create, update, one, std::move(members), std::move(secrets), {{"authId", "api"}}};
}

// The braces fill ObjectKind by position, so a member added in the middle of that struct shifts
// the values after it here. The order of the push_back calls is the order of the kinds.
std::vector<ObjectKind> makeKinds() {
  std::vector<ObjectKind> kinds;
  kinds.push_back({"destination", "destinations", "destination.all", "destinationId", "name",
                   "destination.create", "destination.update", "destination.remove",
                   {"provider", "accessKey", "secretAccessKey", "bucket", "region", "endpoint", "additionalFlags"},
                   {"secretAccessKey"}, {}, false, nullptr, {}, "destination", {}, nullptr});
  kinds.push_back({"registry", "registries", "registry.all", "registryId", "registryName", "registry.create",
                   "registry.update", "registry.remove",
                   {"registryType", "registryUrl", "username", "password", "imagePrefix"}, {"password"}, {}, false,
                   nullptr, {}, "registry", {}, nullptr});
  // Both halves of the key pair are fixed, so of the members listed only the description can go
  // through sshKey.update. The private half is also a secret; the two lists are independent of
  // each other.
  kinds.push_back({"ssh key", "sshKeys", "sshKey.all", "sshKeyId", "name", "sshKey.create", "sshKey.update",
                   "sshKey.remove", {"description", "publicKey", "privateKey"}, {"privateKey"},
                   {"publicKey", "privateKey"}, true, nullptr, {}, "sshKey", {}, nullptr});
  kinds.push_back({"certificate", "certificates", "certificates.all", "certificateId", "name",
                   "certificates.create", "certificates.update", "certificates.remove",
                   {"certificateData", "privateKey", "autoRenew"}, {"privateKey"}, {}, true, nullptr, {}, nullptr, {}, nullptr});
  // Create and update are null because each type brings its own, while one removal procedure
  // serves the types alike. The kind has no common members, so a document object is its name, its
  // type and the type's members.
  kinds.push_back(
      {"git provider", "gitProviders", "gitProvider.getAll", "gitProviderId", "name", nullptr, nullptr,
       "gitProvider.remove", {}, {}, {}, false, "providerType",
       {gitProvider("gitlab", "gitlab.create", "gitlab.update", "gitlab.one",
                    {"gitlabUrl", "gitlabInternalUrl", "applicationId", "secret", "groupName", "redirectUri"},
                    {"secret"}),
        gitProvider("gitea", "gitea.create", "gitea.update", "gitea.one",
                    {"giteaUrl", "giteaInternalUrl", "clientId", "clientSecret", "redirectUri", "giteaUsername",
                     "organizationName"},
                    {"clientSecret"}),
        gitProvider("bitbucket", "bitbucket.create", "bitbucket.update", "bitbucket.one",
                    {"bitbucketUsername", "bitbucketEmail", "appPassword", "apiToken", "bitbucketWorkspaceName"},
                    {"appPassword", "apiToken"}),
        // A GitHub App is made in the browser, on GitHub's pages.
        gitProvider("github", nullptr, nullptr, nullptr, {}, {})},
       nullptr, {}, nullptr});
  // Used twice below: as the members common to the notification types, and as those sent as false
  // on creation when the document lacks them. One list keeps the two in step.
  const std::vector<const char*> events = {"appDeploy",      "appBuildError", "databaseBackup",
                                            "dokployBackup",  "volumeBackup",  "dokployRestart",
                                            "dockerCleanup",  "serverThreshold"};
  // A record {"name": "ops", "notificationType": "slack", "appDeploy": true, "slack": {"channel":
  // "dev"}} becomes the flat object {"name": "ops", "type": "slack", "appDeploy": true, "channel":
  // "dev"}.
  kinds.push_back(
      {"notification", "notifications", "notification.all", "notificationId", "name", nullptr, nullptr,
       "notification.remove", events,
       {}, {}, false, "notificationType",
       {notification("slack", "notification.createSlack", "notification.updateSlack", {"webhookUrl", "channel"},
                     {"webhookUrl"}),
        notification("telegram", "notification.createTelegram", "notification.updateTelegram",
                     {"botToken", "chatId", "messageThreadId"}, {"botToken"}),
        notification("discord", "notification.createDiscord", "notification.updateDiscord",
                     {"webhookUrl", "decoration"}, {"webhookUrl"}),
        notification("email", "notification.createEmail", "notification.updateEmail",
                     {"smtpServer", "smtpPort", "username", "password", "fromAddress", "toAddresses"},
                     {"password"}),
        notification("resend", "notification.createResend", "notification.updateResend",
                     {"apiKey", "fromAddress", "toAddresses"}, {"apiKey"}),
        notification("gotify", "notification.createGotify", "notification.updateGotify",
                     {"serverUrl", "appToken", "priority", "decoration"}, {"appToken"}),
        notification("ntfy", "notification.createNtfy", "notification.updateNtfy",
                     {"serverUrl", "topic", "accessToken", "priority"}, {"accessToken"}),
        notification("mattermost", "notification.createMattermost", "notification.updateMattermost",
                     {"webhookUrl", "channel", "username"}, {"webhookUrl"}),
        // A custom webhook's headers may carry its credentials: a secret,
        // written as its JSON text.
        notification("custom", "notification.createCustom", "notification.updateCustom", {"endpoint", "headers"},
                     {"endpoint", "headers"}),
        notification("lark", "notification.createLark", "notification.updateLark", {"webhookUrl"},
                     {"webhookUrl"}),
        notification("teams", "notification.createTeams", "notification.updateTeams", {"webhookUrl"},
                     {"webhookUrl"}),
        notification("pushover", "notification.createPushover", "notification.updatePushover",
                     {"userKey", "apiToken", "priority", "retry", "expire"}, {"userKey", "apiToken"})},
       nullptr, events, nullptr});
  // The schedules of the panel's own host; those of a service or of another
  // server belong with them. The panel lists the organisation's whatever id
  // it is given.
  kinds.push_back({"schedule", "schedules", "schedule.list", "scheduleId", "name", "schedule.create",
                   "schedule.update", "schedule.delete",
                   {"scheduleType", "description", "cronExpression", "timezone", "shellType", "command", "script",
                    "enabled"},
                   {}, {}, false, nullptr, {}, nullptr, {},
                   json{{"id", "dokploy-server"}, {"scheduleType", "dokploy-server"}}});
  return kinds;
}

bool holds(const std::vector<const char*>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const char* each) { return name == each; });
}

// `value`, a secret member's, as a document holds it; what is not a text
// (a custom webhook's headers) is first written as its JSON text, so that
// it can be hidden or sealed like any other.
Result<json> secretOf(const json& value, Secrets secrets) {
  // documentSecret hands back a value that is not a text unchanged unless secrets are hidden, so
  // without the dump below such headers would be written unsealed. With it {"A": "b"} is sealed as
  // the text {"A":"b"}.
  if (value.is_string())
    return documentSecret(value, secrets);
  return documentSecret(json(value.dump()), secrets);
}

// Add `record`'s members `members` to `out`, secrets by `secretOf`.
Err addMembers(const json& record, const std::vector<const char*>& members, const std::vector<const char*>& secrets,
               Secrets shown, json& out) {
  for (const char* key : members) {
    const json value = member(record, key);
    // A member the panel holds as null is left out, while false, 0 and an empty text are written,
    // since a user can set those.
    if (value.is_null())
      continue;
    if (!holds(secrets, key)) {
      out[key] = value;
      continue;
    }
    auto [secret, err] = secretOf(value, shown);
    if (err)
      return err;
    out[key] = std::move(secret);
  }
  return Err();
}

}  // namespace

// Built once and never changed, so pointers to its entries stay valid while the program runs.
// ObjectStep and the panel reads keep such pointers and readPanelState compares them by address,
// so a copied entry would not match.
const std::vector<ObjectKind>& objectKinds() {
  static const std::vector<ObjectKind> kinds = makeKinds();
  return kinds;
}

// The match is exact and case counts: "slack" is found, "Slack" is not. The pointer leads into
// `kind` itself and lives as long as that does.
const ObjectVariant* variantOf(const ObjectKind& kind, const std::string& type) {
  for (const ObjectVariant& variant : kind.variants)
    if (type == variant.type)
      return &variant;
  return nullptr;
}

// For a pushover notification the kind adds nothing and the type adds "userKey" and "apiToken".
// With an unknown type only the kind's own secrets come back.
std::vector<std::string> secretMembersOf(const ObjectKind& kind, const json& object) {
  std::vector<std::string> secrets(kind.secrets.begin(), kind.secrets.end());
  if (const ObjectVariant* variant = variantOf(kind, str(member(object, "type"))))
    secrets.insert(secrets.end(), variant->secrets.begin(), variant->secrets.end());
  return secrets;
}

// Whether the kind has types decides, not whether it has a procedure: a git provider of type
// gitlab gives "gitlab.create", one of type github gives nullptr, as does a type the table lacks.
const char* createProcOf(const ObjectKind& kind, const json& object) {
  if (kind.variants.empty())
    return kind.create;
  const ObjectVariant* variant = variantOf(kind, str(member(object, "type")));
  return variant ? variant->create : nullptr;
}

// Chosen as in createProcOf. The kind's `fixed` members are not looked at here, so leaving a
// changed one out of the update is up to the caller.
const char* updateProcOf(const ObjectKind& kind, const json& object) {
  if (kind.variants.empty())
    return kind.update;
  const ObjectVariant* variant = variantOf(kind, str(member(object, "type")));
  return variant ? variant->update : nullptr;
}

std::string objectName(const json& object) {
  return str(member(object, "name"));
}

Result<json> objectDocument(const ObjectKind& kind, const json& record, const json& full, Secrets secrets) {
  json out = json::object();
  out["name"] = str(member(record, kind.nameMember));
  if (Err err = addMembers(record, kind.members, kind.secrets, secrets, out))
    return {json(), err};
  if (!kind.typeMember)
    return {out, Err()};
  const std::string type = str(member(record, kind.typeMember));
  out["type"] = type;
  const ObjectVariant* variant = variantOf(kind, type);
  // An unknown type is no error: the object is still written with its name, its type and the
  // kind's members, but with none of the type's own.
  if (!variant)
    return {out, Err()};
  // The full record holds the type's members at its top level, while the listed record nests them
  // under the type's name. Where no full record was read, as for notifications, the nested one is
  // used.
  const json& own = full.is_object() ? full : member(record, type);
  if (Err err = addMembers(own, variant->members, variant->secrets, secrets, out))
    return {json(), err};
  return {out, Err()};
}

}  // namespace vantorel
