#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "panel/project_document.h"
#include "util/err.h"

namespace vantorel {

// The panel's own objects (backup destinations, registries, SSH keys,
// certificates, git providers, notifications, the schedules of its host) as a whole-panel document
// holds them: each kind a list of the document, each object by its name
// with the members a user sets, and nothing the panel makes itself (ids,
// dates, its organisation). A new member or kind is one entry here; export,
// reading a file, diff, plan and apply all go by these tables.

// One type of a kind whose objects come in types (a Slack notification, a
// GitLab provider). The panel keeps the type's own members in a record of
// the object under the type's name ("slack": {...}), whose id member is the
// type followed by "Id".
struct ObjectVariant {
  const char* type;
  // The procedures that make and change an object of this type; nullptr
  // when the panel cannot make one through its API (a GitHub App).
  const char* create;
  const char* update;
  // The read of the type's full record, secrets included ("gitlab.one"),
  // when the panel's list leaves them out; nullptr when it does not.
  const char* one;
  std::vector<const char*> members;
  std::vector<const char*> secrets;  // those of `members` that are secrets
  // Members that creation needs and the document does not hold.
  std::vector<std::pair<const char*, const char*>> createWith;
};

struct ObjectKind {
  const char* kind;        // "destination": how plan lines and notes name it
  const char* list;        // "destinations": the document's member
  const char* all;         // "destination.all": the panel's list
  const char* idMember;    // "destinationId"
  const char* nameMember;  // "name", or "registryName" for registries
  const char* create;      // the procedures of kinds without types
  const char* update;
  const char* remove;
  std::vector<const char*> members;  // what a user sets, besides the name
  std::vector<const char*> secrets;  // those of `members` that are secrets
  // Members the panel's update does not take: a change of one is noted,
  // not made.
  std::vector<const char*> fixed;
  bool organisation = false;  // creation names the panel's organisation
  // Kinds with types: the panel's member that holds the type, and the types.
  const char* typeMember = nullptr;
  std::vector<ObjectVariant> variants;
  // The list of `NameBook` that services' references to it are in
  // (nullptr for kinds without types that no service names; kinds with
  // types use each type's name).
  const char* bookList = nullptr;
  // Members sent as false on creation when the document lacks them: events
  // that a panel of another version has and the document's did not.
  std::vector<const char*> falseUnlessGiven;
  // What the panel's list is asked with (null: nothing).
  nlohmann::json listInput;
};

// Every kind of object, in the order apply makes them.
const std::vector<ObjectKind>& objectKinds();

// The type of `kind` named `type`, or nullptr (kinds without types, an
// unknown type).
const ObjectVariant* variantOf(const ObjectKind& kind, const std::string& type);

// The members of `object` (a document's object of `kind`) that hold
// secrets: the kind's, then those of its type.
std::vector<std::string> secretMembersOf(const ObjectKind& kind, const nlohmann::json& object);

// The procedure that makes or changes `object` (of `kind`): the kind's, or
// its type's; nullptr when the panel cannot.
const char* createProcOf(const ObjectKind& kind, const nlohmann::json& object);
const char* updateProcOf(const ObjectKind& kind, const nlohmann::json& object);

// What a document holds of `record`, an object of `kind` as the panel lists
// it, with `full` the type's full record when the type has one (else null):
// "name", "type" for kinds with types, and each member the panel holds,
// secrets as `secrets` says. Fails only when sealing a secret does.
Result<nlohmann::json> objectDocument(const ObjectKind& kind, const nlohmann::json& record,
                                      const nlohmann::json& full, Secrets secrets);

// The name of `object`, a document's object.
std::string objectName(const nlohmann::json& object);

}  // namespace vantorel
