// The executor's "nls", "mle" and "gmm" blocks: the start line, the inner
// lines and the end line, whose options join those of the start line before
// estimation.
#include "libvemzo/exec/exec_internal.h"

#include <cstring>
#include <sstream>
#include <string>

#include <vemzo/command.h>
#include <vemzo/errors.h>

#include <glib.h>

#include "libvemzo/models/nls.h"

namespace {

// a block whose start or inner line failed: its lines and its end pass quietly
bool block_refused = false;
// the name of a "name <- nls ..." start line, which the model gets at the end
std::string block_save_name;

// The options written on the end line ("end nls --robust --vcv"); mle
// takes a value for --robust ("end mle --robust=hac").
int end_line_options(int ci, const std::string &text, OptionFlags *opt) {
  const char *word = vemzo_command_word(ci);
  std::istringstream in(text);
  std::string w;
  in >> w; // "end"
  in >> w; // the block's word
  while (in >> w) {
    if (w.compare(0, 2, "--") != 0) {
      vemzo_errmsg_sprintf("end %s: '%s' is not understood here", word, w.c_str());
      return E_PARSE;
    }
    std::string name = w.substr(2);
    std::string value;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    OptionFlags f = vemzo_option_flag(ci, name.c_str());
    if (f == 0) {
      vemzo_errmsg_sprintf("%s: --%s is not an option of this command", word, name.c_str());
      return E_BADOPT;
    }
    const int kind = vemzo_option_value_kind(ci, f);
    if (eq != std::string::npos && kind == 0) {
      vemzo_errmsg_sprintf("end %s --%s: this option takes no value here", word, name.c_str());
      return E_BADOPT;
    }
    if (kind == 1 && value.empty()) {
      vemzo_errmsg_sprintf("end %s --%s: a value is needed", word, name.c_str());
      return E_BADOPT;
    }
    if (kind > 0) {
      set_optval_string(ci, f, value.empty() ? nullptr : value.c_str());
    }
    *opt |= f;
  }
  return 0;
}

// A script stops at the error: the block must not swallow the lines of a
// later run. A console goes on and skips the rest of the block.
void refuse_block(ExecState *s) {
  nl_block_clear();
  if (s->mode_flags & EXEC_SCRIPT) {
    vemzo_cmd_destroy_context(s->cmd);
  } else {
    block_refused = true;
  }
}

} // namespace

bool vexec::exec_nls_block_line(ExecState *s, Dataset *dset, const std::string &text, int *err) {
  CommandRecord *cmd = s->cmd;
  *err = 0;
  const int bci =
      cmd->ci == CMD_END && cmd->param != nullptr ? vemzo_command_number(cmd->param) : cmd->ci;
  if (bci != CMD_NLS && bci != CMD_MLE && bci != CMD_GMM) {
    return false;
  }
  const char *word = vemzo_command_word(bci);
  const bool start = cmd->ci == bci && !(cmd->flags & CMD_FLAG_INNER);
  const bool inner = cmd->ci == bci && (cmd->flags & CMD_FLAG_INNER);
  const bool end = cmd->ci == CMD_END;
  if (!start && !inner && !end) {
    return false;
  }
  if (block_refused && !start) {
    block_refused = !end;
    return true;
  }
  block_refused = false;
  if (start) {
    block_save_name = cmd->save_name;
    std::string line = std::string(word) + " " + (cmd->param != nullptr ? cmd->param : "");
    *err = nl_parse_line(bci, line.c_str(), dset, cmd->opt);
  } else if (inner) {
    if (!nl_block_open()) {
      return false;
    }
    *err = nl_parse_line(bci, cmd->param, dset, 0);
  } else {
    if (!nl_block_open()) {
      vemzo_errmsg_sprintf("\"end %s\" without \"%s\"", word, word);
      *err = E_PARSE;
      return true;
    }
    OptionFlags opt = 0;
    *err = end_line_options(bci, trim_copy(strip_trailing_comment(text)), &opt);
    if (*err) {
      nl_block_clear();
      return true;
    }
    Model m = nl_model(dset, opt, s->out);
    g_strlcpy(cmd->save_name, block_save_name.c_str(), sizeof cmd->save_name);
    block_save_name.clear();
    *err = publish_model(s, dset, m, bci, opt | m.options);
    return true;
  }
  if (*err) {
    refuse_block(s);
  }
  return true;
}
