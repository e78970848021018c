#include "core/refusal.h"

#include <cctype>

int refusalStatus(const Err& err) {
  const std::string& text = err.text();
  if (!err || text.size() < 3)
    return 0;
  for (size_t i = 0; i < 3; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return 0;
  // Transport failures begin with the method; status lines with the code
  // followed by the reason phrase or directly by ": ".
  if (text.size() > 3 && text[3] != ' ' && text[3] != ':')
    return 0;
  int code = std::stoi(text.substr(0, 3));
  return code >= 300 ? code : 0;
}
