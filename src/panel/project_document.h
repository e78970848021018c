#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// A project of a panel as one document: what a user set on it, its
// environments and their services, with every reference by name. The model
// is a JSON value whose objects keep their members in name order and whose
// environments, services and lists of records come in a fixed order, so two
// documents of one project are equal exactly when the project is; its text
// forms (YAML, JSON) are made elsewhere.
//
// A volume mount named after the service's own app name is written relative
// to the service: the panel makes a database's data volume
// "<appName>-data", and the app name carries a random suffix the panel
// picks, so the document holds `volumeName: "{appName}-data"` and each copy
// of the service gets a volume of its own, named after its own app name
// (`kOwnVolume`). Braces cannot stand in a volume's name, so the form never
// names a volume of its own.

// What a member of a service, an environment, a project or a record of a
// service's lists holds, by its name: what cleaning for export, opening a
// file, diff and apply each do with it.
enum class MemberKind {
  Plain,
  EnvText,    // KEY=VALUE lines (the panel keeps each encrypted)
  Secret,     // a password, token, private or API key
  Address,    // a repository's address, whose user information may hold a password
  Reference,  // what a record points at: by id on the panel, by name in a document
  ChildList,  // a list of the service's own records (`ChildList`)
};

// The kind of member `key`, a panel's member name or a document's.
MemberKind memberKindOf(const std::string& key);

// The same, one kind at a time:
// an environment text (KEY=VALUE lines; the panel keeps each encrypted),
bool envTextMember(const std::string& key);
// a secret by its name (passwords, tokens, private and API keys),
bool secretMember(const std::string& key);
// a repository's address, whose user information may carry a password,
bool repositoryAddressMember(const std::string& key);
// the list of a service's own records (domains, mounts, ports, redirects,
// basic-auth users, backups: see `ChildList`).
bool childListMember(const std::string& key);

// A list of a service's own records: its member, what tells one record
// from the others of the list (the values of `identity` joined by
// `joiner`), and the panel's procedures for a record: "PREFIX.create",
// "PREFIX.update" and "PREFIX.REMOVE" with its id member.
struct ChildList {
  const char* member;
  std::vector<const char*> identity;
  const char* joiner;
  const char* prefix;
  const char* idMember;
  const char* remove;
};

// Every child list, in the order apply makes them match.
const std::vector<ChildList>& childLists();

// A member of a panel's record that points at other things by id, and the
// member of a document that names them instead: "serverId" and "server",
// "networkIds" and "networks" (`many`). `list` is the list of the
// `NameBook` the names are in.
struct Reference {
  const char* idMember;
  const char* nameMember;
  const char* list;
  bool many = false;
};

// Every reference member of the panel's records.
const std::vector<Reference>& references();

// The reference whose id member (or name member) is `key`, or nullptr.
const Reference* referenceByIdMember(const std::string& key);
const Reference* referenceByNameMember(const std::string& key);

// Where something of a project document is: an environment ("" for the
// project's own members), a service of it ("" for the environment's own
// members) and the service's kind.
struct Place {
  std::string env, service, kind;

  // "ENV/NAME" for a service, "ENV" for an environment, "" for the project.
  std::string text() const { return service.empty() ? env : env + "/" + service; }
  bool operator==(const Place&) const = default;
};

// The version of the document's layout, written as its "format" member.
inline constexpr int kDocumentFormat = 1;

// What stands in a document for a secret that was left out.
inline constexpr const char* kSecretPlaceholder = "!secret";

// Whether `value` is a hidden secret: the placeholder, not a value.
inline bool isHiddenSecret(const nlohmann::json& value) {
  return value.is_string() && value.get<std::string>() == kSecretPlaceholder;
}

// What stands for the service's own app name at the start of a volume mount's
// "volumeName" in a document.
inline constexpr const char* kOwnVolume = "{appName}";

// The name a document holds for volume `name` of the service whose app name
// is `appName`: relative ("{appName}-data") when it starts with that app
// name, else as it is. An empty app name leaves every name as it is.
std::string documentVolumeName(const std::string& name, const std::string& appName);

// The volume that document volume name `name` stands for on the service
// whose app name is `appName`: the relative form resolved, any other name
// as it is.
std::string panelVolumeName(const std::string& name, const std::string& appName);

// Whether document volume name `name` is relative: the service's own.
bool ownVolume(const std::string& name);

// Whether a document holds the secrets (values of environment texts and
// build arguments, passwords, tokens) or the placeholder in their place:
// shown secrets are sealed when VANTOREL_PASSPHRASE is set, clear ones
// never (a document that stays in memory).
enum class Secrets { Hidden, Shown, Clear };

// What to put into a document: the project by name, one environment or
// all ("" for all), and the secrets.
struct DocumentScope {
  std::string project;
  std::string env;
  Secrets secrets = Secrets::Hidden;
};

// What a document holds for the secret `value`: an empty text as it is,
// anything else the placeholder (hidden) or, shown, sealed when
// VANTOREL_PASSPHRASE is set (clear: as it is). Fails when sealing does.
Result<nlohmann::json> documentSecret(const nlohmann::json& value, Secrets secrets);

// The names of the things services point at (servers, destinations,
// registries, SSH keys, git providers, networks), by their ids, and back.
struct NameBook {
  std::map<std::string, std::string> byId;  // id -> name
  // The id of each name by the list it is in: "server", "destination",
  // "registry", "sshKey", "github", "gitlab", "gitea", "bitbucket",
  // "network".
  std::map<std::string, std::map<std::string, std::string>> idByName;

  // Note `id` named `name` in `list`; an empty id is no entry.
  void add(const std::string& list, const std::string& id, const std::string& name);
};

// The environments of `project`, a project.one answer, that `env` selects
// ("" for all); a project without environments (older panels) has one,
// named "production".
std::vector<nlohmann::json> selectedEnvironments(const nlohmann::json& project, const std::string& env);

// One service of a project.one answer: its environment's name, its kind and
// its id.
struct DocumentService {
  std::string env, kind, id;
};

// A service of a project with its full record, as KIND.one answers it.
struct HeldService {
  DocumentService service;
  nlohmann::json record;
};

// The document of `project`, the project.one answer, with `services` its
// services and their full records (those of environments `scope` leaves out
// are passed over), `version` the panel's version and `names` the book of
// references. Fails only when sealing a secret does.
Result<nlohmann::json> documentOf(const nlohmann::json& project, const std::vector<HeldService>& services,
                                  const std::string& version, const NameBook& names, const DocumentScope& scope);

// What a document holds of `record`, a service or a record of one of its
// lists as the panel answers it: what a user set, references by name,
// secrets as `secrets` says.
Result<nlohmann::json> documentRecord(const nlohmann::json& record, const NameBook& names, Secrets secrets);

// The services of `project` (a project.one answer) that `env` selects ("" for
// all), environment by environment, kind by kind, in the panel's order.
std::vector<DocumentService> documentServices(const nlohmann::json& project, const std::string& env);

// The lines of environment text `text` as a document holds them: each
// variable's line "K=V" (with the lines that continue its value, by
// `envEntries`), comment and blank lines as they are. Hidden secrets make a
// variable "K=!secret" without its continuation; shown ones seal the value
// (continuation included) when VANTOREL_PASSPHRASE is set. Fails when
// sealing does.
Result<std::vector<std::string>> documentEnvLines(const std::string& text, Secrets secrets);

}  // namespace vantorel
