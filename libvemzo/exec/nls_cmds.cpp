// The executor's "nls" blocks: the start line, the deriv and params lines and
// "end nls", whose options join those of the start line before estimation.
#include "libvemzo/exec/exec_internal.h"

#include <cstring>
#include <sstream>
#include <string>

#include <vemzo/command.h>
#include <vemzo/errors.h>

#include "libvemzo/models/nls.h"

namespace {

// a block whose start or inner line failed: its lines and its end pass quietly
bool block_refused = false;

// The options written on the "end nls" line ("end nls --robust --vcv").
int end_line_options(const std::string &text, OptionFlags *opt) {
  std::istringstream in(text);
  std::string w;
  in >> w; // "end"
  in >> w; // "nls"
  while (in >> w) {
    if (w.compare(0, 2, "--") != 0) {
      vemzo_errmsg_sprintf("end nls: '%s' is not understood here", w.c_str());
      return E_PARSE;
    }
    std::string name = w.substr(2);
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      vemzo_errmsg_sprintf("end nls --%s: this option takes no value here", name.c_str());
      return E_BADOPT;
    }
    OptionFlags f = vemzo_option_flag(CMD_NLS, name.c_str());
    if (f == 0) {
      vemzo_errmsg_sprintf("nls: --%s is not an option of this command", name.c_str());
      return E_BADOPT;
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
  const bool start = cmd->ci == CMD_NLS && !(cmd->flags & CMD_FLAG_INNER);
  const bool inner = cmd->ci == CMD_NLS && (cmd->flags & CMD_FLAG_INNER);
  const bool end =
      cmd->ci == CMD_END && cmd->param != nullptr && std::strcmp(cmd->param, "nls") == 0;
  if (!start && !inner && !end) {
    return false;
  }
  if (block_refused && !start) {
    block_refused = !end;
    return true;
  }
  block_refused = false;
  if (start) {
    std::string line = std::string("nls ") + (cmd->param != nullptr ? cmd->param : "");
    *err = nl_parse_line(CMD_NLS, line.c_str(), dset, cmd->opt);
  } else if (inner) {
    if (!nl_block_open()) {
      return false;
    }
    *err = nl_parse_line(CMD_NLS, cmd->param, dset, 0);
  } else {
    if (!nl_block_open()) {
      vemzo_errmsg_set("\"end nls\" without \"nls\"");
      *err = E_PARSE;
      return true;
    }
    OptionFlags opt = 0;
    *err = end_line_options(trim_copy(strip_trailing_comment(text)), &opt);
    if (*err) {
      nl_block_clear();
      return true;
    }
    Model m = nl_model(dset, opt, s->out);
    *err = publish_model(s, dset, m, CMD_NLS, opt | m.options);
    return true;
  }
  if (*err) {
    refuse_block(s);
  }
  return true;
}
