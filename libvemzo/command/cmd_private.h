// What the command table, the parser and the canonical writer share inside
// libvemzo/command: the argument shapes of the commands and the record's own state.
#pragma once

#include <string>
#include <vector>

#include "vemzo/command.h"

// The shape of a command's arguments after its word.
enum CmdSyntax {
  SYN_NONE,       // nothing
  SYN_LIST,       // a series list (may be empty)
  SYN_ORDER_LIST, // an order (integer or {set} or scalar name), then a list
  SYN_LIST_ORDER, // a list, then an optional trailing integer order
  SYN_OPT_ORDER,  // an optional integer order only
  SYN_ORDER,      // one integer (nulldata)
  SYN_ORDERS,     // integer orders up to " ; ", then a list (arima, garch, ar, dpanel)
  SYN_VECM,       // order, rank, list
  SYN_PARAM,      // the rest of the line as one text (may be empty)
  SYN_WORDS,      // first word to param, the rest to param2
  SYN_FILE,       // a file name (quoted or not), the rest to param2
  SYN_FILE_LIST,  // a file name, then a list
  SYN_DATASET,    // sub-operation word (aux) and its argument
  SYN_MIDAS,      // a list, " ; ", MIDAS terms (param)
  SYN_QUANTREG,   // tau (number or {matrix}) to param, then a list
  SYN_SMPL,       // one or two words, or a condition with --restrict
  SYN_SETMISS,    // a value (param), then a list
  SYN_DELETE,     // a list of series, or one variable name (param)
  SYN_RENAME,     // a series, then the new name (param)
  SYN_LAGS,       // [order ;] list
  SYN_FCAST       // observations (param) and an optional series name (param2)
};

// Kinds of value an option takes.
enum OptValueKind { OPTV_NONE, OPTV_REQUIRED, OPTV_OPTIONAL };

struct OptionSpec {
  std::string word;
  OptionFlags flag;
  OptValueKind kind;
};

struct CommandSpec {
  const char *word;
  int ci;
  CmdSyntax syntax;
  int block;                       // code of the block this command opens, 0 for none
  std::vector<OptionSpec> options; // in the order the canonical line writes them
};

// The table entry of code ci, NULL for an unknown code.
const CommandSpec *command_spec(int ci);

// A value given with an option on the line.
struct LineOptValue {
  OptionFlags flag;
  std::string value;
  bool quoted;
};

// The record's own state beside its public fields.
struct CommandRecordExtra {
  std::vector<std::string> terms; // list terms as the canonical line writes them
  std::string list_text;          // terms joined by blanks
  std::vector<int> lags;          // lag of each list entry (count first) when any
  bool has_lags = false;
  std::vector<LineOptValue> optvals; // values the line carried, by flag order
  bool order_given = false;          // an order was written
  bool param_quoted = false;         // param was written in double quotes
  bool param2_quoted = false;
  bool in_comment = false; // inside a /* */ comment spanning lines
  bool inner_line = false; // a line inside a block (raw text in param)
};

// The option-value store entry of (ci, flag) as text, or NULL.
const char *optval_text(int ci, OptionFlags flag);

// The option part of a canonical line for opt of ci: values from vals (the
// line's own) when given and holding the flag, else from the option store.
std::string option_text(int ci, OptionFlags opt, const std::vector<LineOptValue> *vals);

// v in double quotes, with quotes and backslashes escaped.
std::string quote_value(const std::string &v);
