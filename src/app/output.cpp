#include "app/output.h"

#include <cstdio>

#include "util/json_writer.h"

namespace vantorel {

OutputState& output() {
  static OutputState state;
  return state;
}

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // What a command has said is out before it waits on a slow peer.
  std::fflush(stdout);
}

Report reportFor(const std::string& panel) {
  Report report(output().jsonOut, panel, print);
  report.useColour(output().colour);
  return report;
}

void collect(Report& report) {
  OutputState& state = output();
  for (Record& rec : report.takeRecords())
    state.records.push_back(std::move(rec));
  if (report.failed())
    state.failed = true;
}

void flush() {
  OutputState& state = output();
  if (!state.jsonOut || state.ownDocument)
    return;
  nlohmann::json array = nlohmann::json::array();
  for (const auto& rec : state.records)
    array.push_back(nlohmann::json(rec));
  print(writeJSON(array, Layout::Indented) + "\n");
  state.records.clear();
}

}  // namespace vantorel
