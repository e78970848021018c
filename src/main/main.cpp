/*
 * Passes the arguments after the program name to entry and returns its status.
 */
#include <string>
#include <vector>

#include "main/dispatch.h"

int main(int argc, char** argv) {
  return entry(std::vector<std::string>(argv + 1, argv + argc));
}
