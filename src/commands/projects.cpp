// projects and status: what each panel runs, by project and by service.
#include "commands/commands.h"
#include "panel/catalogue.h"
#include "util/readers.h"

namespace vantorel {

using nlohmann::json;

// Services are fetched once and scanned again for each project. A project with three services, one
// of them active, shows as active, 3, 1; one with none still gets a row, inactive with 0 and 0.
Err cmdProjects(const Panel& panel, Report& out) {
  auto [all, err] = services(panel);
  if (err)
    return err;
  auto [projectList, ignored] = projects(panel);
  Table rows = {{"PROJECT", "STATE", "SERVICES", "ACTIVE"}};
  for (const json& project : projectList) {
    std::string id = str(member(project, "projectId"));
    int count = 0, active = 0;
    for (const svc& s : all) {
      // Matching goes by ID, so projects that share a name are counted apart.
      if (s.ProjectID != id)
        continue;
      ++count;
      active += isActive(s.Status) ? 1 : 0;
    }
    rows.push_back({str(member(project, "name")), active >= 1 ? "active" : "inactive", std::to_string(count),
                    std::to_string(active)});
  }
  out.table(rows);
  return Err();
}

Err cmdStatus(const Panel& panel, const Options& f, Report& out) {
  auto [all, err] = services(panel);
  if (err)
    return err;
  std::string only = f.text("project");
  Table rows = {{"PROJECT", "ENV", "KIND", "SERVICE", "STATUS", "STATE", "ID"}};
  for (const svc& s : all) {
    // The name must match exactly, case included; a project that matches nothing leaves just the
    // heading row, without an error.
    if (!only.empty() && only != s.Project)
      continue;
    rows.push_back({s.Project, s.Env, s.Kind, s.Name, s.Status, state(s.Status), s.ID});
  }
  out.table(rows);
  return Err();
}

}  // namespace vantorel
