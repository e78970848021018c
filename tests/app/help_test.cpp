// Help, hints, colour and completion: what the command line says about
// itself, and that asking never acts.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "app/help.h"
#include "support/files.h"
#include "support/panel_fixture.h"

namespace {

using namespace vantorel;
using fake::RunResult;
using fake::Sandbox;

// Every way of asking for help on `words`: --help, -h, and help WORDS.
std::vector<std::vector<std::string>> askings(const std::vector<std::string>& words) {
  // Three separate copies, because each form puts its help word in a different place. For `svc
  // stop` they become `svc stop --help`, `svc -h stop` and `help svc stop`.
  std::vector<std::string> withLong = words, withShort = words, spelled = {"help"};
  withLong.push_back("--help");
  // Right after the command word, so `-h` is also tried with words still to come after it. `words`
  // must hold at least the command, or begin() + 1 would point past the end.
  withShort.insert(withShort.begin() + 1, "-h");
  spelled.insert(spelled.end(), words.begin(), words.end());
  return {withLong, withShort, spelled};
}

// A command line of `command` (and `action`) complete enough to run: a
// panel name and the words and options a change would need.
std::vector<std::string> fullLine(const std::string& command, const std::string& action) {
  std::vector<std::string> words = {command};
  if (!action.empty())
    words.push_back(action);
  // The same four words go to each command, whether or not it has a use for them: a panel, a
  // service, an action word and a K=V item. If help were missed, a line this full could act, and
  // the test would see it.
  for (const char* more : {"prod", "shop/api", "set", "K=V"})
    words.push_back(more);
  return words;
}

// One case per command word, so each stays short wherever it runs.
class HelpOfEachCommand : public ::testing::TestWithParam<std::string> {};

// Asks for help in three ways for the command alone and for each of its actions, while a working
// panel is configured. The panel's request list and the registry text then show whether any of
// these runs did more than print.
TEST_P(HelpOfEachCommand, NeverSendsAnythingNorWritesAFile) {
  const Command* command = findCommand(GetParam());
  ASSERT_NE(command, nullptr);
  fake::Panel panel;
  panel.seedProjects(fake::demoProjects());
  Sandbox box;
  box.writePanels({{"prod", panel.url(), "k1"}});
  // Read after writePanels, so the comparison at the end sees just what the runs themselves
  // changed.
  const std::string registry = box.readRegistry();

  // The empty word stands for the command without an action. fullLine then adds no action, and the
  // command's own synopsis is expected instead of an action's.
  std::vector<std::string> actions = {""};
  for (const ActionDoc& action : command->actions)
    actions.push_back(action.word);
  for (const std::string& action : actions) {
    for (const auto& args : askings(fullLine(command->word, action))) {
      RunResult r = box.run(args);
      const std::string shown = ::testing::PrintToString(args);
      const ActionDoc* doc = action.empty() ? nullptr : findAction(*command, action);
      const std::string synopsis = doc ? doc->synopsis : command->synopsis;
      // rfind with position 0 can match only at the very start, so nothing may be printed before
      // the usage line.
      EXPECT_EQ(r.out.rfind("usage: vantorel " + synopsis + "\n", 0), 0u) << shown << "\n" << r.out;
      EXPECT_NE(r.out.find("\nChanges panels: "), std::string::npos) << shown;
      EXPECT_EQ(r.err, "") << shown;
      EXPECT_EQ(r.status, 0) << shown;
    }
  }
  // Looked at once after the loops: the panel keeps the requests of all runs, so a single asking
  // that reached it fails here.
  EXPECT_TRUE(panel.requests().empty());
  EXPECT_EQ(box.readRegistry(), registry);
}

std::vector<std::string> commandWords() {
  std::vector<std::string> words;
  for (const Command& command : commandTable())
    words.push_back(command.word);
  return words;
}

// The command word itself becomes the test's name. GoogleTest accepts only letters, digits and
// underscores there and needs the names to be unique, so a command word with a dash would need
// converting first.
INSTANTIATE_TEST_SUITE_P(Help, HelpOfEachCommand, ::testing::ValuesIn(commandWords()),
                         [](const ::testing::TestParamInfo<std::string>& word) { return word.param; });

TEST(Help, ShowsOptionsExamplesAndWhetherItChanges) {
  Sandbox box;
  // Help for one action still carries the examples of the whole command: the example looked for
  // below is one of `svc redeploy`, though `svc stop` was asked about.
  RunResult svc = box.run({"help", "svc", "stop"});
  EXPECT_NE(svc.out.find("\n  --env E "), std::string::npos);
  EXPECT_NE(svc.out.find("\nExamples:\n  vantorel svc redeploy prod shop/api --wait\n"), std::string::npos);
  EXPECT_NE(svc.out.find("\nChanges panels: yes.\n"), std::string::npos);
  RunResult status = box.run({"status", "--help"});
  EXPECT_NE(status.out.find("\nChanges panels: no.\n"), std::string::npos);
  EXPECT_NE(status.out.find("\n  --project P "), std::string::npos);
  // Help of a command with actions names them.
  RunResult domain = box.run({"domain", "-h"});
  EXPECT_NE(domain.out.find("\n  add "), std::string::npos);
  EXPECT_NE(domain.out.find("\n  check "), std::string::npos);
}

TEST(Help, UnknownOptionsAreNamedAndTheCommandStillRuns) {
  fake::Panel panel;
  panel.seedProjects(fake::demoProjects());
  Sandbox box;
  box.writePanels({{"prod", panel.url(), "k1"}});
  // The output to compare with: each line below must print exactly this, so an unknown option, and
  // the value `blog` after it, must not alter what is shown.
  const RunResult plain = box.run({"status", "prod"});
  ASSERT_EQ(plain.status, 0);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A near miss gets a suggestion, a name close to nothing gets the bare message, and options that
  // are known leave the error output empty.
  const std::vector<Case> cases = {
      {{"status", "prod", "--porject", "blog"}, "unknown option --porject for status (did you mean --project?)\n"},
      {{"status", "prod", "--jsn"}, "unknown option --jsn for status (did you mean --json?)\n"},
      {{"status", "prod", "--frobnicate"}, "unknown option --frobnicate for status\n"},
      {{"status", "prod", "--parallel", "2", "--http-timeout", "5"}, ""},
  };
  for (const auto& c : cases) {
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, plain.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Help, NearestWordIsALikelyTypo) {
  // Both sides of the limit are covered. `jsn` is one edit from `json` and is matched, `js` is two
  // edits away and is not, and an exact word such as `svc` returns itself.
  const std::vector<std::string> words = {"status", "servers", "svc", "project", "json", "deploy"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"stauts", "status"},  {"staus", "status"}, {"sevrers", "servers"}, {"porject", "project"},
      {"jsn", "json"},       {"svc", "svc"},      {"dpeloy", "deploy"},   {"x", ""},
      {"nonsense", ""},      {"js", ""},
  };
  for (const auto& [word, expected] : cases)
    EXPECT_EQ(nearest(word, words), expected) << word;
  // Swapping two neighbouring letters counts as one edit, where plain Levenshtein distance would
  // give 2. That keeps typos like `stauts` close to `status`.
  EXPECT_EQ(editDistance("ab", "ba"), 1u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
}

// Run `args` with standard output on a terminal, through script(1).
RunResult onTerminal(Sandbox& box, const std::vector<std::string>& args) {
  // script takes the command as one string for a shell, so each argument is put in single quotes.
  // An argument that itself holds a single quote can't be passed this way.
  std::string command = VANTOREL_BIN;
  for (const std::string& arg : args)
    command += " '" + arg + "'";
  return box.runWith("/usr/bin/script", {"-qec", command, "/dev/null"});
}

TEST(Colour, OnlyOnATerminalAndNeverWithNoColor) {
  fake::Panel panel;
  panel.seedProjects(fake::demoProjects());
  Sandbox box;
  box.writePanels({{"prod", panel.url(), "k1"}});
  box.setEnv("TERM", "xterm");

  RunResult piped = box.run({"status", "prod"});
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);

  RunResult painted = onTerminal(box, {"status", "prod"});
  EXPECT_NE(painted.out.find("\x1b[32mdone\x1b[0m"), std::string::npos) << painted.out;
  EXPECT_NE(painted.out.find("\x1b[31merror\x1b[0m"), std::string::npos) << painted.out;
  // Alignment counts what is shown: without the colour the lines are the
  // piped ones.
  std::string plain;
  // Drops the colour sequences. In `\x1b[32mdone`, i jumps from 0 to the `m` at 4 and the loop's
  // ++i goes on to `d`. It relies on each sequence ending in `m`.
  for (size_t i = 0; i < painted.out.size(); ++i) {
    if (painted.out.compare(i, 2, "\x1b[") == 0) {
      i = painted.out.find('m', i);
      continue;
    }
    // A terminal turns each newline into \r\n, which piped output doesn't have.
    if (painted.out[i] != '\r')
      plain += painted.out[i];
  }
  EXPECT_EQ(plain, piped.out);

  RunResult json = onTerminal(box, {"status", "prod", "--json"});
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
  // Set last, because the painted run above needs it absent.
  box.setEnv("NO_COLOR", "1");
  RunResult noColour = onTerminal(box, {"status", "prod"});
  EXPECT_EQ(noColour.out.find('\x1b'), std::string::npos);
}

TEST(Completion, BashScriptLoadsAndCompletesPanelNames) {
  Sandbox box;
  box.writePanels({{"prod", "http://127.0.0.1:9", "k1"}, {"staging", "http://127.0.0.1:9", "k2"}});
  const std::string bin = VANTOREL_BIN;
  const std::string folder = bin.substr(0, bin.rfind('/'));
  // Completion is driven without a keyboard: the script is loaded from the program's own output,
  // then COMP_WORDS and COMP_CWORD are filled in as bash would and the function is called.
  // COMP_CWORD is the index, from 0, of the word being completed.
  const std::string script =
      "PATH=" + folder + ":$PATH; source <(vantorel completion bash) && complete -p vantorel && "
      "COMP_WORDS=(vantorel svc stop st); COMP_CWORD=3; _vantorel; echo \"${COMPREPLY[*]}\"; "
      "COMP_WORDS=(vantorel svc st); COMP_CWORD=2; _vantorel; echo \"${COMPREPLY[*]}\"; "
      "COMP_WORDS=(vantorel status --pro); COMP_CWORD=2; _vantorel; echo \"${COMPREPLY[*]}\"; "
      "COMP_WORDS=(vantorel stat); COMP_CWORD=1; _vantorel; echo \"${COMPREPLY[*]}\"";
  RunResult r = box.runWith("/bin/bash", {"-c", script});
  // One line for each step: the registration printed by `complete -p`, a panel name after `svc
  // stop`, the actions of svc starting with `st`, an option of status, and a command word.
  EXPECT_EQ(r.out, "complete -F _vantorel vantorel\nstaging\nstart stop\n--project\nstatus\n");
  EXPECT_EQ(r.err, "");

  for (const char* shell : {"zsh", "fish"}) {
    RunResult other = box.run({"completion", shell});
    EXPECT_EQ(other.status, 0);
    EXPECT_NE(other.out.find("vantorel"), std::string::npos);
  }
  RunResult wrong = box.run({"completion", "tcsh"});
  EXPECT_EQ(wrong.err, "error: completion bash|zsh|fish\n");
  EXPECT_EQ(wrong.status, 1);
}

}  // namespace
