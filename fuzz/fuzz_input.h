#pragma once

// Helpers shared by the fuzz targets: turning libFuzzer's bytes into the
// texts a decoder takes, and stopping loudly when a property fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// `size` bytes at `data` as one text.
inline std::string text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// `size` bytes at `data` cut at every NUL byte: "a\0b" gives "a" and "b",
// an empty input one empty text. Targets that take several texts (argument
// lists, a chain and a key) read them this way.
inline std::vector<std::string> parts(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      out.emplace_back();
    else
      out.back() += static_cast<char>(data[i]);
  }
  return out;
}

// The `k`-th of `texts`, or "" when there are fewer.
inline const std::string& part(const std::vector<std::string>& texts, size_t k) {
  static const std::string none;
  return k < texts.size() ? texts[k] : none;
}

// Stop the run as a crash when `holds` is false, so that libFuzzer keeps the
// input: a broken property is a finding like a sanitizer report.
inline void check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

}  // namespace fuzz
