// Panel answers: the body of a successful answer, decoded as the API client
// decodes it, then put through every form the commands show it in: the
// default text form, cells, numbers, compact values and the JSON writer.

#include "core/api_client.h"
#include "core/json_writer.h"
#include "core/readers.h"
#include "core/text.h"
#include "fuzz_input.h"

namespace {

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

  // What listings do with an answer: its object elements, their members.
  std::vector<json> elements = list(value);
  for (const json& element : elements) {
    (void)str(member(element, "name"));
    (void)num(member(element, "size"));
  }
  newestFirst(elements, "createdAt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body = fuzz::text(data, size);

  json any;
  const Err anyErr = decodeBody(body, any, Target::Any);

  // The other targets agree with the decoding of any value.
  json object = json::object({{"untouched", true}});
  const Err objectErr = decodeBody(body, object, Target::Object);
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
  fuzz::check(!decodeBody(body, none, Target::None) && none == 7, "Target::None decodes nothing");

  if (!anyErr)
    showEveryWay(any);
  return 0;
}
