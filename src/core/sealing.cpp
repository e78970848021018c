#include "core/sealing.h"

// Sealing is not built yet: keys are stored as they are.

std::string seal(const std::string& key) {
  return key;
}

std::pair<std::string, Err> unseal(const std::string& stored) {
  if (stored.rfind("enc:", 0) == 0)
    return {"", Err("config is encrypted; set VANTOREL_PASSPHRASE")};
  return {stored, Err()};
}
