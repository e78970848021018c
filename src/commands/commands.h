#pragma once

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_line.h"
#include "commands/once_run.h"
#include "commands/report.h"
#include "commands/sub_actions.h"
#include "panel/log_stream.h"
#include "panel/project_document.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// The handlers that the entry's command table hands each selected panel to.
// Each writes to the panel's report and returns an error for its panel.

// Overviews and services.
Err cmdProjects(const Panel& panel, Report& out);
Err cmdStatus(const Panel& panel, const Options& f, Report& out);
Err cmdServers(const Panel& panel, const Options& f, Report& out);
Err cmdContainers(const Panel& panel, const Options& f, Report& out);
Err cmdDeployments(const Panel& panel, const std::string& ref, const Options& f, Report& out);
Err cmdSvc(const Panel& panel, const std::string& action, const Options& f, const std::string& ref, Report& out);
Err cmdEnv(const Panel& panel, const std::string& ref, const Options& f, const Words& words, Report& out);
Err cmdDeploy(const Panel& panel, const Options& f, Report& out);
// The document of project `project` on standard output (YAML, or JSON with
// --json) or in the file of --out, made private to its owner.
Err cmdExport(const Panel& panel, const std::string& project, const Options& f, Report& out);
// Make project `project` of `panel` match `document` (read from its file
// once for every panel): print the plan, one line per step and the count
// ("no changes" when there is nothing to do), then, unless it is a dry run,
// carry it out, one line per result. With --json one record per step
// (panel, service, action, field, result). --prune removes what the
// document lacks, --deploy deploys what was created or changed.
Err cmdApply(const Panel& panel, const nlohmann::json& document, const std::string& project, const Options& f,
             Report& out);
// Make `panel` match `document`, a whole-panel document: its own objects
// first, then its projects, as cmdApply does for one.
Err cmdApplyPanel(const Panel& panel, const nlohmann::json& document, const Options& f, Report& out);
// export NAME PROJ: the one panel NAME selects (several stop before any
// key is opened) prints one document: no heading, no records. A failure of
// the panel stops with its name.
void runExport(const OnceRun& run);

// apply [NAME] FILE: the document read once, then applied to every panel
// that NAME selects, in parallel as other commands.
void runApply(const OnceRun& run);

// copy SRC:PROJ DST[:PROJ2]: the document of a project of one panel,
// applied as apply does to every panel DST selects, without a file.
void runCopy(const OnceRun& run);

// migrate SRC[:PROJ] DST[:PROJ2]: a project (and the objects it names) or a
// whole panel moved to another panel with its databases' and volumes' data,
// plan first, one question, every step in a journal that a second run
// resumes from; --cutover stops the source's writers first and its backups,
// schedules and databases at the end.
void runMigrate(const OnceRun& run);

// Apply `document` as project `project` to every panel that `name`
// selects.
void applyToEach(const OnceRun& run, const std::string& name, const nlohmann::json& document,
                 const std::string& project);

// Stop with "COMMAND reads one panel per side: name it" unless `name`
// names one panel (neither "" nor "all"), before any key is opened.
void needOnePanelName(const std::string& name, const std::string& command);

// What export and copy put into a document of project `project`: --env,
// and with --with-secrets the secrets as `shown` says, hidden otherwise.
DocumentScope documentScope(const std::string& project, const Options& f, Secrets shown);
// The document copy applies: project `project` of `panel` (its environment
// --env alone when given), its secrets in the clear with --with-secrets,
// hidden otherwise. Fails with "NAME: cause".
Result<nlohmann::json> copiedDocument(const Panel& panel, const std::string& project, const Options& f);
// The project a document is applied to: --project, else the document's.
std::string documentProject(const nlohmann::json& document, const Options& f);
// One side of diff: a document file, or project `project` of the panel
// named `panelName` (`panel` is that panel, set by the caller).
struct DiffSide {
  std::string file;
  std::string panelName, project;
  Panel panel;
};
// The side that word `word` names: a file when it names a file that can be
// read, holds a "/" or ends in .yaml, .yml or .json; otherwise NAME:PROJ
// when it holds a ":"; otherwise the whole panel NAME (`project` empty).
DiffSide diffSide(const std::string& word);
// The differences from side `a` to side `b` (only environment --env when
// given), one line each, "no differences" when none, or with --json one
// record each (panel, service, action, field, result). Differences make the
// report fail. Fails when a side cannot be read.
Err cmdDiff(const DiffSide& a, const DiffSide& b, const Options& f, Report& out);
// diff A B: both sides checked before any key is opened, then compared.
// Its status 1 says that they differ; the table makes every stop of it
// status 2.
void runDiff(const OnceRun& run);

// What `logs` reads on one panel: the service, its containers and which
// lines of them.
struct LogTargets {
  svc service;
  std::vector<Container> containers;
  LogQuery query;
};
// The log targets of service `ref` on `panel` under options `f` (--env,
// --tail, --since, --search). Fails on a query the panel would refuse, a
// service that cannot be resolved, and a service without containers.
Result<LogTargets> logTargets(const Panel& panel, const std::string& ref, const Options& f);
// What comes before each line of container `i` of `targets`: its name and
// " | " when the service has several containers, "" otherwise (raw: the
// output makes it safe for a terminal).
std::string containerPrefix(const LogTargets& targets, size_t i);
// Whether a log stream keeps reading (--follow) or ends once it has said
// what it had.
enum class Follow { No, Yes };
// Read the output of container `i` of `targets` on `panel`, handing each
// line to `line`, until `stop` is set (from anywhere) or the stream ends.
// With `Follow::No` it also ends at the stream's first idle moment and
// once the query's tail of lines has come (when it is above 0): it sets
// `stop` then, and hands over no line after the tail.
Err readLogsOf(const Panel& panel, const LogTargets& targets, size_t i, Follow follow, std::atomic<bool>& stop,
               const std::function<void(const std::string&)>& line);

// Health, updates and alerts.
Err cmdMonitor(const Panel& panel, Report& out);
Err cmdUpdate(const Panel& panel, bool checkOnly, Report& out);
Err cmdAlert(const Panel& panel, const Options& f, Report& out);

// Domains, certificates and proxy. `words` are the action, then the words
// after NAME.
Err cmdDomains(const Panel& panel, Report& out);
Err cmdDomain(const Panel& panel, const Words& words, const Options& f, Report& out);
Err cmdCert(const Panel& panel, const Words& words, const Options& f, Report& out);
Err cmdTraefik(const Panel& panel, const Words& words, const Options& f, Report& out);

// People and access.
Err cmdUsers(const Panel& panel, Report& out);
Err cmdMember(const Panel& panel, const Words& words, const Options& f, Report& out);
Err cmdAPIKey(const Panel& panel, const Words& words, const Options& f, Report& out);
Err cmdOrgs(const Panel& panel, Report& out);

// Backups.
Err cmdBackup(const Panel& panel, const Options& f, Report& out);
Err cmdDBBackup(const Panel& panel, const Words& words, const Options& f, Report& out);
// The volume backups of the application or compose service that word 1 of
// `words` names (word 0 is the action: list, create, run, set, rm).
Err cmdVolBackup(const Panel& panel, const Words& words, const Options& f, Report& out);
// What the panel says of `name` as a volume name, with the name; "" when it
// takes it (a letter or digit, then letters, digits, ".", "_" and "-").
std::string volumeNameProblem(const std::string& name);

// Restores: a file of a backup destination (--file KEY, or latest: the
// newest under the backup's prefix) written back by the panel, its log
// shown line by line as it comes (with --json one record per line: panel,
// line). Each asks on a terminal first ("restore WHAT of PANEL from FILE?
// this replaces ... [y/N] "), stops without one unless --yes, and under
// --dry-run only says what it would restore. Each fails when the panel
// reports a failure, refuses, or ends its log without saying the restore
// completed; a panel without the procedure gets "not supported by this
// panel version (vX)".
// Database service `ref` (postgres, mysql, mariadb, mongo, libsql), or one
// --service of compose stack `ref` (its kind from --type or its backup),
// into --database (default: its own).
Err restoreDatabaseBackup(const Panel& panel, const std::string& ref, const Options& f, Report& out);
// The panel's own data (its web-server backup).
Err restoreWebServerBackup(const Panel& panel, const Options& f, Report& out);
// Volume --volume of application or compose stack `ref`.
Err restoreVolumeBackup(const Panel& panel, const std::string& ref, const Options& f, Report& out);

// The registry sub-commands, run without the fan-out. `line` is the whole
// command line; NAME is word 3. Stops the process on misuse and on a
// registry that cannot be read, locked or written.
void cmdPanel(const CommandLine& line, Report& out);

// One API call by hand on `panel`, the first that word 2 selects: METHOD is
// word 3, PATH word 4, the JSON input word 5. Stops the process on a bad
// input and on a failed call; prints the answer indented.
void cmdRaw(const Panel& panel, const CommandLine& line, Report& out);

}  // namespace vantorel
