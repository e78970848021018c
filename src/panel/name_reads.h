#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/api_client.h"
#include "panel/project_document.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

// The reads of a panel that documents are made of, and the lists that name
// what services point at.

// `get` of `proc` with its error worded "PROC: cause".
Err readWorded(const Panel& panel, const std::string& proc, const nlohmann::json& input, nlohmann::json* out,
               Expect expect = Expect::Any);

// `get` of list `proc` with `input` into `answer`; a list the panel refuses
// (an older panel without it, a role that may not read it) is no error and
// leaves `answer` as it was.
Err readList(const Panel& panel, const std::string& proc, const nlohmann::json& input, nlohmann::json& answer);

// Run `reads`, which do not wait on one another, side by side within the
// panel's request limit; each writes only what is its own.
void sideBySide(const std::vector<std::function<void()>>& reads);

// A list of the panel that names things, and what its read gave: each item
// is the name `nameKey` of the id `idKey` in the book's list `list` (see
// `NameBook`).
struct NameList {
  NameList(const char* bookList, const char* procedure, const char* idMember, const char* nameMember,
           nlohmann::json given = nlohmann::json::object())
      : list(bookList), proc(procedure), idKey(idMember), nameKey(nameMember), input(std::move(given)) {}

  const char* list;
  const char* proc;
  const char* idKey;
  const char* nameKey;
  nlohmann::json input;
  nlohmann::json answer;
  Err err;
};

// The name lists of a panel, read in two rounds: the lists that a panel
// answers at once, then the networks of each server (the panel lists one
// server's at a time). The git providers are read with the first round.
class NameReads {
 public:
  explicit NameReads(const Panel& panel);

  // The reads of the first round, and of the second (after the first).
  std::vector<std::function<void()>> first();
  std::vector<std::function<void()>> second();

  // The book of every list as read; fails with the first list's error.
  Result<NameBook> book() const;

  // The answer of the first round's list `proc` ("destination.all",
  // "gitProvider.getAll"): null when the panel refused it or it was not
  // read.
  const nlohmann::json& answer(const std::string& proc) const;
  // Whether the first round reads list `proc`.
  bool reads(const std::string& proc) const;

 private:
  const Panel& panel_;
  std::vector<NameList> lists_;
  std::vector<NameList> networks_;
  nlohmann::json providers_;
  Err providersErr_;
};

}  // namespace vantorel
