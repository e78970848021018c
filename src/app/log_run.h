#pragma once

#include "commands/once_run.h"

namespace vantorel {

// logs NAME PROJ/SVC: the container output of a service on every selected
// panel. Every container's stream is a task of one pool shared by all
// panels that runs at most --parallel streams at once; the rest start as
// earlier ones end (with --follow, stderr says so once). SIGINT (Ctrl-C)
// and SIGTERM end every stream at once and leave the exit status to what
// was seen until then.
//
// Without --follow a stream ends once its --tail lines have come, at its
// first idle moment or after the request time limit, whichever is first,
// and the output is that of reading the panels one after another in
// registry order (a heading before each panel's text, a failing panel's
// error after its output, nothing of a panel's containers after the one
// that failed). Only the oldest running stream's output goes out as it
// comes; the others wait, within a fixed amount of memory, for their turn.
//
// With --follow every line goes out as it comes: one panel under its
// heading, several with "PANEL | " before each line; the errors of the
// panels follow at the end in registry order.
//
// With --json the records (and errors, as {"panel", "error"} records) go
// out as they come as elements of one array, closed at the end.
void runLogs(const OnceRun& run);

}  // namespace vantorel
