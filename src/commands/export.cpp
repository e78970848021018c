// export NAME [PROJ] [--env E] [--out FILE] [--with-secrets]: a project, or
// without PROJ the whole panel, as one YAML (or JSON) document.
#include <cstdio>

#include "commands/commands.h"
#include "panel/panel_state.h"
#include "panel/project_state.h"
#include "util/files.h"
#include "util/json_writer.h"
#include "util/text.h"
#include "util/yaml_writer.h"

namespace vantorel {

DocumentScope documentScope(const std::string& project, const Options& f, Secrets shown) {
  DocumentScope scope;
  scope.project = project;
  scope.env = f.text("env");
  scope.secrets = f.has("with-secrets") ? shown : Secrets::Hidden;
  return scope;
}

namespace {

// The whole-panel document of `panel`; what it leaves out is noted on
// standard error, so that standard output stays the document.
Result<nlohmann::json> wholePanel(const Panel& panel, const Options& f) {
  std::vector<std::string> notes;
  auto [document, err] = panelDocument(panel, documentScope("", f, Secrets::Shown).secrets, &notes);
  for (const std::string& note : notes)
    std::fputs(("note: " + visible(panel.Name) + ": " + visible(note) + "\n").c_str(), stderr);
  return {document, err};
}

}  // namespace

Err cmdExport(const Panel& panel, const std::string& project, const Options& f, Report& out) {
  auto [document, err] =
      project.empty() ? wholePanel(panel, f) : projectDocument(panel, documentScope(project, f, Secrets::Shown));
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
  if (run.line.arg(3).empty() && !run.line.options.text("env").empty())
    die("export: --env selects an environment of one project: name the project");
  const Panel panel = run.pickOne(run.line.arg(2), "export reads one panel: name it");
  if (Err err = cmdExport(panel, run.line.arg(3), run.line.options, run.report))
    die(panel.Name + ": " + err.text());
}

}  // namespace vantorel
