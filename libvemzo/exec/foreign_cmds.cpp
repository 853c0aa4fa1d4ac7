// The executor's "foreign" and "mpi" blocks: the start line's options, the
// lines gathered as they stand, and the run at "end foreign" / "end mpi".
#include "libvemzo/exec/exec_internal.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/foreign.h>
#include <vemzo/mpiblock.h>

namespace {

struct OpenBlock {
  int ci = 0; // CMD_FOREIGN or CMD_MPI while a block is gathered
  int lang = 0;
  OptionFlags opt = 0;
  bool caught = false;
  std::string datalist;
  std::vector<std::string> lines;
};

OpenBlock block;
// a block whose start line failed (in a console): its lines and end pass
int refused = 0;

// "language=NAME" of the start line: the language's code, or 0 with the
// message set.
int start_language(const char *param) {
  std::string p = vexec::trim_copy(param != nullptr ? param : "");
  const std::string key = "language";
  if (p.compare(0, key.size(), key) != 0) {
    vemzo_errmsg_set("foreign: the language must be given, as in \"foreign language=R\"");
    return 0;
  }
  std::string rest = vexec::trim_copy(p.substr(key.size()));
  if (rest.empty() || rest[0] != '=') {
    vemzo_errmsg_set("foreign: the language must be given, as in \"foreign language=R\"");
    return 0;
  }
  std::string name = vexec::trim_copy(rest.substr(1));
  if (name.size() > 1 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  int lang = foreign_lang_from_name(name.c_str());
  if (lang == 0) {
    vemzo_errmsg_sprintf("foreign: unknown language '%s' (R, Octave, Python, Julia, Ox, Stata "
                         "or Dynare)",
                         name.c_str());
  }
  return lang;
}

int open_block(ExecState *s) {
  CommandRecord *cmd = s->cmd;
  block = OpenBlock{};
  if (cmd->save_name[0] != '\0') {
    vemzo_errmsg_sprintf("%s <- %s: this command makes nothing that can be kept under a name",
                         cmd->save_name, vemzo_command_word(cmd->ci));
    return E_PARSE;
  }
  if (cmd->ci == CMD_FOREIGN) {
    block.lang = start_language(cmd->param);
    if (block.lang == 0) {
      return E_PARSE;
    }
    if (cmd->opt & vemzo_opt('D')) {
      // the value is read now: a later line may set it again
      const char *v = get_optval_string(CMD_FOREIGN, vemzo_opt('D'));
      block.datalist = v != nullptr ? v : "";
    }
  }
  block.ci = cmd->ci;
  block.opt = cmd->opt;
  block.caught = (cmd->flags & CMD_FLAG_CATCH) != 0;
  return 0;
}

int run_block(ExecState *s, Dataset *dset) {
  OpenBlock b = std::move(block);
  block = OpenBlock{};
  std::vector<const char *> lines;
  for (const std::string &l : b.lines) {
    lines.push_back(l.c_str());
  }
  if (b.caught) {
    // "catch foreign ..." catches what goes wrong when the block runs
    s->cmd->flags |= CMD_FLAG_CATCH;
  }
  const int n = static_cast<int>(lines.size());
  if (b.ci == CMD_MPI) {
    return vemzo_run_mpi_block(lines.data(), n, b.opt, dset, s->out);
  }
  return vemzo_run_foreign_block(b.lang, lines.data(), n, b.opt,
                                 b.datalist.empty() ? nullptr : b.datalist.c_str(), dset, s->out);
}

} // namespace

bool vexec::exec_foreign_block_line(ExecState *s, Dataset *dset, const char *raw, int *err) {
  CommandRecord *cmd = s->cmd;
  *err = 0;
  const bool end = cmd->ci == CMD_END && cmd->param != nullptr &&
                   (std::strcmp(cmd->param, "foreign") == 0 || std::strcmp(cmd->param, "mpi") == 0);
  const int bci = end ? vemzo_command_number(cmd->param) : cmd->ci;
  if (bci != CMD_FOREIGN && bci != CMD_MPI) {
    return false;
  }
  const bool inner = !end && (cmd->flags & CMD_FLAG_INNER);
  if (refused == bci && (inner || end)) {
    if (end) {
      refused = 0;
    }
    return true;
  }
  if (end) {
    if (block.ci != bci) {
      return false; // "end foreign" without "foreign": said by the caller
    }
    *err = run_block(s, dset);
    return true;
  }
  if (inner) {
    if (block.ci != bci) {
      return false;
    }
    // foreign code keeps its indentation (Python needs it); an mpi block
    // holds tolmo lines
    block.lines.push_back(bci == CMD_FOREIGN ? tail_stripped(raw != nullptr ? raw : "")
                                             : trim_copy(cmd->param ? cmd->param : ""));
    return true;
  }
  refused = 0;
  *err = open_block(s);
  if (*err) {
    block = OpenBlock{};
    // a script stops at the error: the block must not swallow the lines of
    // a later run; a console goes on and skips the block's lines
    if (s->mode_flags & EXEC_SCRIPT) {
      vemzo_cmd_destroy_context(cmd);
    } else {
      refused = bci;
    }
  }
  return true;
}

std::string vexec::tail_stripped(const std::string &line) {
  std::string t = line;
  while (!t.empty() && g_ascii_isspace(t.back())) {
    t.pop_back();
  }
  return t;
}

bool vexec::is_foreign_end(const std::string &line) {
  std::string w1, w2;
  std::istringstream(line) >> w1 >> w2;
  return w1 == "end" && w2 == "foreign";
}

void vexec::abort_foreign_block(void) {
  block = OpenBlock{};
  refused = 0;
}
