#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/panel_objects.h"
#include "panel/project_document.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// A whole panel as a panel holds it: its own objects, its projects with
// their services' records, and the names references go by.

// An object of the panel as its list answers it, with the full record of
// its type where the type has one (`ObjectVariant::one`), else null.
struct HeldObject {
  nlohmann::json record;
  nlohmann::json full;
};

struct PanelState {
  std::string version;
  NameBook names;
  // The objects of each kind the panel lists, by the kind's list
  // ("destinations"), in the panel's order; a kind it lacks is absent.
  std::map<std::string, std::vector<HeldObject>> objects;
  // The kinds the panel would not list, each as "notifications
  // (notification.all: cause)", and left out.
  std::vector<std::string> lacking;
  // What else was left out: services removed while the panel was read.
  std::vector<std::string> notes;
  // The project.all answer, and with `withProjects` each project's
  // project.one answer and its services with their full records.
  std::vector<nlohmann::json> projectList;
  std::vector<nlohmann::json> projects;
  std::vector<std::vector<HeldService>> services;
};

// `panel` read side by side within its request limit: its version, its
// project list, its name lists and its objects, then what needs those (the
// networks of each server, each git provider's own record and, with
// `withProjects`, each project and its services' records). Fails with the
// panel's error of any read but an object list's, worded "PROC: cause".
Result<PanelState> readPanelState(const Panel& panel, bool withProjects);

// The whole-panel document of `panel`: its objects by kind and every
// project as `projectDocument` writes it, in name order, secrets as
// `secrets` says. Notes of what was left out go to `notes`. Fails as
// `readPanelState` does, and when sealing a secret does.
Result<nlohmann::json> panelDocument(const Panel& panel, Secrets secrets, std::vector<std::string>* notes);

// The objects part of a whole-panel document of `state`: the list of each
// kind the panel has (empty or not; a kind it lacks is left out), objects in
// name order.
Result<nlohmann::json> objectsDocument(const PanelState& state, Secrets secrets);

}  // namespace vantorel
