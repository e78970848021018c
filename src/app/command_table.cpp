#include "app/command_table.h"

#include "app/completion.h"
#include "app/fan_out.h"
#include "app/output.h"
#include "app/usage.h"
#include "commands/commands.h"

namespace vantorel {

namespace {

const char* const kMissing = "missing arguments; see usage";

// A custom certificate without a resolver makes a secure route without TLS
// settings, which the panel's own page refuses to create.
bool customCertWithoutResolver(const CommandLine& line) {
  return line.options.s("cert") == "custom" && line.options.s("resolver").empty();
}

const char* domainMisuse(const CommandLine& line) {
  if (line.arg(2) == "add" && customCertWithoutResolver(line))
    return "domain add NAME PROJ/SVC --host H --port N --cert custom --resolver R";
  return nullptr;
}

const char* deployMisuse(const CommandLine& line) {
  if (line.options.has("domain") && customCertWithoutResolver(line))
    return "deploy NAME ... --domain H --cert custom --resolver R";
  return nullptr;
}

// The action words of an ACTION command: word 2, then the words after NAME.
Words actionWords(const CommandLine& line) {
  Words words = {line.arg(2)};
  for (size_t k = 4; k <= line.words.size(); ++k)
    words.push_back(line.arg(k));
  return words;
}

// The words from word `k` on.
Words wordsFrom(const CommandLine& line, size_t k) {
  Words words;
  for (; k <= line.words.size(); ++k)
    words.push_back(line.arg(k));
  return words;
}

void runPanel(const CommandLine& line) {
  Report report = reportFor("");
  cmdPanel(line, report);
  collect(report);
}

void runRaw(const CommandLine& line) {
  Panel panel = pick(line.arg(2)).front();
  Report report = reportFor("");
  // The panel's answer is the whole output, in JSON mode too.
  output().ownDocument = true;
  cmdRaw(panel, line, report);
  collect(report);
}

void runVersion(const CommandLine&) { print(std::string(kVersionLine) + "\n"); }

using L = const CommandLine&;
using P = const Panel&;
using R = Report&;

const OptionDoc kEnv = {"env", "E", "the environment that holds the service (default: the one named production)"};
const OptionDoc kWait = {"wait", "", "follow the new deployment until it is done or failed"};
const OptionDoc kTimeout = {"timeout", "SECS", "how long --wait waits (default 600)"};
const OptionDoc kServer = {"server", "ID", "a managed server instead of the panel's own host"};
const OptionDoc kOrg = {"org", "ID", "the organisation (default: the panel's first)"};
const OptionDoc kDest = {"dest", "D", "the destination, by name or id (default: the panel's first)"};
const OptionDoc kDownload = {"download", "DIR", "download the new file into DIR"};
const OptionDoc kSearch = {"search", "PREFIX", "only files under this prefix of the bucket"};
const std::vector<OptionDoc> kMirror = {
    {"to-endpoint", "URL", "copy the file to this S3-compatible endpoint too (or VANTOREL_TO_ENDPOINT)"},
    {"to-bucket", "B", "the bucket to copy to (or VANTOREL_TO_BUCKET)"},
    {"to-access", "K", "its access key (or VANTOREL_TO_ACCESS)"},
    {"to-secret", "S", "its secret key (or VANTOREL_TO_SECRET, which keeps it off the command line)"},
    {"to-prefix", "P", "a prefix for the copied names"},
    {"to-region", "R", "the signing region"},
};

std::vector<OptionDoc> with(std::vector<OptionDoc> options, const std::vector<OptionDoc>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

std::vector<Command> buildTable() {
  std::vector<Command> table;

  Command panel{"panel", "panel add|list|edit|rm|encrypt ...",
                "Keeps the registry of panels: a name, the panel's address and its API key, sealed at rest when "
                "VANTOREL_PASSPHRASE is set.",
                {{"key", "K", "the panel's API key; - reads it from standard input (asked for on a terminal)"},
                 {"user", "E", "sign in with this e-mail and have the panel make a key"},
                 {"pass", "P", "the password for --user; - reads it from standard input"},
                 {"url", "URL", "the new address (edit)"}},
                {"vantorel panel add prod https://panel.example.com --key dk_xxx",
                 "vantorel panel add staging https://staging.example.com --user me@example.com --pass '...'",
                 "vantorel panel list"},
                "no: it writes the registry file; add and edit with --user make a key on the panel",
                {{"add", "panel add NAME URL (--key K | --user E --pass P)", "Register a panel.", false},
                 {"list", "panel list", "List the panels: NAME, URL and whether the key can be opened.", false},
                 {"edit", "panel edit NAME [--url URL] [--key K | --user E --pass P]",
                  "Change a panel's address or key.", false},
                 {"rm", "panel rm NAME", "Forget a panel.", false},
                 {"encrypt", "panel encrypt", "Seal every key of the file with VANTOREL_PASSPHRASE.", false}}};
  panel.runOnce = runPanel;
  table.push_back(panel);

  Command projects{"projects", "projects [NAME]", "Lists the projects of each panel with their environments and services.",
                   {}, {"vantorel projects", "vantorel projects prod --json"}, "no", {}};
  projects.tooFew = kMissing;
  projects.handler = [](P p, L, R r) { return cmdProjects(p, r); };
  table.push_back(projects);

  Command status{"status", "status [NAME] [--project P]",
                 "Shows every service of each panel: project, environment, kind, name and state.",
                 {{"project", "P", "only the services of this project"}},
                 {"vantorel status", "vantorel status prod --project shop"}, "no", {}};
  status.tooFew = kMissing;
  status.handler = [](P p, L l, R r) { return cmdStatus(p, l.options, r); };
  table.push_back(status);

  Command servers{"servers", "servers [NAME] [--check]", "Lists the managed servers of each panel.",
                  {{"check", "", "have the panel validate each server"}},
                  {"vantorel servers", "vantorel servers prod --check"}, "no", {}};
  servers.tooFew = kMissing;
  servers.handler = [](P p, L l, R r) { return cmdServers(p, l.options, r); };
  table.push_back(servers);

  Command containers{"containers", "containers [NAME] [--server ID] [--stats]",
                     "Lists the docker containers of a panel's host or of one managed server; --stats shows the "
                     "newest resource sample of every service instead.",
                     {kServer, {"stats", "", "the newest processor and memory sample of every service"}},
                     {"vantorel containers prod --server s1", "vantorel containers prod --stats"}, "no", {}};
  containers.tooFew = kMissing;
  containers.handler = [](P p, L l, R r) { return cmdContainers(p, l.options, r); };
  table.push_back(containers);

  Command deployments{"deployments", "deployments NAME PROJ/SVC [--env E] [--limit N] [--log [ID]]",
                      "Lists the deployments of one service, newest first, or prints the log of one.",
                      {kEnv, {"limit", "N", "show at most N deployments"},
                       {"log", "[ID]", "print the log of deployment ID (default: the newest) until it has ended"}},
                      {"vantorel deployments prod shop/api --limit 5"}, "no", {}};
  deployments.leastWords = 3;
  deployments.tooFew = kMissing;
  deployments.handler = [](P p, L l, R r) { return cmdDeployments(p, l.arg(3), l.options, r); };
  table.push_back(deployments);

  Command logs{"logs", "logs [NAME] PROJ/SVC [--env E] [--tail N] [--since DURATION] [--search TEXT] [--follow]",
               "Shows the output of a service's containers; --follow keeps reading until Ctrl-C.",
               {kEnv,
                {"tail", "N", "the last N lines (default 100)"},
                {"since", "DURATION", "only lines newer than this, such as 10m (default: all)"},
                {"search", "TEXT", "only lines that hold TEXT"},
                {"follow", "", "keep reading until interrupted"}},
               {"vantorel logs prod shop/api --tail 20", "vantorel logs all shop/api --follow"}, "no", {}};
  logs.leastWords = 3;
  logs.nameOptional = true;
  logs.tooFew = kMissing;
  logs.handler = [](P p, L l, R r) { return cmdLogs(p, l.arg(3), l.options, r); };
  table.push_back(logs);

  Command svc{"svc", "svc start|stop|deploy|redeploy NAME PROJ/SVC [--env E] [--wait] [--timeout SECS]",
              "Starts, stops, deploys or redeploys one service; --wait follows the new deployment to its end.",
              {kEnv, kWait, kTimeout, {"follow", "", "with --wait, show the new deployment's log meanwhile"}},
              {"vantorel svc redeploy prod shop/api --wait", "vantorel svc stop prod shop/db --env staging"},
              "yes",
              {{"start", "svc start NAME PROJ/SVC [--env E]", "Start the service.", true},
               {"stop", "svc stop NAME PROJ/SVC [--env E]", "Stop the service.", true},
               {"deploy", "svc deploy NAME PROJ/SVC [--env E] [--wait] [--timeout SECS]", "Deploy the service.",
                true},
               {"redeploy", "svc redeploy NAME PROJ/SVC [--env E] [--wait] [--timeout SECS]",
                "Rebuild and deploy the service again.", true}}};
  svc.leastWords = 4;
  svc.tooFew = "svc start|stop|deploy|redeploy NAME PROJ/SVC";
  svc.nameWord = 3;
  svc.handler = [](P p, L l, R r) { return cmdSvc(p, l.arg(2), l.options, l.arg(4), r); };
  table.push_back(svc);

  Command env{"env", "env NAME PROJ/SVC [set K=V... | unset K... | --file F] [--env E]",
              "Shows a service's environment variables, or sets, unsets or replaces them. They are only stored: "
              "redeploy to apply them.",
              {kEnv, {"file", "F", "replace every variable with the lines of F"}},
              {"vantorel env prod shop/api", "vantorel env prod shop/api set LOG=debug PORT=8080",
               "vantorel env prod shop/web --file ./web.env"},
              "with set, unset or --file; showing changes nothing",
              {}};
  env.leastWords = 3;
  env.tooFew = kMissing;
  env.handler = [](P p, L l, R r) { return cmdEnv(p, l.arg(3), l.options, wordsFrom(l, 4), r); };
  table.push_back(env);

  Command deploy{"deploy", "deploy NAME (--repo URL | --file compose.yml) [options]",
                 "Brings a compose stack onto panels in one command: finds or creates the project, environment, "
                 "compose service and domain by name, sets the variables and deploys.",
                 {{"repo", "URL", "the git repository of the stack"},
                  {"branch", "B", "its branch (default main)"},
                  {"compose-path", "PATH", "the compose file in the repository (default ./docker-compose.yml)"},
                  {"file", "F", "an inline compose file instead of a repository"},
                  {"project", "P", "the project (default: the repository's name)"},
                  {"env", "E", "the environment (default production)"},
                  {"name", "N", "the compose service's name (default: the repository's name)"},
                  {"set", "K=V", "a variable, repeatable"},
                  {"env-file", "F", "variables from a file (blank and # lines skipped)"},
                  {"domain", "H", "a domain for the stack"},
                  {"service", "S", "the compose service the domain points to"},
                  {"port", "N", "the port the domain points to"},
                  {"cert", "letsencrypt|none|custom", "the certificate of the domain"},
                  {"resolver", "R", "the certificate resolver for --cert custom"},
                  {"server", "ID", "deploy on a managed server"},
                  {"ssh-key-id", "ID", "the SSH key for a private repository"},
                  {"auto-deploy", "", "redeploy on every push"},
                  {"no-deploy", "", "configure only, do not deploy"},
                  kWait,
                  kTimeout},
                 {"vantorel deploy all --repo https://git.example.com/org/shop-api.git --domain shop.example.com "
                  "--service web --port 8080 --wait",
                  "vantorel deploy prod --file compose.yml --name shop --project shop --no-deploy"},
                 "yes",
                 {}};
  deploy.leastWords = 2;
  deploy.tooFew = kMissing;
  deploy.handler = [](P p, L l, R r) { return cmdDeploy(p, l.options, r); };
  deploy.misuse = deployMisuse;
  table.push_back(deploy);

  Command domains{"domains", "domains [NAME]", "Lists every domain of every service of each panel.", {},
                  {"vantorel domains"}, "no", {}};
  domains.tooFew = kMissing;
  domains.handler = [](P p, L, R r) { return cmdDomains(p, r); };
  table.push_back(domains);

  Command domain{
      "domain", "domain add|rm|check NAME ...", "Adds or removes a service's domain, or checks DNS and the "
      "certificate each domain serves on port 443.",
      {kEnv,
       {"host", "H", "the host name (add)"},
       {"port", "N", "the service's port (add)"},
       {"path", "PATH", "the path prefix (default /)"},
       {"service", "S", "the compose service the domain points to"},
       {"cert", "letsencrypt|none|custom", "the certificate (default letsencrypt)"},
       {"resolver", "R", "the certificate resolver for --cert custom"},
       {"no-https", "", "plain HTTP only"}},
      {"vantorel domain add prod shop/api --host api.example.com --port 3000", "vantorel domain rm prod api.example.com",
       "vantorel domain check prod"},
      "add and rm; check changes nothing",
      {{"add", "domain add NAME PROJ/SVC --host H --port N [--service S --cert letsencrypt|none|custom --resolver R "
               "--no-https]",
        "Add a domain to a service.", true},
       {"rm", "domain rm NAME HOST", "Remove the domain of that host.", true},
       {"check", "domain check NAME [HOST]",
        "The DNS verdict and the certificate served on port 443 of each domain (5-second limit).", false}}};
  domain.leastWords = 3;
  domain.tooFew = "domain add|rm|check NAME ...";
  domain.nameWord = 3;
  domain.handler = [](P p, L l, R r) { return cmdDomain(p, actionWords(l), l.options, r); };
  domain.misuse = domainMisuse;
  table.push_back(domain);

  Command cert{"cert", "cert list|add|rm NAME ...",
               "Lists, uploads or removes the panel's own certificates. add checks chain, key, expiry and "
               "--domain locally before it sends anything.",
               {{"cert", "F", "the certificate chain in PEM (add)"},
                {"key", "F", "its private key in PEM (add; sent only in the upload)"},
                {"domain", "H", "a host the certificate must cover"},
                {"auto-renew", "", "mark it for renewal"},
                kOrg,
                kServer},
               {"vantorel cert list prod", "vantorel cert add prod shop --cert fullchain.pem --key privkey.pem",
                "vantorel cert rm prod shop"},
               "add and rm; list changes nothing",
               {{"list", "cert list NAME", "NAME, NAMES, EXPIRES, DAYS, AUTORENEW and ID of each certificate.", false},
                {"add", "cert add NAME CERTNAME --cert F --key F [--domain H --auto-renew]", "Upload a certificate.",
                 true},
                {"rm", "cert rm NAME ID|CERTNAME", "Remove a certificate, by id or name.", true}}};
  cert.leastWords = 3;
  cert.tooFew = "cert list|add|rm NAME ...";
  cert.nameWord = 3;
  cert.handler = [](P p, L l, R r) { return cmdCert(p, actionWords(l), l.options, r); };
  table.push_back(cert);

  Command traefik{
      "traefik", "traefik get|set|ls|reload NAME ...",
      "Reads or writes the proxy's configuration files, lists them, or reloads the proxy. set saves the current "
      "file beside you first.",
      {{"path", "F", "a file by its path on the panel"},
       {"from", "FILE", "the new content (set)"},
       kServer},
      {"vantorel traefik get prod main", "vantorel traefik set prod middleware --from middlewares.yml",
       "vantorel traefik reload prod"},
      "set and reload; get and ls change nothing",
      {{"get", "traefik get NAME main|web|middleware | traefik get NAME --path F [--server ID]", "Print a file.",
        false},
       {"set", "traefik set NAME main|web|middleware|--path F --from FILE", "Replace a file (backup saved first).",
        true},
       {"ls", "traefik ls NAME [--server ID]", "The configuration tree as JSON.", false},
       {"reload", "traefik reload NAME [--server ID]", "Reload the proxy.", true}}};
  traefik.leastWords = 3;
  traefik.tooFew = "traefik get|set|ls|reload NAME ...";
  traefik.nameWord = 3;
  traefik.handler = [](P p, L l, R r) { return cmdTraefik(p, actionWords(l), l.options, r); };
  table.push_back(traefik);

  Command monitor{"monitor", "monitor [NAME]",
                  "Up or down, version, response time and the newest host sample of each panel.", {},
                  {"vantorel monitor"}, "no", {}};
  monitor.tooFew = kMissing;
  monitor.handler = [](P p, L, R r) { return cmdMonitor(p, r); };
  table.push_back(monitor);

  Command update{"update", "update [NAME] [--check]",
                 "Starts the panel's own update where one is available; --check only shows the running and the "
                 "latest version.",
                 {{"check", "", "only show the versions"}}, {"vantorel update --check", "vantorel update prod"},
                 "yes, unless --check", {}};
  update.tooFew = kMissing;
  update.handler = [](P p, L l, R r) { return cmdUpdate(p, l.options.has("check"), r); };
  table.push_back(update);

  Command alert{"alert", "alert [NAME] [--cpu 90 --mem 90 --disk 90 --cert-days 14 --no-certs --webhook URL --telegram TOKEN@CHAT]",
                "Checks each panel (answers, no service in error, certificates, servers, resource use), prints "
                "the findings, sends them to a webhook or Telegram chat and exits 1 when there are any.",
                {{"cpu", "PCT", "processor limit (default 90)"},
                 {"mem", "PCT", "memory limit (default 90)"},
                 {"disk", "PCT", "disk limit (default 90)"},
                 {"cert-days", "N", "a certificate expiring within N days is a finding (default 14)"},
                 {"no-certs", "", "skip the certificate checks"},
                 {"require-metrics", "", "a missing sample is a finding"},
                 {"webhook", "URL", "send the findings here as JSON"},
                 {"telegram", "TOKEN@CHAT", "send the findings to this Telegram chat (CHAT alone with VANTOREL_TELEGRAM_TOKEN)"}},
                {"vantorel alert --cpu 85 --cert-days 21 --webhook https://hooks.example.com/x"},
                "no: it only sends messages to the webhook and chat", {}};
  alert.tooFew = kMissing;
  alert.handler = [](P p, L l, R r) { return cmdAlert(p, l.options, r); };
  table.push_back(alert);

  Command backup{"backup", "backup [NAME] [--dest D --keep N --download DIR --to-endpoint URL ...]",
                 "Triggers the panel's own backup to a destination; with --download waits for the new file and "
                 "downloads it, with --to-endpoint copies it to a second bucket.",
                 with({kDest, {"keep", "N", "keep the N newest backups"}, kDownload}, kMirror),
                 {"vantorel backup prod", "vantorel backup all --dest s3-eu --download ./backups"}, "yes", {}};
  backup.tooFew = kMissing;
  backup.handler = [](P p, L l, R r) { return cmdBackup(p, l.options, r); };
  table.push_back(backup);

  Command dbbackup{
      "dbbackup", "dbbackup list|create|run|set|rm|files|download|copy NAME ...",
      "Keeps the backup configurations of database services, runs them, and lists, downloads or copies the "
      "files in their storage.",
      with({kEnv, kDest, kSearch, kDownload,
            {"schedule", "CRON", "when the backup runs (create, set)"},
            {"keep", "N", "keep the N newest files"},
            {"prefix", "P", "the prefix of its files (default: the service's name)"},
            {"database", "DB", "the database to back up (default: the service's own)"},
            {"disabled", "", "create it switched off"},
            {"enable", "true|false", "switch it on or off (set)"},
            {"id", "BACKUPID", "run this configuration of the service"}},
           kMirror),
      {"vantorel dbbackup create prod shop/db --schedule '0 3 * * *' --keep 14",
       "vantorel dbbackup run prod shop/db --download ./backups", "vantorel dbbackup files prod --search shop/"},
      "create, run, set, rm and copy; list, files and download change nothing on panels",
      {{"list", "dbbackup list NAME [PROJ/SVC]", "The backup configurations of every database service.", false},
       {"create", "dbbackup create NAME PROJ/SVC --schedule CRON [--keep N --dest D --prefix P --database DB --disabled]",
        "Add a backup configuration.", true},
       {"run", "dbbackup run NAME PROJ/SVC [--id BACKUPID --download DIR --to-endpoint URL ...]", "Run a backup now.",
        true},
       {"set", "dbbackup set NAME BACKUPID [--schedule CRON --keep N --enable true|false --prefix P --dest D]",
        "Change a backup configuration.", true},
       {"rm", "dbbackup rm NAME BACKUPID", "Remove a backup configuration.", true},
       {"files", "dbbackup files NAME [--dest D] [--search PREFIX]", "List the files in the destination.", false},
       {"download", "dbbackup download NAME --search PREFIX --download DIR [--dest D]",
        "Download the newest file under a prefix.", false},
       {"copy", "dbbackup copy NAME --search PREFIX --to-endpoint URL --to-bucket B ...",
        "Copy the newest file under a prefix to a second bucket.", true}}};
  dbbackup.leastWords = 3;
  dbbackup.tooFew = "dbbackup ACTION NAME ...";
  dbbackup.nameWord = 3;
  dbbackup.handler = [](P p, L l, R r) { return cmdDBBackup(p, actionWords(l), l.options, r); };
  table.push_back(dbbackup);

  Command users{"users", "users [NAME]", "EMAIL, ROLE and ID of the members of each panel.", {}, {"vantorel users"},
                "no", {}};
  users.tooFew = kMissing;
  users.handler = [](P p, L, R r) { return cmdUsers(p, r); };
  table.push_back(users);

  Command member{"member", "member invite|rm|invitations|uninvite NAME ...",
                 "Invites people, lists and withdraws invitations, and removes members.",
                 {{"role", "R", "the role of the invited (default member)"}, kOrg},
                 {"vantorel member invite prod ann@example.com --role admin", "vantorel member invitations prod",
                  "vantorel member rm all USER_ID"},
                 "invite, rm and uninvite; invitations changes nothing",
                 {{"invite", "member invite NAME EMAIL [--role R] [--org ID]", "Invite someone.", true},
                  {"rm", "member rm NAME USER_ID", "Remove a member.", true},
                  {"invitations", "member invitations NAME", "List the open invitations.", false},
                  {"uninvite", "member uninvite NAME INVITATION_ID", "Withdraw an invitation.", true}}};
  member.leastWords = 3;
  member.tooFew = "member invite|rm|invitations|uninvite NAME ...";
  member.nameWord = 3;
  member.handler = [](P p, L l, R r) { return cmdMember(p, actionWords(l), l.options, r); };
  table.push_back(member);

  Command apikey{"apikey", "apikey list|create|rm NAME ...", "Lists, creates or removes API keys.",
                 {{"days", "N", "the new key expires after N days"},
                  {"rate-limit", "N", "allow N key checks a day (default: no limit)"},
                  kOrg},
                 {"vantorel apikey list prod", "vantorel apikey create prod ci --days 30",
                  "vantorel apikey rm prod KEY_ID"},
                 "create and rm; list changes nothing",
                 {{"list", "apikey list NAME", "NAME, ID and EXPIRES of each key (never the key).", false},
                  {"create", "apikey create NAME KEYNAME [--days N --rate-limit N --org ID]",
                   "Create a key and print it once.", true},
                  {"rm", "apikey rm NAME KEY_ID", "Remove a key.", true}}};
  apikey.leastWords = 3;
  apikey.tooFew = "apikey list|create|rm NAME ...";
  apikey.nameWord = 3;
  apikey.handler = [](P p, L l, R r) { return cmdAPIKey(p, actionWords(l), l.options, r); };
  table.push_back(apikey);

  Command orgs{"orgs", "orgs [NAME]", "The organisations of each panel.", {}, {"vantorel orgs prod"}, "no", {}};
  orgs.tooFew = kMissing;
  orgs.handler = [](P p, L, R r) { return cmdOrgs(p, r); };
  table.push_back(orgs);

  Command raw{"raw", "raw NAME METHOD PATH [JSON]",
              "Calls any API procedure of the first panel NAME selects by hand and prints the answer indented.",
              {},
              {"vantorel raw prod GET project.all",
               "vantorel raw prod POST application.start '{\"applicationId\":\"...\"}'"},
              "when the procedure does", {}};
  raw.runOnce = runRaw;
  table.push_back(raw);

  Command completion{"completion", "completion bash|zsh|fish",
                     "Prints a script that completes command words, actions, options and panel names in that "
                     "shell. Load it with: source <(vantorel completion bash).",
                     {},
                     {"source <(vantorel completion bash)", "vantorel completion fish > ~/.config/fish/completions/vantorel.fish"},
                     "no",
                     {}};
  completion.runOnce = runCompletion;
  table.push_back(completion);

  Command version{"version", "version", "Prints the version.", {}, {"vantorel version"}, "no", {}};
  version.runOnce = runVersion;
  table.push_back(version);

  return table;
}

}  // namespace

const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = buildTable();
  return table;
}

const Command* findCommand(const std::string& word) {
  for (const Command& command : commandTable())
    if (word == command.word)
      return &command;
  return nullptr;
}

const ActionDoc* findAction(const Command& command, const std::string& word) {
  for (const ActionDoc& action : command.actions)
    if (word == action.word)
      return &action;
  return nullptr;
}

const std::vector<OptionDoc>& globalOptions() {
  static const std::vector<OptionDoc> options = {
      {"json", "", "print one JSON array of records instead of tables"},
      {"watch", "SECS", "run the command again every SECS seconds (default 5)"},
      {"parallel", "N", "serve at most N panels at once (default 32, or VANTOREL_PARALLEL)"},
      {"http-timeout", "SECS", "time limit of one request (default 60, or VANTOREL_HTTP_TIMEOUT)"},
      {"connect-timeout", "SECS", "time limit of a connection set-up (default 10)"},
      {"help", "", "show the help of the command and do nothing else (also -h)"},
      {"dry-run", "", "send only the requests that read; print each change as \"would ...\" instead"},
      {"yes", "", "answer yes to the question before changing several panels on a terminal"},
      {"debug", "", "one line per HTTP request on standard error, secrets masked (or VANTOREL_DEBUG=1)"},
  };
  return options;
}

}  // namespace vantorel
