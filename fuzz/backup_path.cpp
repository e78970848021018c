// Backup file paths: where a downloaded backup lands, made from the download
// folder and the object key that storage lists. The input is the folder and
// the key, separated by a NUL byte.

#include "util/files.h"
#include "fuzz_input.h"

using namespace vantorel;

namespace {

std::vector<std::string> elementsOf(const std::string& path) {
  std::vector<std::string> elements;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    elements.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos)
      return elements;
    start = slash + 1;
  }
}

// A clean path: "/", ".", or elements joined by single slashes with no ".",
// no empty element, and ".." only leading a relative path.
void checkClean(const std::string& path) {
  fuzz::check(!path.empty(), "a clean path is not empty");
  if (path == "/" || path == ".")
    return;
  const bool rooted = path[0] == '/';
  const std::vector<std::string> elements = elementsOf(rooted ? path.substr(1) : path);
  bool climbing = !rooted;
  for (const std::string& element : elements) {
    fuzz::check(!element.empty() && element != ".", "a clean path has no empty or \".\" element");
    if (element == "..")
      fuzz::check(climbing, "\"..\" only leads a relative clean path");
    else
      climbing = false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> texts = fuzz::parts(data, size);
  const std::string& dir = texts[0];
  const std::string& key = fuzz::part(texts, 1);

  const std::string cleanDir = cleanPath(dir);
  checkClean(cleanDir);
  fuzz::check(cleanPath(cleanDir) == cleanDir, "cleanPath of a clean path changes nothing");

  const std::string file = lastElement(key);
  fuzz::check(file.find('/') == std::string::npos, "the last element of a key holds no slash");
  fuzz::check(key.size() >= file.size() && key.compare(key.size() - file.size(), file.size(), file) == 0,
              "the last element ends the key");

  // The download of `key` into `dir` for panel "p" stays directly in `dir`,
  // whatever the key holds.
  if (!dir.empty()) {
    const std::string path = cleanPath(dir + "/p-" + file);
    const std::string folder = cleanDir == "." ? "" : cleanDir == "/" ? "/" : cleanDir + "/";
    fuzz::check(path == folder + "p-" + file, "a downloaded backup lands directly in the download folder");
  }
  return 0;
}
