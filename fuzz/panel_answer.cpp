// Panel answers: the body of a successful answer, decoded as the API client
// decodes it, then put through every form the commands show it in: the
// default text form, cells, numbers, compact values and the JSON writer.

#include "http/client.h"
#include "util/json_writer.h"
#include "util/columns.h"
#include "util/readers.h"
#include "util/text.h"
#include "fuzz_input.h"

using namespace vantorel;
using nlohmann::json;

namespace {

// What `visible` gives a terminal holds no control character: no C0 byte
// but tab and line feed, no DEL, no C1 character (UTF-8 C2 80 to C2 9F).
void checkVisible(const std::string& shown) {
  for (size_t i = 0; i < shown.size(); ++i) {
    const unsigned char c = shown[i];
    const bool control = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f ||
                         (c == 0xc2 && i + 1 < shown.size() && (shown[i + 1] & 0xe0) == 0x80);
    fuzz::check(!control, "visible text holds no control character");
  }
}

// Read back what `writeJSON` wrote; a failure is a finding.
json reread(const std::string& written) {
  json value = json::parse(written, nullptr, false);
  fuzz::check(!value.is_discarded(), "writeJSON writes JSON that reads back");
  return value;
}

void showEveryWay(const json& value) {
  (void)textOf(value);
  (void)str(value);
  (void)num(value);
  (void)compact(value);
  const std::string flat = writeJSON(value);
  const std::string indented = writeJSON(value, Layout::Indented);
  fuzz::check(writeJSON(reread(flat)) == writeJSON(reread(indented)),
              "the compact and the indented JSON form hold the same value");

  (void)readsAsNumber(value);
  checkVisible(visible(str(value)));

  // What listings do with an answer: its object elements, newest first, as
  // the rows of a table whose cells are made visible before alignment.
  std::vector<json> elements = list(value);
  newestFirst(elements, "createdAt");
  std::vector<std::vector<std::string>> rows = {{"NAME", "SIZE", "CREATED"}};
  for (const json& element : elements) {
    (void)num(member(element, "size"));
    rows.push_back({visible(str(member(element, "name"))), visible(str(member(element, "size"))),
                    visible(str(member(element, "createdAt")))});
  }
  checkVisible(alignTable(rows));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body = fuzz::text(data, size);

  json any;
  const Err anyErr = decodeBody(body, any, Expect::Any);

  // The other targets agree with the decoding of any value.
  json object = json::object({{"untouched", true}});
  const Err objectErr = decodeBody(body, object, Expect::Object);
  if (anyErr)
    fuzz::check(static_cast<bool>(objectErr), "what does not decode fails for an object target too");
  else if (any.is_object())
    fuzz::check(!objectErr && object.is_object() && object.size() == any.size(),
                "an object answer decodes for an object target");
  else if (any.is_null())
    fuzz::check(!objectErr && object["untouched"] == true, "null leaves an object target untouched");
  else
    fuzz::check(static_cast<bool>(objectErr), "a non-object answer fails for an object target");
  json none = 7;
  fuzz::check(!decodeBody(body, none, Expect::None) && none == 7, "Expect::None decodes nothing");

  if (!anyErr)
    showEveryWay(any);
  return 0;
}
