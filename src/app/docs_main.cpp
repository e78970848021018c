// Writes the documents made from the command table at build time:
//   vantorel-docs man VERSION    the manual page vantorel(1)
//   vantorel-docs bash|zsh|fish  the completion script of that shell
#include <cstdio>
#include <string>

#include "app/completion.h"
#include "app/man_page.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  std::string text;
  if (what == "man" && argc > 2)
    text = vantorel::manPage(argv[2]);
  else
    text = vantorel::completionScript(what);
  if (text.empty()) {
    std::fputs("usage: vantorel-docs man VERSION | bash | zsh | fish\n", stderr);
    return 2;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
