#pragma once

#include <string>

namespace vantorel {

// The service name a repository URL suggests to `deploy`: its last path
// element without ".git" (".../org/shop-api.git/" gives "shop-api"); ""
// when the URL has no usable last element.
std::string nameFromRepo(std::string repo);

}  // namespace vantorel
