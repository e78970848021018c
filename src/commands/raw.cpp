// raw NAME METHOD PATH [JSON]: one API call by hand.
#include "commands/commands.h"
#include "panel/api_client.h"
#include "util/decoding.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace vantorel {

using nlohmann::json;

void cmdRaw(const Panel& panel, const CommandLine& line, Report& out) {
  json input;
  bool hasInput = false;
  // An empty fifth argument counts as no input, so the call gets a null pointer.
  const std::string text = line.arg(5);
  if (!text.empty()) {
    if (Err e = decodeAnswer(text, &input))
      die("bad JSON: " + e.text());
    // The text `null` passes this check too and still sets hasInput: the call then gets a pointer
    // to a JSON null, not a null pointer.
    if (!input.is_object() && !input.is_null())
      die("bad JSON: expected a JSON object, got " + std::string(input.type_name()));
    hasInput = true;
  }
  json answer;
  if (Err err = call(panel, upper(line.arg(3)), line.arg(4), hasInput ? &input : nullptr, &answer))
    die(err.text());
  out.print(writeJSON(answer, Layout::Indented) + "\n");
}

}  // namespace vantorel
