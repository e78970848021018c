#include "app/fan_out.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "app/output.h"
#include "http/url.h"
#include "util/dry_run.h"
#include "util/text.h"

namespace vantorel {

namespace {

// One panel's turn: its output as the action makes it, and how it ended.
struct Slot {
  std::string text;         // not yet printed
  std::vector<Record> records;
  Err err;
  bool failed = false;      // the report asked for exit status 1
  bool finished = false;
  std::exception_ptr thrown;  // a stop or a fault inside the action
};

// The slots of one fan-out and the lock that guards them. Workers append to
// their own slot; the printer (the calling thread) prints slot after slot.
class Board {
 public:
  explicit Board(size_t count) : slots_(count) {}

  void write(size_t i, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[i].text += text;
    changed_.notify_all();
  }

  void finish(size_t i, Report& report, Err err, std::exception_ptr thrown) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[i];
    slot.records = report.takeRecords();
    slot.failed = report.failed();
    slot.err = std::move(err);
    slot.thrown = std::move(thrown);
    slot.finished = true;
    changed_.notify_all();
  }

  // Print slot `i` as it fills, until its action ends; then hand over how
  // it ended.
  Slot drain(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Slot& slot = slots_[i];
      if (!slot.text.empty()) {
        std::string text = std::move(slot.text);
        slot.text.clear();
        lock.unlock();
        print(text);
        lock.lock();
        continue;
      }
      if (slot.finished)
        return std::move(slot);
      changed_.wait(lock);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
};

// Serve panel `i` of `panels` into its slot; false when the action stopped
// the process.
bool serve(Board& board, const std::vector<Panel>& panels, size_t i, const Action& action, bool jsonOut) {
  const Panel& panel = panels[i];
  Report report(jsonOut, panel.Name, [&board, i](const std::string& text) { board.write(i, text); });
  report.useColour(output().colour);
  if (!jsonOut)
    report.print(headingOf(panel));
  Err err;
  std::exception_ptr thrown;
  try {
    DryRunScope planned([&report](const std::string& line) { report.planned(line); });
    err = action(panel, report);
  } catch (...) {
    thrown = std::current_exception();
  }
  const bool stopped = thrown != nullptr;
  board.finish(i, report, std::move(err), std::move(thrown));
  return !stopped;
}

}  // namespace

std::string headingOf(const Panel& panel) {
  return "\n== " + visible(panel.Name) + " (" + visible(maskUserinfo(panel.URL)) + ")\n";
}

std::string errorText(const Panel& panel, const Err& err) {
  const PasswordSpan span = passwordSpan(panel.URL);
  if (span.start == std::string::npos || span.size == 0)
    return err.text();
  return err.redacted(panel.URL.substr(span.start, span.size)).text();
}

std::vector<Panel> pick(const std::string& name) {
  auto [panels, err] = load();
  if (err)
    die(err.text());
  if (name.empty() || name == "all") {
    if (panels.empty())
      die("no panels; run: panel add");
    if (Err closed = keysOpen(panels))
      die(closed.text());
    return panels;
  }
  for (const Panel& p : panels)
    if (p.Name == name) {
      if (Err closed = keysOpen({p}))
        die(closed.text());
      return {p};
    }
  die("unknown panel " + quote(name));
}

Panel pickOne(const std::string& name, const std::string& refusal) {
  if (name.empty() || name == "all") {
    auto [sealed, err] = loadFileSealed();
    if (!err && withEnvironment(std::move(sealed)).size() > 1)
      die(refusal);
  }
  return pick(name).front();
}

void each(const std::string& name, const Action& action, int parallel) {
  OutputState& state = output();
  const std::vector<Panel> panels = pick(name);
  const bool jsonOut = state.jsonOut;
  Board board(panels.size());

  // Workers take the next panel in registry order, so with one worker the
  // requests go out exactly as in a serial run.
  std::mutex nextLock;
  size_t next = 0;
  auto work = [&] {
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> lock(nextLock);
        if (next == panels.size())
          return;
        i = next++;
      }
      if (!serve(board, panels, i, action, jsonOut)) {
        // As in a serial run, nothing after a stop is served.
        std::lock_guard<std::mutex> lock(nextLock);
        next = panels.size();
        return;
      }
    }
  };
  const size_t workers = std::min(panels.size(), static_cast<size_t>(std::max(parallel, 1)));
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w)
    threads.emplace_back(work);

  std::exception_ptr stop;
  for (size_t i = 0; i < panels.size() && !stop; ++i) {
    Slot slot = board.drain(i);
    for (Record& rec : slot.records)
      state.records.push_back(std::move(rec));
    if (slot.failed)
      state.failed = true;
    if (slot.thrown) {
      stop = slot.thrown;
      break;
    }
    if (slot.err) {
      state.failed = true;
      if (slot.err.kind() == Failure::Interrupted)
        state.interrupted = true;
      if (jsonOut)
        state.records.push_back({{"panel", panels[i].Name}, {"error", errorText(panels[i], slot.err)}});
      else
        print("  error: " + visible(errorText(panels[i], slot.err)) + "\n");
    }
  }
  for (std::thread& t : threads)
    t.join();
  if (stop)
    std::rethrow_exception(stop);
}

}  // namespace vantorel
