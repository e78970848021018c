#pragma once

#include "core/err.h"

// The HTTP status with which a panel refused a call that failed with `err`
// (its text then begins with the status line, as "401 Unauthorized: ..."),
// or 0 when the call failed otherwise (no answer, an undecodable answer).
int refusalStatus(const Err& err);
