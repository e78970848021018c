/*
 * Turns what a command reports into text or records. In text mode tables and messages go to write_
 * at once; in JSON mode they pass through keep, which hands each record to the sink or, without
 * one, stores it until takeRecords. Setting a sink does not move records stored earlier.
 */
#include "commands/report.h"

#include "util/colour.h"
#include "util/columns.h"
#include "util/dry_run.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

namespace {

// Colour the data cells of the columns that hold a state or a verdict.
void paintStates(Table& rows) {
  // Needs at least a header row; table returns early on an empty one.
  const auto& header = rows[0];
  for (size_t j = 0; j < header.size(); ++j) {
    const std::string& name = header[j];
    if (name != "STATE" && name != "STATUS" && name != "LEVEL" && name != "HEALTH")
      continue;
    for (size_t i = 1; i < rows.size(); ++i)
      if (j < rows[i].size())
        rows[i][j] = paintState(rows[i][j]);
  }
}

}  // namespace

Report::Report(bool jsonOut, std::string panel, std::function<void(const std::string&)> write)
    : json_(jsonOut), panel_(std::move(panel)), write_(std::move(write)) {}

void Report::table(const Table& rows) {
  if (rows.empty())
    return;
  if (!json_) {
    Table shown = rows;
    // Cells go through visible before painting, so it never meets what paintState adds.
    for (auto& row : shown)
      for (auto& cell : row)
        cell = visible(cell);
    if (colour_)
      paintStates(shown);
    write_(alignTable(shown));
    return;
  }
  const auto& header = rows[0];
  for (size_t i = 1; i < rows.size(); ++i) {
    Record rec;
    if (!panel_.empty())
      rec["panel"] = panel_;
    // A row shorter than the header gives a record without the missing members; extra cells are
    // dropped.
    for (size_t j = 0; j < header.size() && j < rows[i].size(); ++j)
      rec[lower(header[j])] = rows[i][j];
    keep(rec);
  }
}

void Report::done(const std::string& message) {
  // A dry run changed nothing: its "would ..." lines stand in for results.
  if (dryRun())
    return;
  planned(message);
}

void Report::done(const std::string& message, const Record& details, const std::string& detailLine) {
  if (dryRun())
    return;
  if (!json_) {
    planned(message);
    planned(detailLine);
    return;
  }
  Record rec = details;
  // Set after the copy, so these two replace members of the same name in `details`. Unlike in
  // table, an empty panel name is recorded too.
  rec["panel"] = panel_;
  rec["result"] = message;
  keep(rec);
}

void Report::planned(const std::string& message) {
  if (json_)
    keep({{"panel", panel_}, {"result", message}});
  else
    write_("  " + visible(message) + "\n");
}

void Report::record(const Record& rec) {
  keep(rec);
}

void Report::print(const std::string& text) {
  write_(text);
}

void Report::keep(const Record& rec) {
  if (sink_)
    sink_(rec);
  else
    records_.push_back(rec);
}

std::vector<Record> Report::takeRecords() {
  // The exchange leaves an empty list, so a second call returns only newer records.
  return std::exchange(records_, {});
}

}  // namespace vantorel
