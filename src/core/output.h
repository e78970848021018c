#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/err.h"

struct Panel;

// One JSON output record: member name to text.
using Record = std::map<std::string, std::string>;
// A table: the header row, then the data rows, each as wide as the header.
using Table = std::vector<std::vector<std::string>>;
// What a command runs once for each selected panel.
using Action = std::function<Err(const Panel&)>;

// Process-wide output state.
struct OutputState {
  bool jsonOut = false;          // --json was given
  bool failed = false;           // the exit status will be 1
  std::string current;           // the panel being served, "" outside the fan-out
  std::vector<Record> records;   // collected in JSON mode until `flush`
};
OutputState& output();

// Run `action` once for every panel that `name` selects, in registry order,
// reporting a failing panel and going on with the next.
void each(const std::string& name, const Action& action);

// Print `rows` as aligned columns, or record each data row in JSON mode.
void table(const Table& rows);

// Print or record one result message.
void done(const std::string& message);

// Append a record of the caller's own shape (JSON mode only).
void record(const Record& rec);

// In JSON mode print the collected records as one indented array and empty
// the list; nothing in text mode.
void flush();

// Stop the process at once with "error: `message`" on standard error and
// status 1. Nothing is flushed.
[[noreturn]] void die(const std::string& message);

// Write `text` to standard output as it is.
void print(const std::string& text);

// `rows` laid out the way the tool aligns tables: every column but the last
// as wide as its widest cell in characters plus two blanks.
std::string alignTable(const Table& rows);
