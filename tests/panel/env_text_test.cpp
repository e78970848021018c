#include "panel/env_text.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

TEST(MergeEnv, Cases) {
  struct Case {
    std::string name, current;
    std::vector<std::string> set, unset;
    std::string want;
  };
  const std::string base = "A=1\nFOO=0\n# note\n";
  const std::vector<Case> cases = {
      {"replace in place", base, {"FOO=1"}, {}, "A=1\nFOO=1\n# note"},
      {"append new key", base, {"NEW=x"}, {}, "A=1\nFOO=0\n# note\nNEW=x"},
      {"last of repeated sets wins", base, {"FOO=a", "FOO=b"}, {}, "A=1\nFOO=b\n# note"},
      {"prefix of another key", "AB=2", {"A=9"}, {}, "AB=2\nA=9"},
      {"commented key", "#A=1", {"A=9"}, {}, "#A=1\nA=9"},
      {"export prefix", "export A=1", {"A=9"}, {}, "export A=1\nA=9"},
      {"blank before =", "A =1", {"A=9"}, {}, "A =1\nA=9"},
      {"only the first duplicate replaced", "A=1\nA=2", {"A=3"}, {}, "A=3\nA=2"},
      {"unset removes the first only", "FOO=1\nX=2\nFOO=3\n", {}, {"FOO"}, "X=2\nFOO=3"},
      {"unset unknown key", "A=1", {}, {"B"}, "A=1"},
      {"nothing to do drops trailing line feeds", "A=1\n\n\n", {}, {}, "A=1"},
      {"only line feeds is one empty line", "\n\n", {"A=1"}, {}, "\nA=1"},
      {"empty text", "", {"A=1"}, {}, "A=1"},
      {"empty text stays empty", "", {}, {"A"}, ""},
      {"item without = is ignored", "A=1\n", {"FOO"}, {}, "A=1"},
      {"value holding =", "A=1", {"A=x=y"}, {}, "A=x=y"},
      {"empty value", "A=1", {"A="}, {}, "A="},
      {"blank lines inside stay", "A=1\n\nB=2\n", {"B=3"}, {}, "A=1\n\nB=3"},
      {"set then unset", "A=1", {"B=2"}, {"A"}, "B=2"},
      {"carriage returns are opaque", "A=1\r\n", {"A=2"}, {}, "A=2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mergeEnv(c.current, c.set, c.unset), c.want) << c.name;
}

TEST(EnvFileLines, CommentsOutOtherLinesAsWritten) {
  struct Case {
    std::string name, content;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"plain lines", "A=1\nB=2\n", {"A=1", "B=2"}},
      {"blank ends trimmed", "\n\n  A=1  \n\n", {"A=1"}},
      {"inner lines kept as they are", "A=1\n  B=2  \n\nC=3", {"A=1", "  B=2  ", "", "C=3"}},
      {"comments, indented too", "# a\n  # b\nA=1\n\t#C=3", {"A=1"}},
      {"a commented-out variable is no variable", "#A=1", {}},
      {"a mark after the value is no comment", "A=1 # note", {"A=1 # note"}},
      {"lines without = are kept", "export A=1\nno equals", {"export A=1", "no equals"}},
      {"carriage returns stay inside", "A=1\r\nB=2\r\n", {"A=1\r", "B=2"}},
      {"empty file is one empty line", "", {""}},
      {"only blanks is one empty line", "\n \n\t\n", {""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(envFileLines(c.content), c.lines) << c.name;
}

// A file read into the current text, as `deploy --env-file` does.
TEST(EnvFileLines, MergedIntoTheCurrentText) {
  struct Case {
    std::string name, current, file, want;
  };
  const std::vector<Case> cases = {
      {"comments, blanks and lines without = drop out", "A=0",
       "\n  # comment\n\nB=2\n# C=commented out\nKEEP=x=y\nno equals\n\n", "A=0\nB=2\nKEEP=x=y"},
      {"file values replace in place", "A=0\nB=1\n", "B=2\nA=3", "A=3\nB=2"},
      {"a commented key is not replaced", "#B=1", "B=2", "#B=1\nB=2"},
      {"empty file sends the current text back", "A=1\n\n", "", "A=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mergeEnv(c.current, envFileLines(c.file), {}), c.want) << c.name;
}

TEST(EnvChanges, Cases) {
  struct Case {
    std::string name, before, after;
    std::vector<std::pair<EnvChangeKind, std::string>> want;
  };
  using K = EnvChangeKind;
  const std::vector<Case> cases = {
      {"nothing changes", "A=1\nB=2", "A=1\nB=2", {}},
      {"both empty", "", "", {}},
      {"added, changed and removed", "OLD=1\nPORT=80\nKEEP=k", "PORT=81\nKEEP=k\nLOG=debug",
       {{K::Changed, "PORT"}, {K::Added, "LOG"}, {K::Removed, "OLD"}}},
      {"order of after, then removals in order of before", "Z=1\nY=1", "B=1\nA=1",
       {{K::Added, "B"}, {K::Added, "A"}, {K::Removed, "Z"}, {K::Removed, "Y"}}},
      {"moving a line changes nothing", "A=1\nB=2", "B=2\nA=1", {}},
      {"comments and blank lines are no keys", "A=1\n# X=1\n\n", "A=1\n# X=2\n#Y=3", {}},
      {"empty value differs from a missing key", "A=1", "A=1\nB=", {{K::Added, "B"}}},
      {"value to empty", "A=1", "A=", {{K::Changed, "A"}}},
      {"a second line of a key", "A=1", "A=1\nA=2", {{K::Changed, "A"}}},
      {"continuation belongs to its key", "C=-----BEGIN\nabc\nEND", "C=-----BEGIN\nabd\nEND",
       {{K::Changed, "C"}}},
      {"value holding =", "A=x=y", "A=x=z", {{K::Changed, "A"}}},
      {"a quoted value's lines are no keys", "J=\"{\nb=1\n}\"", "J=\"{\nb=2\n}\"", {{K::Changed, "J"}}},
      {"all removed", "A=1\nB=2", "", {{K::Removed, "A"}, {K::Removed, "B"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<EnvChangeKind, std::string>> got;
    for (const EnvChange& change : envChanges(c.before, c.after))
      got.emplace_back(change.kind, change.key);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
