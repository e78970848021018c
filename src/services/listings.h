#pragma once

#include <string>

// True when `status` is exactly "done" or "running".
bool isActive(const std::string& status);

// "active" or "inactive" by `isActive` of `status`.
std::string state(const std::string& status);
