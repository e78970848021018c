#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_line.h"
#include "commands/migration_journal.h"
#include "commands/report.h"
#include "panel/catalogue.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// The data and cut-over steps of a migration, each carried out on its own:
// what it needs of earlier steps it reads from the journal's items, what it
// produces it writes there.

// The prefix of the temporary backups a migration makes on the source, so
// that no document of the source carries them along.
inline constexpr const char* kTemporaryPrefix = "vantorel-migration";

// Where a step runs: both panels, the journal, the options and the report.
struct StepContext {
  const Panel& source;
  const Panel& target;
  Journal& journal;
  const Options& f;
  Report& out;
};

// Carry out data or cut-over step `step` (not the configuration). Fails with
// the panel's error, or when a file is not what its backup made.
Err runDataStep(StepContext& context, const MigrationStep& step);

// Start again the service that stop step `step` stopped on the source.
Err startAgain(const Panel& source, const MigrationStep& step);

}  // namespace vantorel
