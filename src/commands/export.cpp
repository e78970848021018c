// export NAME PROJ [--env E] [--out FILE] [--with-secrets]: a project as one
// YAML (or JSON) document.
#include "commands/commands.h"
#include "panel/project_state.h"
#include "util/files.h"
#include "util/json_writer.h"
#include "util/yaml_writer.h"

namespace vantorel {

DocumentScope documentScope(const std::string& project, const Options& f, Secrets shown) {
  DocumentScope scope;
  scope.project = project;
  scope.env = f.text("env");
  scope.secrets = f.has("with-secrets") ? shown : Secrets::Hidden;
  return scope;
}

Err cmdExport(const Panel& panel, const std::string& project, const Options& f, Report& out) {
  auto [document, err] = projectDocument(panel, documentScope(project, f, Secrets::Shown));
  if (err)
    return err;
  const std::string text = out.json() ? writeJSON(document, Layout::Indented) + "\n" : writeYAML(document);
  const std::string file = f.text("out");
  if (file.empty()) {
    out.print(text);
    return Err();
  }
  // The document may hold secrets: the file is the owner's alone, whatever
  // mode a file of that name had.
  return replaceFile(file, text, 0600, FileMode::Set);
}

void runExport(const OnceRun& run) {
  const Panel panel = run.pickOne(run.line.arg(2), "export reads one panel: name it");
  if (Err err = cmdExport(panel, run.line.arg(3), run.line.options, run.report))
    die(panel.Name + ": " + err.text());
}

}  // namespace vantorel
