#include "app/man_page.h"

#include <string>
#include <vector>

#include "app/command_table.h"

namespace vantorel {

namespace {

// Both strings are plain text: environmentItem escapes them, so a troff escape written in the
// table would be printed literally.
struct Setting {
  const char* name;
  const char* text;
};

// The variables that stand in for no option; those that do are read from
// the entries of their options.
const Setting kEnvironment[] = {
    {"DOKPLOY_<NAME>_URL, DOKPLOY_<NAME>_KEY",
     "A panel defined in the environment; <NAME> with _ as -, lower-cased. It replaces a file panel of the same "
     "name."},
    {"VANTOREL_PASSPHRASE", "Seals API keys in the registry file (scrypt and AES-256-GCM) and opens them."},
    {"VANTOREL_PANEL_PARALLEL", "How many requests one panel is sent at once by containers --stats, alert and "
                                "domain check (default 8)."},
    {"VANTOREL_MAX_ANSWER_MB", "Largest answer read, in MiB after decompression (default 64)."},
    {"VANTOREL_LOW_SPEED_SECS",
     "Seconds a storage transfer may stay below 1 KiB/s before it is aborted (default 60)."},
    {"VANTOREL_DEBUG", "1 traces every HTTP request on standard error, as --debug does."},
    {"VANTOREL_TELEGRAM_TOKEN", "The Telegram bot token for alert --telegram CHAT, so it stays off the command line."},
    {"VANTOREL_TELEGRAM_API", "Base address of the Telegram Bot API (default https://api.telegram.org)."},
    {"VANTOREL_TO_ENDPOINT, VANTOREL_TO_BUCKET, VANTOREL_TO_ACCESS, VANTOREL_TO_SECRET",
     "The mirror target of backup, dbbackup run and dbbackup copy when the --to-* option is absent."},
    {"VANTOREL_BACKUP_POLL", "Seconds between listings while waiting for a new backup file (default 5)."},
    {"NO_COLOR", "Any value but the empty one turns colour off."},
    {"XDG_CONFIG_HOME", "The configuration folder, when it is an absolute path."},
};

// `text` safe in a troff line: backslashes written out, and a line that
// would start with a control character protected.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    // One pass over the input keeps the backslashes added here from being escaped again: `--a\b`
    // becomes `\-\-a\eb`. A bare hyphen may be typeset as a typographic one, which spoils an
    // option copied from the page; `\-` stays a minus.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // `\&` prints nothing but takes the first place on the line, so `.env` is shown as text instead
  // of being read as a request. It is added after the loop because its own backslash must stay
  // unescaped.
  if (!out.empty() && (out[0] == '.' || out[0] == '\''))
    out = "\\&" + out;
  return out;
}

// Makes one tagged paragraph: the line after .TP is the tag, and the line after that is its
// indented text. The font escapes are added around the results of roff, never given to it, or they
// would be printed instead of switching the font.
std::string optionItem(const OptionDoc& option) {
  std::string head = std::string("\\fB\\-\\-") + roff(option.name) + "\\fR";
  // An empty value marks a flag, by the same test as in isBoolFlag, and a flag gets no
  // placeholder. The pointer is read unchecked, so a table entry needs "" here and not null.
  if (*option.value)
    head += std::string(" \\fI") + roff(option.value) + "\\fR";
  return ".TP\n" + head + "\n" + roff(optionText(option)) + "\n";
}

// Takes both parts as plain text and escapes them itself, so a caller must not escape them first.
std::string environmentItem(const std::string& name, const std::string& text) {
  return ".TP\n\\fB" + roff(name) + "\\fR\n" + roff(text) + "\n";
}

// Every option of the table that a variable stands in for, once each.
std::vector<const OptionDoc*> optionsWithVariables() {
  // The result points into the option tables and copies no entry, so those tables must outlive it.
  std::vector<const OptionDoc*> found;
  auto add = [&found](const std::vector<OptionDoc>& options) {
    for (const OptionDoc& option : options) {
      bool seen = false;
      // Names are compared as strings because two commands may each hold an entry of their own for
      // the same option, at different addresses. The entry met first is the one described.
      for (const OptionDoc* other : found)
        seen = seen || std::string(other->name) == option.name;
      if (option.variable && !seen)
        found.push_back(&option);
    }
  };
  // The global options go first, so they lead the section and win over a command's option of the
  // same name.
  add(globalOptions());
  for (const Command& command : commandTable())
    add(command.options);
  return found;
}

std::string environmentSection() {
  std::string text = ".SH ENVIRONMENT\n";
  // The dashes are plain here because environmentItem escapes the whole text; `\-\-` would show
  // its backslashes.
  for (const OptionDoc* option : optionsWithVariables())
    text += environmentItem(option->variable, std::string("--") + option->name + " when it is absent: " +
                                                  optionText(*option, false) + ".");
  for (const Setting& setting : kEnvironment)
    text += environmentItem(setting.name, setting.text);
  return text;
}

// Puts the parts in a fixed order: heading, synopsis, summary, actions, options, examples and last
// what the command changes. An empty list of actions or options simply adds nothing.
std::string commandSection(const Command& command) {
  std::string text = ".SS " + roff(command.word) + "\n";
  text += ".B vantorel " + roff(command.synopsis) + "\n.PP\n" + roff(command.summary) + "\n";
  // Only the program name is put before the synopsis, so an action's synopsis has to carry the
  // command word itself.
  for (const ActionDoc& action : command.actions)
    text += ".TP\n\\fBvantorel " + roff(action.synopsis) + "\\fR\n" + roff(action.text) + "\n";
  for (const OptionDoc& option : command.options)
    text += optionItem(option);
  if (!command.examples.empty()) {
    // .RS indents and .nf keeps the line breaks until .fi and .RE undo them in reverse order
    // below. If one were left open, the rest of the page would be indented or unfilled.
    text += ".PP\nExamples:\n.RS\n.nf\n";
    for (const char* example : command.examples)
      text += roff(example) + "\n";
    text += ".fi\n.RE\n";
  }
  // .PP ends the indentation of the last .TP item, so this sentence stands at the margin and does
  // not read as part of an option.
  text += ".PP\nChanges panels: " + roff(command.changes) + ".\n";
  return text;
}

}  // namespace

std::string manPage(const std::string& version) {
  std::string page = ".TH VANTOREL 1 \"\" \"vantorel " + roff(version) + "\" \"User Commands\"\n";
  page += ".SH NAME\nvantorel \\- manage many Dokploy panels from one terminal\n";
  page += ".SH SYNOPSIS\n.B vantorel\n\\fICOMMAND\\fR [\\fIACTION\\fR] [\\fINAME\\fR|all] [\\fIARGS\\fR] "
          "[\\fIOPTIONS\\fR]\n.br\n.B vantorel help\n[\\fICOMMAND\\fR [\\fIACTION\\fR]]\n";
  page += ".SH DESCRIPTION\n"
          "vantorel keeps a registry of panels, with their API keys sealed at rest, and runs commands on one "
          "panel or on every panel at once: overviews of projects, services, servers and containers; "
          "deployments that can be waited on; environment variables; compose deployment; domains and "
          "certificates; the proxy's configuration; health, updates and alerts; users and API keys; and "
          "backups into S3-compatible storage.\n.PP\n"
          "A command that works on panels takes a NAME; omitted or \\fBall\\fR means every panel. Panels are "
          "served in parallel and each panel's part is printed under its heading, in registry order.\n"
          ".PP\n\\fB\\-h\\fR or \\fB\\-\\-help\\fR anywhere on a command line shows that command's help and "
          "does nothing else.\n";
  page += ".SH COMMANDS\n";
  for (const Command& command : commandTable())
    page += commandSection(command);
  page += ".SH GLOBAL OPTIONS\n";
  for (const OptionDoc& option : globalOptions())
    page += optionItem(option);
  page += environmentSection();
  page += ".SH FILES\n.TP\n\\fI$XDG_CONFIG_HOME/vantorel/panels.json\\fR, \\fI~/.config/vantorel/panels.json\\fR\n"
          "The registry of panels (mode 0600, replaced atomically on every write). A file that cannot be read "
          "stops every command and is never overwritten.\n";
  page += ".SH EXIT STATUS\n0 when every panel succeeded; 1 when any panel failed, an alert fired or the "
          "command line was wrong; 130 when Ctrl-C or SIGTERM ended a download, a copy, a restore's log or a "
          "followed deployment.\n";
  page += ".SH EXAMPLES\n.nf\n"
          "vantorel panel add prod https://panel.example.com \\-\\-key dk_xxx\n"
          "vantorel status\n"
          "vantorel svc redeploy prod shop/api \\-\\-wait\n"
          "vantorel env prod shop/api set LOG=debug\n"
          "vantorel alert \\-\\-webhook https://hooks.example.com/x\n"
          ".fi\n";
  page += ".SH SEE ALSO\nThe README of the project.\n";
  return page;
}

}  // namespace vantorel
