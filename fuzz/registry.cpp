// The registry file: panels.json as another program or a hand edit may have
// left it, decoded into panels; what decodes is written and read back.

#include "panel/registry.h"
#include "fuzz_input.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Panel> panels = {{"kept", "https://kept.example", "k"}};
  if (Err err = decodeRegistry(fuzz::text(data, size), panels)) {
    fuzz::check(panels.size() == 1 && panels[0].Name == "kept", "a refused file leaves the panels untouched");
    return 0;
  }
  std::vector<Panel> again;
  fuzz::check(!decodeRegistry(encodeRegistry(panels), again), "the written registry reads back");
  fuzz::check(again.size() == panels.size(), "the written registry holds every panel");
  for (size_t i = 0; i < panels.size(); ++i)
    fuzz::check(again[i].Name == panels[i].Name && again[i].URL == panels[i].URL &&
                    again[i].APIKey == panels[i].APIKey,
                "the written registry keeps every name, address and key");
  return 0;
}
