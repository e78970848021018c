#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "commands/report.h"

namespace vantorel {

// Process-wide output state, owned by the entry.
struct OutputState {
  bool jsonOut = false;          // --json was given
  bool failed = false;           // the exit status will be 1
  bool interrupted = false;      // a failure was Ctrl-C's: the exit status will be 130 instead
  bool colour = false;           // paint states: a terminal, not JSON, no NO_COLOR
  std::vector<Record> records;   // collected in JSON mode until `flush`
  bool ownDocument = false;      // the command printed its one JSON document itself (raw)
};
OutputState& output();

// Write `text` to standard output as it is, at once.
void print(const std::string& text);

// A report for `panel` ("" for none) that writes its text to standard
// output as it comes.
Report reportFor(const std::string& panel);

// Take over what `report` recorded and whether it failed.
void collect(Report& report);

// In JSON mode print the collected records as one indented array and empty
// the list; nothing in text mode, nor after a command that printed its own
// document, so standard output stays one JSON document.
void flush();

// One JSON array of records written to standard output as they come, for
// a command that prints its document itself: the bytes `flush` prints for
// the same records, "[" going out with the first record and "]" (or "[]"
// when there was none) with `close`. Safe to use from several threads.
class RecordStream {
 public:
  // Write `rec` as the next element, at once.
  void add(const Record& rec);
  // End the array; later calls of `add` and `close` do nothing.
  void close();

 private:
  std::mutex mutex_;
  bool opened_ = false;
  bool closed_ = false;
};

}  // namespace vantorel
