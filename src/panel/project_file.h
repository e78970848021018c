#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "util/err.h"

namespace vantorel {

// A project document read back from its file: the same JSON model that
// `projectDocument` builds and `export` writes.

// Whether command word `word` names a document file rather than a panel:
// a file that can be read, a word that holds a "/" or ends in .yaml, .yml
// or .json.
bool namesDocumentFile(const std::string& word);

// Where a document held sealed secrets, each place worded as its errors
// name it: "production/api env TOKEN", "production/api security password",
// "project env SHARED".
using SealedPlaces = std::set<std::string>;

// Whether `document` is a whole panel's (objects and projects, "projects"
// a list of what a project document's "project" holds) rather than one
// project's.
bool isPanelDocument(const nlohmann::json& document);

// The document in the file at `path`, by `readDocument`. Fails as it does,
// and with "open PATH: cause" or "read PATH: cause" when the file cannot be
// read.
Result<nlohmann::json> readDocumentFile(const std::string& path, SealedPlaces* sealed = nullptr);

// The document of `text`, the content of the file named `name`: JSON when it
// starts with "{", YAML otherwise (`readYAML`), of format kDocumentFormat,
// with every sealed secret (an environment text's value, a member secret by
// its name, the password of a repository address) opened with
// VANTOREL_PASSPHRASE. Placeholders of hidden secrets stay as they are.
// Fails with an error that starts with "NAME: ": malformed text (with the
// line, for YAML), a document that is no mapping or has no project, an
// unknown format, and a sealed secret without the passphrase or that it
// cannot open (naming where the secret is, never its value). The places of
// the opened secrets go into `sealed` when it is given.
Result<nlohmann::json> readDocument(const std::string& text, const std::string& name,
                                    SealedPlaces* sealed = nullptr);

}  // namespace vantorel
