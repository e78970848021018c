#include "panel/project_file.h"

#include "panel/panel_objects.h"
#include "panel/project_document.h"
#include "panel/sealing.h"
#include "util/decoding.h"
#include "util/env.h"
#include "util/files.h"
#include "util/readers.h"
#include "util/text.h"
#include "util/yaml_reader.h"

namespace vantorel {

using nlohmann::json;

namespace {

// Opens the sealed secrets of a document's records and notes where they
// were in `sealed` (when given).
class Opener {
 public:
  // `prefix` goes before every place: "shop:" for the projects of a
  // whole-panel document.
  Opener(SealedPlaces* sealed, std::string prefix) : sealed_(sealed), prefix_(std::move(prefix)) {}

  // `record` at `place` with its sealed secrets opened; a record with a
  // name (an environment, a service) is the place of what it holds.
  Result<json> record(const json& record, const std::string& place) {
    json out = json::object();
    for (const auto& [key, value] : record.items()) {
      auto [opened, err] = member(key, value, place);
      if (err)
        return {json(), err};
      out[key] = std::move(opened);
    }
    return {out, Err()};
  }

  // `object`, an object of `kind` of a whole-panel document, with its
  // sealed secrets opened; its place is "KIND NAME".
  Result<json> object(const ObjectKind& kind, const json& item) {
    json out = item;
    const std::string place = std::string(kind.kind) + " " + objectName(item);
    for (const std::string& key : secretMembersOf(kind, item)) {
      auto value = item.find(key);
      if (value == item.end() || !value->is_string())
        continue;
      auto [plain, err] = text(value->get<std::string>(), place + " " + key);
      if (err)
        return {json(), err};
      out[key] = plain;
    }
    return {out, Err()};
  }

 private:
  // `value`, member `key` of a record at `place`, with its sealed secrets
  // opened, and those of the records it holds.
  Result<json> member(const std::string& key, const json& value, const std::string& place) {
    const std::string here = place + " " + key;
    switch (memberKindOf(key)) {
      case MemberKind::EnvText:
        if (value.is_array())
          return envLines(value, here);
        break;
      case MemberKind::Address:
        if (value.is_string()) {
          auto [url, err] = address(value.get<std::string>(), here);
          return {json(url), err};
        }
        break;
      case MemberKind::Secret:
        if (value.is_string()) {
          auto [plain, err] = text(value.get<std::string>(), here);
          return {json(plain), err};
        }
        break;
      case MemberKind::Reference:
      case MemberKind::ChildList:
      case MemberKind::Plain:
        break;
    }
    if (value.is_object())
      return record(value, here);
    if (!value.is_array())
      return {value, Err()};
    json out = json::array();
    for (const json& item : value) {
      const std::string name = item.is_object() && item.contains("name") ? str(item["name"]) : "";
      const std::string itemPlace = name.empty() ? here : (key == "services" ? place + "/" : "") + name;
      auto [opened, err] = item.is_object() ? record(item, itemPlace) : Result<json>{item, Err()};
      if (err)
        return {json(), err};
      out.push_back(std::move(opened));
    }
    return {out, Err()};
  }

  // The plain text of `stored`, opened when it is sealed.
  Result<std::string> text(const std::string& stored, const std::string& place) {
    if (!isSealed(stored))
      return {stored, Err()};
    if (envText("VANTOREL_PASSPHRASE").empty())
      return {"", Err(prefix_ + place + " is sealed: set VANTOREL_PASSPHRASE to open it")};
    auto [plain, err] = unseal(stored);
    if (err)
      return {"", err.wrap(prefix_ + place + ": ")};
    if (sealed_)
      sealed_->insert(prefix_ + place);
    return {plain, Err()};
  }

  // The lines of an environment text with each sealed value opened; a value
  // of several lines becomes several lines again, as export writes it in the
  // clear.
  Result<json> envLines(const json& lines, const std::string& place) {
    json out = json::array();
    for (const json& item : lines) {
      const std::string line = item.is_string() ? item.get<std::string>() : "";
      const size_t eq = line.find('=');
      if (eq == std::string::npos || !isSealed(line.substr(eq + 1))) {
        out.push_back(item);
        continue;
      }
      const std::string key = line.substr(0, eq);
      auto [plain, err] = text(line.substr(eq + 1), place + " " + key);
      if (err)
        return {json(), err};
      for (const std::string& opened : splitLines(key + "=" + plain))
        out.push_back(opened);
    }
    return {out, Err()};
  }

  // The repository address `url` with a sealed password of its user
  // information opened.
  Result<std::string> address(const std::string& url, const std::string& place) {
    const size_t start = url.find(std::string(":") + kSealedPrefix);
    const size_t at = url.find('@', start == std::string::npos ? 0 : start);
    if (start == std::string::npos || at == std::string::npos)
      return {url, Err()};
    auto [plain, err] = text(url.substr(start + 1, at - start - 1), place);
    if (err)
      return {"", err};
    return {url.substr(0, start + 1) + plain + url.substr(at), Err()};
  }

  SealedPlaces* sealed_;
  const std::string prefix_;
};

// `text` decoded, as JSON or YAML by its first character.
Result<json> decodeDocument(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '{')
    return readYAML(text);
  json value;
  if (Err err = decodeAnswer(text, &value)) {
    // The reader quotes what it read last, which may be part of a secret.
    const std::string cause = err.text();
    return {json(), Err(cause.substr(0, cause.find("; last read:")))};
  }
  return {value, Err()};
}

// Why `document` is not one this program reads, or "".
std::string formatProblem(const json& document) {
  if (!document.is_object() || !document.contains("format"))
    return "not a project document (no format)";
  if (document["format"] != kDocumentFormat)
    return "unknown format " + document["format"].dump() + " (this vantorel reads format " +
           std::to_string(kDocumentFormat) + ")";
  if (isPanelDocument(document)) {
    if (!document["projects"].is_array())
      return "not a panel document (projects is no list)";
    for (const json& project : document["projects"])
      if (objectName(project).empty())
        return "a project without a name";
    for (const ObjectKind& kind : objectKinds()) {
      if (!document.contains(kind.list) || document[kind.list].is_null())  // "sshKeys:" and nothing
        continue;
      if (!document[kind.list].is_array())
        return std::string(kind.list) + " is no list";
      for (const json& object : document[kind.list])
        if (objectName(object).empty())
          return std::string("a ") + kind.kind + " without a name";
    }
    return "";
  }
  if (!document.contains("project") || !document["project"].is_object())
    return "not a project document (no project)";
  return "";
}

// `document`, a whole-panel document, with the sealed secrets of its
// objects and projects opened; a project's places start with "PROJECT:".
Result<json> openPanelDocument(json document, SealedPlaces* sealed) {
  for (const ObjectKind& kind : objectKinds()) {
    if (!document.contains(kind.list) || document[kind.list].is_null())
      continue;
    for (json& object : document[kind.list]) {
      auto [opened, err] = Opener(sealed, "").object(kind, object);
      if (err)
        return {json(), err};
      object = std::move(opened);
    }
  }
  for (json& project : document["projects"]) {
    auto [opened, err] = Opener(sealed, objectName(project) + ":").record(project, "project");
    if (err)
      return {json(), err};
    project = std::move(opened);
  }
  return {document, Err()};
}

}  // namespace

bool isPanelDocument(const json& document) {
  return document.is_object() && document.contains("projects");
}

Result<json> readDocument(const std::string& text, const std::string& name, SealedPlaces* sealed) {
  auto [document, err] = decodeDocument(text);
  if (err)
    return {json(), err.wrap(name + ": ")};
  if (const std::string problem = formatProblem(document); !problem.empty())
    return {json(), Err(name + ": " + problem)};
  if (isPanelDocument(document)) {
    auto [opened, openErr] = openPanelDocument(std::move(document), sealed);
    if (openErr)
      return {json(), openErr.wrap(name + ": ")};
    return {opened, Err()};
  }
  auto [project, openErr] = Opener(sealed, "").record(document["project"], "project");
  if (openErr)
    return {json(), openErr.wrap(name + ": ")};
  document["project"] = std::move(project);
  return {document, Err()};
}

bool namesDocumentFile(const std::string& word) {
  return !checkReadable(word) || word.find('/') != std::string::npos || word.ends_with(".yaml") ||
         word.ends_with(".yml") || word.ends_with(".json");
}

Result<json> readDocumentFile(const std::string& path, SealedPlaces* sealed) {
  auto [text, err] = readLocalFile(path);
  if (err)
    return {json(), err};
  return readDocument(text, path, sealed);
}

}  // namespace vantorel
