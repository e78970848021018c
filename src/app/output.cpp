/*
 * Carries what commands report to standard output. A report from reportFor prints its text as it
 * comes; its records go through collect into the shared OutputState, where they wait for flush to
 * print them as one array. RecordStream writes such an array piece by piece instead. It has its
 * own lock, whereas the shared state has none, so collect and flush must not run at the same time.
 */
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
  // The flag is only ever set here, so a panel that succeeds later cannot hide an earlier failure.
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

void RecordStream::add(const Record& rec) {
  // The lock is held until the element is printed, so elements from several threads cannot mix or
  // both open the array.
  std::lock_guard<std::mutex> hold(mutex_);
  if (closed_)
    return;
  // The element as an indented array shows it: one level deeper.
  std::string element = writeJSON(nlohmann::json(rec), Layout::Indented);
  // The separator goes before an element, not after it, so no comma is left behind the last one.
  std::string text = opened_ ? ",\n  " : "[\n  ";
  for (char c : element) {
    text += c;
    if (c == '\n')
      text += "  ";
  }
  opened_ = true;
  print(text);
}

void RecordStream::close() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (closed_)
    return;
  closed_ = true;
  print(opened_ ? "\n]\n" : writeJSON(nlohmann::json::array(), Layout::Indented) + "\n");
}

}  // namespace vantorel
