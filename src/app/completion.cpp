/*
 * Turns the command table into completion scripts for three shells and answers the call those
 * scripts make for panel names. Command words, actions and options are copied in when a script is
 * generated, while panel names are fetched by running the program again at completion time. A
 * changed table therefore needs a new script, a changed registry does not. The bash script chooses
 * candidates by word position, the fish script by the words already seen, and zsh reuses the bash
 * one.
 */
#include "app/completion.h"

#include "app/command_table.h"
#include "app/output.h"
#include "panel/registry.h"
#include "util/err.h"

namespace vantorel {

namespace {

std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

std::vector<std::string> actionWords(const Command& command) {
  std::vector<std::string> words;
  for (const ActionDoc& action : command.actions)
    words.push_back(action.word);
  return words;
}

std::vector<std::string> optionWords(const Command& command) {
  std::vector<std::string> words;
  for (const OptionDoc& option : command.options)
    words.push_back(std::string("--") + option.name);
  return words;
}

std::vector<std::string> globalOptionWords() {
  std::vector<std::string> words;
  for (const OptionDoc& option : globalOptions())
    words.push_back(std::string("--") + option.name);
  return words;
}

// Where NAME stands on a command line without an action word in it.
size_t namePosition(const Command& command) {
  // The words start at the command, so NAME's index matches bash's COMP_CWORD, which counts the
  // program as 0. With the default nameWord of 2, the word right after the command completes panel
  // names.
  CommandLine line;
  line.words = {command.word};
  return nameWordOf(command, line);
}

std::string bashScript() {
  std::string cases;
  for (const Command& command : commandTable()) {
    const std::string word = command.word;
    // completion has its own fixed branch in the script below; version falls through to `*)` and
    // offers nothing.
    if (word == "completion" || word == "version")
      continue;
    cases += "    " + word + ")\n";
    cases += "      opts=\"" + join(optionWords(command)) + "\"\n";
    // A command without actions gets actions="", which fails the script's -n test, so word 2 can
    // go on to the panel names.
    cases += "      actions=\"" + join(actionWords(command)) + "\"\n";
    cases += "      namepos=" + std::to_string(namePosition(command)) + " ;;\n";
  }
  // The order of the tests matters. A word starting with "-" is an option at any position after
  // the command; then word 2 offers actions, which win even when namepos is 2 as well; then come
  // panel names, and file names for the rest.
  return "# bash completion for vantorel\n"
         "_vantorel() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" cmd=\"${COMP_WORDS[1]}\"\n"
         "  local opts=\"\" actions=\"\" namepos=0 global=\"" +
         join(globalOptionWords()) +
         "\"\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         join(commandWords()) +
         "\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case \"$cmd\" in\n" +
         cases +
         "    help)\n"
         "      [ \"$COMP_CWORD\" -eq 2 ] && COMPREPLY=($(compgen -W \"" +
         join(commandWords()) +
         "\" -- \"$cur\"))\n"
         "      return ;;\n"
         "    completion)\n"
         "      [ \"$COMP_CWORD\" -eq 2 ] && COMPREPLY=($(compgen -W \"bash zsh fish\" -- \"$cur\"))\n"
         "      return ;;\n"
         "    *) return ;;\n"
         "  esac\n"
         "  if [[ \"$cur\" == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$opts $global\" -- \"$cur\"))\n"
         "  elif [ -n \"$actions\" ] && [ \"$COMP_CWORD\" -eq 2 ]; then\n"
         "    COMPREPLY=($(compgen -W \"$actions\" -- \"$cur\"))\n"
         "  elif [ \"$COMP_CWORD\" -eq \"$namepos\" ]; then\n"
         "    local names\n"
         "    names=$(\"${COMP_WORDS[0]}\" completion panels 2>/dev/null)\n"
         "    COMPREPLY=($(compgen -W \"all $names\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _vantorel vantorel\n";
}

// The #compdef tag must stay on the first line for zsh to pick the file up, and bashcompinit must
// run before the bash script, whose last line calls `complete`.
std::string zshScript() {
  // zsh runs the bash completion through its own compatibility layer.
  return "#compdef vantorel\n"
         "autoload -U +X bashcompinit && bashcompinit\n" +
         bashScript();
}

// Within fish single quotes only the quote and the backslash need escaping, so don't becomes
// 'don\'t' and a $ stays literal.
std::string fishQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

std::string fishScript() {
  std::string script = "# fish completion for vantorel\ncomplete -c vantorel -f\n";
  const std::string all = join(commandWords());
  // help is among the command words but has no table entry, so the loop below would not offer it.
  script += "complete -c vantorel -n " + fishQuote("not __fish_seen_subcommand_from " + all) +
            " -a help -d 'Show the help of a command'\n";
  for (const Command& command : commandTable()) {
    const std::string word = command.word;
    script += "complete -c vantorel -n " + fishQuote("not __fish_seen_subcommand_from " + all) + " -a " +
              fishQuote(word) + " -d " + fishQuote(command.summary) + "\n";
    const std::string seen = fishQuote("__fish_seen_subcommand_from " + word);
    for (const ActionDoc& action : command.actions)
      script += "complete -c vantorel -n " + seen + " -a " + fishQuote(action.word) + " -d " +
                fishQuote(action.text) + "\n";
    // The -r, added when the option's value text is not empty, tells fish that an argument must
    // follow.
    for (const OptionDoc& option : command.options)
      script += "complete -c vantorel -n " + seen + " -l " + option.name + (*option.value ? " -r" : "") + " -d " +
                fishQuote(optionText(option)) + "\n";
    // The single quotes keep fish from running the substitution while it loads the script; it runs
    // at completion time.
    if (word != "version" && word != "completion")
      script += "complete -c vantorel -n " + seen + " -a '(vantorel completion panels 2>/dev/null)'\n";
  }
  // Without a -n condition these are offered before and after any command word.
  for (const OptionDoc& option : globalOptions())
    script += "complete -c vantorel -l " + std::string(option.name) + (*option.value ? " -r" : "") + " -d " +
              fishQuote(optionText(option)) + "\n";
  script += "complete -c vantorel -n '__fish_seen_subcommand_from completion' -a 'bash zsh fish'\n";
  return script;
}

// The names of the registry, file and environment panels alike, without
// opening a single key. Completion says nothing of a registry it cannot
// read: it offers the environment panels alone.
std::string panelNames() {
  auto [panels, unreadable] = loadFileSealed();
  if (unreadable)
    panels.clear();
  std::string names;
  for (const Panel& panel : withEnvironment(std::move(panels)))
    names += panel.Name + "\n";
  return names;
}

}  // namespace

std::string completionScript(const std::string& shell) {
  if (shell == "bash")
    return bashScript();
  if (shell == "zsh")
    return zshScript();
  if (shell == "fish")
    return fishScript();
  return "";
}

void runCompletion(const OnceRun& run) {
  const std::string what = run.line.arg(2);
  // Handled before the scripts because an empty list of names is a valid answer, whereas an empty
  // script means an unknown shell and stops the run.
  if (what == "panels") {
    print(panelNames());
    return;
  }
  const std::string script = completionScript(what);
  if (script.empty())
    die("completion bash|zsh|fish");
  print(script);
}

}  // namespace vantorel
