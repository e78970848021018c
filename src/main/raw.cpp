/*
 * Sends one hand-written API request to a single panel and prints the answer as indented JSON. The
 * body is checked before the request goes out.
 */
#include "core/api_client.h"
#include "core/decoding.h"
#include "core/json_writer.h"
#include "core/output.h"
#include "core/registry.h"
#include "main/commands.h"

void cmdRaw(const CommandLine& line) {
  Panel panel = pick(line.arg(2)).front();
  json input;
  bool hasInput = false;
  const std::string text = line.arg(5);
  if (!text.empty()) {
    if (Err e = decodeAnswer(text, &input))
      die("bad JSON: " + e.text());
    // A literal null passes and is handed to call as input, whereas an absent word 5 hands over no
    // input at all.
    if (!input.is_object() && !input.is_null())
      die("bad JSON: expected a JSON object, got " + std::string(input.type_name()));
    hasInput = true;
  }
  std::string method = line.arg(3);
  for (char& c : method)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  json answer;
  if (Err err = call(panel, method, line.arg(4), hasInput ? &input : nullptr, &answer))
    die(err.text());
  print(writeJSON(answer, Layout::Indented) + "\n");
}
