#include "panel/project_document.h"

#include <algorithm>
#include <set>

#include "http/url.h"
#include "panel/catalogue.h"
#include "panel/env_text.h"
#include "panel/sealing.h"
#include "util/readers.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// The list keys of an environment (or of a project without environments)
// and their kinds: the catalogue's seven, then libsql where the panel has it.
const std::vector<KindRow>& documentKinds() {
  static const std::vector<KindRow> rows = [] {
    std::vector<KindRow> all = kindTable();
    all.push_back({"libsql", "libsql"});
    return all;
  }();
  return rows;
}

// Members the panel makes itself or that are other records reached from this
// one; never written.
const std::set<std::string>& panelMade() {
  static const std::set<std::string> keys = {
      "createdAt", "updatedAt", "applicationStatus", "composeStatus", "refreshToken", "deployments",
      "previewDeployments", "environment", "project", "server", "buildServer", "registry", "buildRegistry",
      "rollbackRegistry", "github", "gitlab", "gitea", "bitbucket", "destination", "customGitSSHKey",
      "userId", "organizationId", "isOwner", "hasGitProviderAccess", "unauthorizedProvider",
      "uniqueConfigKey",  // the serial in the proxy's router names of a domain or redirect
      "appName",          // the service's name on its server: the panel adds a random suffix to it
  };
  return keys;
}

}  // namespace

const std::vector<Reference>& references() {
  static const std::vector<Reference> refs = {
      {"serverId", "server", "server"},
      {"buildServerId", "buildServer", "server"},
      {"registryId", "registry", "registry"},
      {"buildRegistryId", "buildRegistry", "registry"},
      {"rollbackRegistryId", "rollbackRegistry", "registry"},
      {"customGitSSHKeyId", "customGitSSHKey", "sshKey"},
      {"githubId", "github", "github"},
      {"gitlabId", "gitlab", "gitlab"},
      {"giteaId", "gitea", "gitea"},
      {"bitbucketId", "bitbucket", "bitbucket"},
      {"destinationId", "destination", "destination"},
      {"networkIds", "networks", "network", true},
  };
  return refs;
}

const Reference* referenceByIdMember(const std::string& key) {
  for (const Reference& ref : references())
    if (key == ref.idMember)
      return &ref;
  return nullptr;
}

const Reference* referenceByNameMember(const std::string& key) {
  for (const Reference& ref : references())
    if (key == ref.nameMember)
      return &ref;
  return nullptr;
}

void NameBook::add(const std::string& list, const std::string& id, const std::string& name) {
  if (id.empty())
    return;
  byId[id] = name;
  idByName[list][name] = id;
}

Result<json> documentSecret(const json& value, Secrets secrets) {
  if (value.is_string() && value.get<std::string>().empty())
    return {value, Err()};
  if (secrets == Secrets::Hidden)
    return {json(kSecretPlaceholder), Err()};
  if (!value.is_string() || secrets == Secrets::Clear)
    return {value, Err()};
  auto [stored, err] = seal(value.get<std::string>());
  return {json(stored), err};
}

namespace {

// The name of the thing `id` points at in `names`, or "id:ID" when the panel
// would not list it.
std::string nameOf(const std::string& id, const NameBook& names) {
  auto name = names.byId.find(id);
  return name != names.byId.end() ? name->second : "id:" + id;
}

// Ids a user gives rather than the panel makes.
bool userGivenId(const std::string& key) {
  return key == "gitlabProjectId";
}

// The address `url` with the password of its user information ("https://user:pw@host")
// as a secret by `secretValue`.
Result<json> addressValue(const std::string& url, Secrets secrets) {
  const PasswordSpan span = passwordSpan(url);
  if (span.start == std::string::npos)
    return {json(url), Err()};
  auto [password, err] = documentSecret(json(url.substr(span.start, span.size)), secrets);
  if (err)
    return {json(), err};
  return {json(withPassword(url, password.get<std::string>())), Err()};
}

// The mounts `mounts` of the service whose app name is `appName`, with its
// own volumes named relative to it (`documentVolumeName`).
json withOwnVolumes(json mounts, const std::string& appName) {
  if (!mounts.is_array())
    return mounts;
  for (json& mount : mounts)
    if (mount.is_object() && member(mount, "volumeName").is_string())
      mount["volumeName"] = documentVolumeName(str(mount["volumeName"]), appName);
  return mounts;
}

// `value` as a document holds it; objects go through `cleanRecord`.
Result<json> cleanValue(const json& value, const NameBook& names, Secrets secrets);

// The records of a child list of a service (`childListMember`), each by
// `cleanRecord`, ordered by content.
Result<json> cleanChildren(const json& value, const NameBook& names, Secrets secrets);

// What reference `ref`'s id member, holding `value`, is in a document: the
// name it points at (null for none), or a sorted list for members of many.
json namedReference(const Reference& ref, const json& value, const NameBook& names) {
  if (!ref.many)
    return str(value).empty() ? json() : json(nameOf(str(value), names));
  std::vector<std::string> named;
  for (const json& id : value.is_array() ? value : json::array())
    named.push_back(nameOf(str(id), names));
  std::sort(named.begin(), named.end());
  return named;
}

// Member `key` of a panel's `record`, holding `value`, as a document
// holds it (null: left out), by the member's kind.
Result<json> cleanMember(const json& record, const std::string& key, const json& value, const NameBook& names,
                         Secrets secrets) {
  switch (memberKindOf(key)) {
    case MemberKind::Reference:
      return {namedReference(*referenceByIdMember(key), value, names), Err()};
    case MemberKind::EnvText: {
      if (!value.is_string())
        break;
      auto [lines, err] = documentEnvLines(value.get<std::string>(), secrets);
      // An empty text says no more than none.
      return {lines.empty() ? json() : json(lines), err};
    }
    case MemberKind::Address:
      if (!value.is_string())
        break;
      return addressValue(value.get<std::string>(), secrets);
    case MemberKind::Secret:
      return documentSecret(value, secrets);
    case MemberKind::ChildList:
      return cleanChildren(key == "mounts" ? withOwnVolumes(value, str(member(record, "appName"))) : value, names,
                           secrets);
    case MemberKind::Plain:
      break;
  }
  return cleanValue(value, names, secrets);
}

// The members of `record` a user set, by `cleanMember`, with references by
// name, panel-made members and ids left out, the lists of records in a
// stable order, and secrets as `secrets` says.
Result<json> cleanRecord(const json& record, const NameBook& names, Secrets secrets) {
  json out = json::object();
  for (const auto& [key, value] : record.items()) {
    if (value.is_null() || panelMade().count(key))
      continue;
    const Reference* ref = referenceByIdMember(key);
    if (!ref && (key.ends_with("Id") || key.ends_with("Ids")) && !userGivenId(key))
      continue;
    auto [clean, err] = cleanMember(record, key, value, names, secrets);
    if (err)
      return {json(), err};
    if (!clean.is_null())
      out[ref ? ref->nameMember : key] = std::move(clean);
  }
  return {out, Err()};
}

Result<json> cleanChildren(const json& value, const NameBook& names, Secrets secrets) {
  std::vector<json> children;
  for (const json& child : list(value)) {
    auto [clean, err] = cleanRecord(child, names, secrets);
    if (err)
      return {json(), err};
    children.push_back(std::move(clean));
  }
  std::sort(children.begin(), children.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
  return {json(children), Err()};
}

Result<json> cleanValue(const json& value, const NameBook& names, Secrets secrets) {
  if (value.is_object())
    return cleanRecord(value, names, secrets);
  if (!value.is_array())
    return {value, Err()};
  json out = json::array();
  for (const json& item : value) {
    auto [clean, err] = cleanValue(item, names, secrets);
    if (err)
      return {json(), err};
    out.push_back(std::move(clean));
  }
  return {out, Err()};
}

// The environments of `project`: its own list, or the project itself as
// "production" when it has none.
std::vector<json> environmentsOf(const json& project) {
  std::vector<json> envs = list(member(project, "environments"));
  if (!envs.empty() || member(project, "environments").is_array())
    return envs;
  json bare = project;
  bare["name"] = "production";
  bare.erase("description");
  bare.erase("env");
  return {bare};
}

// What the document keeps of a project or environment beside what it holds:
// its name, description and variables.
Result<json> ownFields(const json& holder, const NameBook& names, Secrets secrets) {
  json own = json::object();
  for (const char* key : {"name", "description", "env"})
    if (holder.contains(key))
      own[key] = holder[key];
  return cleanRecord(own, names, secrets);
}

// The names of the tags of `project` (panels from v0.30 on answer each as a
// projectTags link holding its tag), in name order.
std::vector<std::string> tagNames(const json& project) {
  std::vector<std::string> names;
  for (const json& link : list(member(project, "projectTags")))
    names.push_back(str(member(member(link, "tag"), "name")));
  std::sort(names.begin(), names.end());
  return names;
}

// Whether `a` sorts before `b` in a document: by kind in catalogue order,
// then by name, then by content.
bool serviceBefore(const json& a, const json& b) {
  auto rank = [](const json& s) {
    const std::vector<KindRow>& kinds = documentKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
      if (str(member(s, "kind")) == kinds[i].kind)
        return i;
    return kinds.size();
  };
  if (rank(a) != rank(b))
    return rank(a) < rank(b);
  if (str(member(a, "name")) != str(member(b, "name")))
    return str(member(a, "name")) < str(member(b, "name"));
  return a.dump() < b.dump();  // two services of one name: by what they hold
}

}  // namespace

std::vector<json> selectedEnvironments(const json& project, const std::string& env) {
  std::vector<json> selected;
  for (json& environment : environmentsOf(project))
    if (env.empty() || str(member(environment, "name")) == env)
      selected.push_back(std::move(environment));
  return selected;
}

MemberKind memberKindOf(const std::string& key) {
  static const std::set<std::string> envTexts = {"env",        "buildArgs",        "buildSecrets",
                                                 "previewEnv", "previewBuildArgs", "previewBuildSecrets"};
  if (envTexts.count(key))
    return MemberKind::EnvText;
  if (key == "customGitUrl")
    return MemberKind::Address;
  if (referenceByIdMember(key) || referenceByNameMember(key))
    return MemberKind::Reference;
  for (const ChildList& list : childLists())
    if (key == list.member)
      return MemberKind::ChildList;
  const std::string name = lower(key);
  for (const char* word : {"password", "token", "secret", "privatekey", "apikey"})
    if (name.find(word) != std::string::npos)
      return MemberKind::Secret;
  return MemberKind::Plain;
}

bool envTextMember(const std::string& key) {
  return memberKindOf(key) == MemberKind::EnvText;
}

bool secretMember(const std::string& key) {
  return memberKindOf(key) == MemberKind::Secret;
}

bool repositoryAddressMember(const std::string& key) {
  return memberKindOf(key) == MemberKind::Address;
}

const std::vector<ChildList>& childLists() {
  static const std::vector<ChildList> lists = {
      {"domains", {"host", "path"}, "", "domain", "domainId", "delete"},
      {"mounts", {"mountPath"}, "", "mounts", "mountId", "remove"},
      {"ports", {"publishedPort", "protocol"}, "/", "port", "portId", "delete"},
      {"redirects", {"regex"}, "", "redirects", "redirectId", "delete"},
      {"security", {"username"}, "", "security", "securityId", "delete"},
      {"backups", {"destination", "prefix"}, "/", "backup", "backupId", "remove"},
  };
  return lists;
}

std::string documentVolumeName(const std::string& name, const std::string& appName) {
  if (appName.empty() || !name.starts_with(appName))
    return name;
  return kOwnVolume + name.substr(appName.size());
}

std::string panelVolumeName(const std::string& name, const std::string& appName) {
  if (!ownVolume(name))
    return name;
  return appName + name.substr(std::string(kOwnVolume).size());
}

bool ownVolume(const std::string& name) {
  return name.starts_with(kOwnVolume);
}

bool childListMember(const std::string& key) {
  return memberKindOf(key) == MemberKind::ChildList;
}

Result<std::vector<std::string>> documentEnvLines(const std::string& text, Secrets secrets) {
  std::vector<std::string> lines;
  for (const EnvEntry& entry : envEntries(text)) {
    if (entry.key.empty()) {
      lines.push_back(entry.lines[0]);
      continue;
    }
    if (secrets == Secrets::Hidden) {
      lines.push_back(entry.key + "=" + kSecretPlaceholder);
      continue;
    }
    auto [stored, err] = secrets == Secrets::Clear ? Result<std::string>{entry.value, Err()} : seal(entry.value);
    if (err)
      return {{}, err};
    // In the clear the value's lines stay lines; a sealed value is one.
    for (const std::string& line : splitLines(entry.key + "=" + stored))
      lines.push_back(line);
  }
  while (!lines.empty() && trim(lines.back()).empty())
    lines.pop_back();
  return {lines, Err()};
}

std::vector<DocumentService> documentServices(const json& project, const std::string& env) {
  std::vector<DocumentService> out;
  for (const json& environment : selectedEnvironments(project, env)) {
    const std::string name = str(member(environment, "name"));
    for (const KindRow& row : documentKinds())
      for (const json& object : list(member(environment, row.listKey)))
        out.push_back({name, row.kind, str(member(object, std::string(row.kind) + "Id"))});
  }
  return out;
}

Result<json> documentOf(const json& project, const std::vector<HeldService>& services, const std::string& version,
                        const NameBook& names, const DocumentScope& scope) {
  std::map<std::string, json> envs;  // by name
  for (const json& environment : selectedEnvironments(project, scope.env)) {
    const std::string name = str(member(environment, "name"));
    auto [fields, err] = ownFields(environment, names, scope.secrets);
    if (err)
      return {json(), err};
    fields["services"] = json::array();
    envs[name] = fields;
  }
  for (const HeldService& held : services) {
    auto env = envs.find(held.service.env);
    if (env == envs.end())  // an environment the scope leaves out
      continue;
    auto [service, err] = cleanRecord(held.record, names, scope.secrets);
    if (err)
      return {json(), err};
    service["kind"] = held.service.kind;
    env->second["services"].push_back(std::move(service));
  }
  json environments = json::array();
  for (auto& [name, environment] : envs) {
    std::vector<json> sorted = environment["services"];
    std::sort(sorted.begin(), sorted.end(), serviceBefore);
    environment["services"] = sorted;
    environments.push_back(environment);
  }

  auto [projectOut, err] = ownFields(project, names, scope.secrets);
  if (err)
    return {json(), err};
  projectOut["environments"] = environments;
  if (project.contains("projectTags"))
    projectOut["tags"] = tagNames(project);
  return {json{{"format", kDocumentFormat}, {"panel", {{"version", version}}}, {"project", projectOut}}, Err()};
}

Result<json> documentRecord(const json& record, const NameBook& names, Secrets secrets) {
  return cleanRecord(record, names, secrets);
}

}  // namespace vantorel
