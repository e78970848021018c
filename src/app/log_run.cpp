#include "app/log_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/fan_out.h"
#include "app/output.h"
#include "commands/commands.h"
#include "commands/log_output.h"
#include "util/interrupt.h"
#include "util/text.h"

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

// How often the run looks at Ctrl-C and at the time limits of its streams.
constexpr auto kLook = std::chrono::milliseconds(100);
// How much output of streams whose turn has not come may wait in memory;
// past it they wait before they read on.
constexpr size_t kWaitingOutput = 4 << 20;

struct Empty {};

// What `task` returns, or its stop or fault as an error: it runs on a
// worker, where nothing may be thrown.
template <typename T>
Result<T> guarded(const std::function<Result<T>()>& task) {
  try {
    return task();
  } catch (const Fatal& fatal) {
    return {T(), Err(fatal.message)};
  } catch (const std::exception& e) {
    return {T(), Err(e.what())};
  }
}

// Something a stream has to say: text, or a record in JSON mode.
struct Piece {
  std::string text;
  Record rec;
  size_t size() const {
    size_t n = text.size();
    for (const auto& [name, value] : rec)
      n += name.size() + value.size();
    return n;
  }
};

// One container's stream.
struct Stream {
  size_t panel = 0, container = 0;
  enum State { Waiting, Running, Finished } state = Waiting;
  std::atomic<bool> stop{false};
  Clock::time_point deadline;
  std::deque<Piece> pending;  // not yet printed (in registry order only)
  bool discarded = false;     // its output will never be printed
  Err err;
};

// One panel: its targets, then its streams.
struct PanelRun {
  enum State { Waiting, Preparing, Ready } state = Waiting;
  LogTargets targets;
  Err err;
  std::vector<Stream*> streams;
};

class LogRun {
 public:
  LogRun(const OnceRun& once, std::vector<Panel> panels)
      : line_(once.line),
        panels_(std::move(panels)),
        runs_(panels_.size()),
        parallel_(static_cast<size_t>(std::max(once.settings.parallel, 1))),
        requestSeconds_(once.settings.requestTimeout) {
    follow_ = line_.options.has("follow") ? Follow::Yes : Follow::No;
    jsonOut_ = once.report.json();
  }

  // Whether a panel or a stream failed.
  bool failed() const { return failed_.load(); }

  void run() {
    if (follow_ == Follow::Yes && panels_.size() == 1 && !jsonOut_)
      print(headingOf(panels_[0]));
    std::thread look([this] { watch(); });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      spawn();
    }
    if (follow_ == Follow::No)
      printInOrder();
    std::vector<std::thread> workers;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return live_ == 0; });
      workers.swap(threads_);
      over_ = true;
      ended_.notify_all();
    }
    for (auto& t : workers)
      t.join();
    look.join();
    if (follow_ == Follow::Yes)
      printErrors();
    if (jsonOut_)
      records_.close();
  }

 private:
  // Start workers while there is work that no idle worker would take; a
  // new worker counts as idle at once.
  void spawn() {
    const size_t work = (panels_.size() - nextPanel_) + queue_.size();
    while (threads_.size() < parallel_ && live_ - busy_ < work && !interrupted_) {
      ++live_;
      threads_.emplace_back([this] { work_(); });
    }
  }

  void work_() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] {
        return interrupted_ || nextPanel_ < panels_.size() || next() || (preparing_ == 0 && queue_.empty());
      });
      if (interrupted_)
        break;
      if (nextPanel_ < panels_.size()) {
        const size_t i = nextPanel_++;
        ++preparing_;
        ++busy_;
        runs_[i].state = PanelRun::Preparing;
        changed_.notify_all();
        lock.unlock();
        auto targets = guarded<LogTargets>([&] { return logTargets(panels_[i], line_.arg(3), line_.options); });
        lock.lock();
        --busy_;
        --preparing_;
        prepared(i, std::move(targets));
        continue;
      }
      if (Stream* found = next()) {
        Stream& s = *found;
        queue_.erase(queue_.begin());
        s.state = Stream::Running;
        s.deadline = Clock::now() + std::chrono::seconds(requestSeconds_);
        if (interrupted())
          s.stop.store(true);
        ++busy_;
        lock.unlock();
        Err err = guarded<Empty>([&] { return Result<Empty>{{}, read(s)}; }).err;
        lock.lock();
        --busy_;
        s.err = std::move(err);
        s.state = Stream::Finished;
        changed_.notify_all();
        continue;
      }
      break;  // nothing queued and nothing more to come
    }
    --live_;
    changed_.notify_all();
  }

  // The stream to read next, nullptr when none may start now. Without
  // --follow streams start in registry order, and only once every panel
  // before theirs is prepared: a stream whose turn has not come never holds
  // a worker that the one whose turn has come needs.
  Stream* next() {
    if (queue_.empty())
      return nullptr;
    auto first = queue_.begin();
    if (follow_ == Follow::Yes)
      return first->second;
    while (preparedPrefix_ < runs_.size() && runs_[preparedPrefix_].state == PanelRun::Ready)
      ++preparedPrefix_;
    return first->first.first < preparedPrefix_ ? first->second : nullptr;
  }

  // Panel `i` has its targets (or failed): queue its streams.
  void prepared(size_t i, Result<LogTargets> targets) {
    PanelRun& run = runs_[i];
    run.err = targets.err;
    run.targets = std::move(targets.value);
    for (size_t c = 0; !run.err && c < run.targets.containers.size(); ++c) {
      Stream& s = streams_.emplace_back();
      s.panel = i;
      s.container = c;
      run.streams.push_back(&s);
      queue_[{i, c}] = &s;
    }
    run.state = PanelRun::Ready;
    if (nextPanel_ == panels_.size() && preparing_ == 0 && follow_ == Follow::Yes && streams_.size() > parallel_)
      std::fputs(("following " + std::to_string(parallel_) + " of " + std::to_string(streams_.size()) +
                  " streams at once (--parallel " + std::to_string(parallel_) + ")\n")
                     .c_str(),
                 stderr);
    spawn();
    changed_.notify_all();
  }

  // Read stream `s` to its end, its output going where the mode sends it.
  Err read(Stream& s) {
    const Panel& panel = panels_[s.panel];
    const LogTargets& targets = runs_[s.panel].targets;
    const std::string prefix =
        (follow_ == Follow::Yes && panels_.size() > 1 ? panel.Name + " | " : "") + containerPrefix(targets, s.container);
    Report out(jsonOut_, panel.Name, [this, &s](const std::string& text) { say(s, Piece{text, {}}); });
    out.sendRecords([this, &s](const Record& rec) { say(s, Piece{"", rec}); });
    return readLogsOf(panel, targets, s.container, follow_, s.stop,
                      [&](const std::string& line) { showLogLine(out, panel.Name, prefix, line); });
  }

  // Stream `s` has `piece` to say: out at once when following or when its
  // turn has come; otherwise kept, waiting first while too much is kept.
  void say(Stream& s, Piece piece) {
    if (follow_ == Follow::Yes) {
      emit(piece);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return s.discarded || interrupted_ || head_ == &s || waiting_ < kWaitingOutput; });
    if (s.discarded)
      return;
    waiting_ += piece.size();
    s.pending.push_back(std::move(piece));
    changed_.notify_all();
  }

  void emit(const Piece& piece) {
    if (jsonOut_)
      records_.add(piece.rec);
    else
      print(piece.text);
  }

  void emitError(size_t i, const Err& err, const std::string& prefix) {
    failed_.store(true);
    if (jsonOut_)
      records_.add({{"panel", panels_[i].Name}, {"error", errorText(panels_[i], err)}});
    else
      print(prefix + "  error: " + visible(errorText(panels_[i], err)) + "\n");
  }

  // Without --follow: print panel after panel, stream after stream, as a
  // serial run would, each stream's output as it comes once its turn has
  // come.
  void printInOrder() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t i = 0; i < panels_.size(); ++i) {
      PanelRun& run = runs_[i];
      changed_.wait(lock, [&] { return run.state != PanelRun::Waiting || interrupted_; });
      if (run.state == PanelRun::Waiting)
        return;  // interrupted before it began: nor will any after it
      if (!jsonOut_) {
        lock.unlock();
        print(headingOf(panels_[i]));
        lock.lock();
      }
      changed_.wait(lock, [&] { return run.state == PanelRun::Ready; });
      if (run.err) {
        lock.unlock();
        emitError(i, run.err, "");
        lock.lock();
        continue;
      }
      bool failed = false;
      for (Stream* s : run.streams) {
        if (failed) {
          drop(*s);
          continue;
        }
        head_ = s;
        changed_.notify_all();
        for (;;) {
          changed_.wait(lock, [&] {
            return !s->pending.empty() || s->state == Stream::Finished || (s->state == Stream::Waiting && interrupted_);
          });
          if (s->pending.empty() && s->state == Stream::Waiting)
            return;  // interrupted before it began: nor did any after it
          if (s->pending.empty())
            break;
          std::deque<Piece> out = std::move(s->pending);
          s->pending.clear();
          for (const Piece& piece : out)
            waiting_ -= piece.size();
          changed_.notify_all();
          lock.unlock();
          for (const Piece& piece : out)
            emit(piece);
          lock.lock();
        }
        head_ = nullptr;
        if (s->err) {
          failed = true;
          lock.unlock();
          emitError(i, s->err, "");
          lock.lock();
        }
      }
    }
  }

  // Never print `s`: a serial run would have stopped at an earlier
  // container of its panel.
  void drop(Stream& s) {
    s.discarded = true;
    s.stop.store(true);
    for (const Piece& piece : s.pending)
      waiting_ -= piece.size();
    s.pending.clear();
    queue_.erase({s.panel, s.container});
    if (s.state == Stream::Waiting)
      s.state = Stream::Finished;
    changed_.notify_all();
  }

  // With --follow: each panel's first error, in registry order.
  void printErrors() {
    for (size_t i = 0; i < panels_.size(); ++i) {
      const PanelRun& run = runs_[i];
      Err err = run.err;
      for (const Stream* s : run.streams)
        if (!err && s->err)
          err = s->err;
      if (err)
        emitError(i, err, panels_.size() > 1 ? visible(panels_[i].Name) + " | " : "");
    }
  }

  // Until the run is over: pass Ctrl-C on to every stream, and end a
  // stream that reads past the request time limit without --follow.
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!over_) {
      ended_.wait_for(lock, kLook);
      const bool stopAll = interrupted();
      if (stopAll && !interrupted_) {
        interrupted_ = true;
        changed_.notify_all();
      }
      const auto now = Clock::now();
      for (Stream& s : streams_)
        if (s.state == Stream::Running && (stopAll || (follow_ == Follow::No && now >= s.deadline)))
          s.stop.store(true);
    }
  }

  const CommandLine& line_;
  const std::vector<Panel> panels_;
  std::vector<PanelRun> runs_;
  const size_t parallel_;
  const long requestSeconds_;  // each stream's time limit without --follow
  std::atomic<bool> failed_{false};
  Follow follow_ = Follow::No;
  bool jsonOut_ = false;
  RecordStream records_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable ended_;  // wakes `watch` at the end
  std::deque<Stream> streams_;
  std::map<std::pair<size_t, size_t>, Stream*> queue_;  // waiting streams, registry order first
  size_t nextPanel_ = 0;   // the next panel to prepare
  size_t preparing_ = 0;   // panels being prepared
  size_t preparedPrefix_ = 0;  // the leading panels that are prepared
  std::vector<std::thread> threads_;
  size_t live_ = 0;        // workers not yet ended
  size_t busy_ = 0;        // workers on a task
  Stream* head_ = nullptr; // the stream whose output goes out as it comes
  size_t waiting_ = 0;     // bytes kept for streams whose turn has not come
  bool interrupted_ = false;
  bool over_ = false;
};

}  // namespace

void runLogs(const OnceRun& once) {
  std::vector<Panel> panels = once.pick(once.line.arg(2));
  InterruptScope interrupts;  // Ctrl-C ends every stream, and the requests between them
  LogRun run(once, std::move(panels));
  run.run();
  if (run.failed())
    once.report.fail();
}

}  // namespace vantorel
