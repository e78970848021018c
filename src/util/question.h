#pragma once

#include <string>

namespace vantorel {

// What a person said to a yes/no question.
enum class Answer { Yes, No, NoTerminal };

// Whether a question can be asked: standard input and standard output are
// both terminals.
bool canAsk();

// Ask `question` (it ends with "[y/N] ") on standard error and read one
// line of standard input: "y" or "yes" in any case is Yes, anything else
// No. Asks nothing and gives NoTerminal unless standard input and standard
// output are both terminals. Questions from several threads come one at a
// time.
Answer askYesNo(const std::string& question);

}  // namespace vantorel
