#pragma once

#include <string>
#include <vector>

#include "core/err.h"
#include "core/options.h"
#include "core/registry.h"

// The handlers that the dispatch table hands each selected panel to. Each
// prints through the output layer and returns an error for its panel.
using Words = std::vector<std::string>;

// Overviews and services.
Err cmdProjects(const Panel& panel);
Err cmdStatus(const Panel& panel, const F& f);
Err cmdServers(const Panel& panel, const F& f);
Err cmdContainers(const Panel& panel, const F& f);
Err cmdDeployments(const Panel& panel, const std::string& ref, const F& f);
Err cmdSvc(const Panel& panel, const std::string& action, const F& f, const std::string& ref);
Err cmdEnv(const Panel& panel, const std::string& ref, const F& f, const Words& words);
Err cmdDeploy(const Panel& panel, const F& f);

// Health, updates and alerts.
Err cmdMonitor(const Panel& panel);
Err cmdUpdate(const Panel& panel, bool checkOnly);
Err cmdAlert(const Panel& panel, const F& f);

// Domains, certificates and proxy. `words` are the action, then the words
// after NAME.
Err cmdDomains(const Panel& panel);
Err cmdDomain(const Panel& panel, const Words& words, const F& f);
Err cmdCert(const Panel& panel, const Words& words, const F& f);
Err cmdTraefik(const Panel& panel, const Words& words, const F& f);

// People and access.
Err cmdUsers(const Panel& panel);
Err cmdMember(const Panel& panel, const Words& words, const F& f);
Err cmdAPIKey(const Panel& panel, const Words& words, const F& f);
Err cmdOrgs(const Panel& panel);

// Backups.
Err cmdBackup(const Panel& panel, const F& f);
Err cmdDBBackup(const Panel& panel, const Words& words, const F& f);

// The registry sub-commands, run without the fan-out. `line` is the whole
// command line; NAME is word 3.
void cmdPanel(const CommandLine& line);

// One API call by hand on the first panel that word 2 selects.
void cmdRaw(const CommandLine& line);
