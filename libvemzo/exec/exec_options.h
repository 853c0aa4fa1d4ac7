// The options each command's handler acts on, and the check that refuses
// the others before the command runs.
#pragma once

#include <vemzo/command.h>

namespace vexec {

// Declares the option words (blank-separated, as in the command table) that
// the handler of command ci acts on: each has its effect or gives its own
// clear error there. Commands that gain a handler add a line to the table in
// options.cpp or call this once from their own file before their first run;
// a later call for the same command replaces the earlier one.
void declare_handled_options(int ci, const char *words);

// The option words declared for ci, or NULL when ci has no declaration
// (its options are not checked here).
const char *handled_option_words(int ci);

// 0 when every option of the parsed line is one its command's handler acts
// on (or the command has no declaration); otherwise E_BADOPT with the
// message "<command> --<option>: this option is not available yet".
int refuse_unhandled_options(const CommandRecord *cmd);

} // namespace vexec
