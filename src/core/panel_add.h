#pragma once

#include <vector>

#include "core/options.h"
#include "core/registry.h"

// The registry sub-commands that write keys. Each gets the command line and
// the panels of the file, and saves the file at its end.

// panel add NAME URL with --key K or --user E --pass P.
void cmdPanelAdd(const CommandLine& line, std::vector<Panel> panels);
// panel edit NAME with --url U, --key K, --user E --pass P.
void cmdPanelEdit(const CommandLine& line, std::vector<Panel> panels);
// panel encrypt: rewrite the file, every key in its stored form.
void cmdPanelEncrypt(std::vector<Panel> panels);
