#include "commands/log_output.h"

#include "panel/log_stream.h"
#include "util/text.h"

namespace vantorel {

void showLogLine(Report& out, const std::string& panel, const std::string& prefix, const std::string& line) {
  if (!out.json()) {
    out.print(prefix + visible(line) + "\n");
    return;
  }
  const LogLine split = splitTimestamp(line);
  Record rec = {{"panel", panel}, {"line", split.text}};
  if (!split.time.empty())
    rec["time"] = split.time;
  out.record(rec);
}

}  // namespace vantorel
