/*
 * Follows the logs of the selected panels at once, with one thread for each panel. SIGINT and
 * SIGTERM set a shared flag that also aborts requests. Each thread prints through its panel's
 * Report and leaves its error in its own slot; once all are joined, the reports are collected and
 * the errors shown in the order `pick` gave.
 */
#include "app/log_follow.h"

#include <signal.h>

#include <mutex>
#include <thread>

#include "app/fan_out.h"
#include "app/output.h"
#include "commands/commands.h"
#include "http/client.h"
#include "util/text.h"

namespace vantorel {

namespace {

void interrupted(int) {
  logsInterrupted().store(true);
}

}  // namespace

void followLogs(const CommandLine& line) {
  const std::vector<Panel> panels = pick(line.arg(2));
  struct sigaction action {};
  action.sa_handler = interrupted;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  abortRequestsWhen(&logsInterrupted());  // requests between streams end on Ctrl-C too

  OutputState& state = output();
  const bool several = panels.size() > 1;
  // Held by the callback of each report while it prints, so that texts of two panels go out one
  // after the other.
  std::mutex lock;
  std::vector<Report> reports;
  reports.reserve(panels.size());
  for (const Panel& panel : panels)
    reports.emplace_back(state.jsonOut, panel.Name, [&lock](const std::string& text) {
      std::lock_guard<std::mutex> hold(lock);
      print(text);
    });
  std::vector<Err> errors(panels.size());
  std::vector<std::thread> readers;
  // `i` is copied because the loop moves on while the thread runs; the vectors are captured by
  // reference and must not be resized from here on.
  for (size_t i = 0; i < panels.size(); ++i)
    readers.emplace_back([&, i] {
      const Panel& panel = panels[i];
      if (!several)
        reports[i].print("\n== " + visible(panel.Name) + " (" + visible(panel.URL) + ")\n");
      errors[i] = cmdLogs(panel, line.arg(3), line.options, reports[i], several ? visible(panel.Name) + " | " : "");
    });
  for (auto& reader : readers)
    reader.join();
  for (size_t i = 0; i < panels.size(); ++i) {
    collect(reports[i]);
    if (!errors[i])
      continue;
    state.failed = true;
    if (state.jsonOut)
      state.records.push_back({{"panel", panels[i].Name}, {"error", errors[i].text()}});
    else
      print((several ? visible(panels[i].Name) + " | " : "") + "  error: " + visible(errors[i].text()) + "\n");
  }
}

}  // namespace vantorel
