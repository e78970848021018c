/*
 * Passes the arguments after the program path to the entry and returns its status.
 */
#include <string>
#include <vector>

#include "app/dispatch.h"

int main(int argc, char** argv) {
  return vantorel::entry(std::vector<std::string>(argv + 1, argv + argc));
}
