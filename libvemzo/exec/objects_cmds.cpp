// Commands on named objects: "name <- command" (the result kept under the
// name), the object commands name.show and name.free, and the modeltab and
// graphpg commands, run here or handed to a program that keeps its own.
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/exec_options.h"

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/hooks.h>
#include <vemzo/model.h>
#include <vemzo/objstack.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/system.h>
#include <vemzo/var.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The options these commands act on; graphpg's --quiet would have no effect,
// so it is refused by name.
const bool options_declared = [] {
  vexec::declare_handled_options(CMD_MODELTAB, "output complete options");
  vexec::declare_handled_options(CMD_GRAPHPG, "output monochrome");
  return true;
}();

bool program_takes_modeltab = false;
bool program_takes_graphpg = false;

// The GUI program registers its callback with option G (and as the
// library-wide hook): it saves named plots and texts in its own session.
bool program_is_gui(const ExecState *s) {
  if (s->callback == nullptr)
    return false;
  return (s->callback_opt & vemzo_opt('G')) || s->callback == get_gui_callback();
}

// Commands that make a model or a VAR, which is kept under the line's name.
bool makes_estimate(int ci) {
  return vexec::command_is_estimator(ci) || ci == CMD_VAR || ci == CMD_VECM || ci == CMD_ADD ||
         ci == CMD_OMIT;
}

bool is_blank(const char *s) {
  for (; s != nullptr && *s; s++)
    if (!g_ascii_isspace(*s))
      return false;
  return true;
}

// Runs the command with its output going to a buffer, then passes the
// output on to the state's own stream and keeps it as a text under name.
int capture_text(ExecState *s, const char *name, const std::function<int()> &run) {
  PrintBuffer *own = s->out;
  PrintBuffer *buf = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  if (buf == nullptr)
    return E_ALLOC;
  s->out = buf;
  int err = run();
  s->out = own;
  char *text = vemzo_print_steal_buffer(buf);
  vemzo_print_destroy(buf);
  if (text != nullptr)
    pputs(own, text);
  if (err) {
    g_free(text);
    return err;
  }
  if (is_blank(text)) {
    g_free(text);
    pprintf(own, "%s: no text to save\n", name);
    return 0;
  }
  int ret = vemzo_stack_text(name, text);
  if (ret < 0 || ret > 1)
    return ret;
  pprintf(own, ret == 1 ? "%s replaced\n" : "%s saved\n", name);
  return 0;
}

// The last VAR before a command, to find the one it made.
struct LastEstimates {
  const VarSystem *var = get_last_var();
};

// After a command that made an estimate: single-equation models (those of
// add and omit too) are stacked by the code that makes them; a VAR or VECM,
// which has no name field, is stacked here. A command that made none (omit
// --test-only) is told so.
int stack_new_estimate(const char *name, const LastEstimates &before, int ci) {
  if (vemzo_get_object_and_type(name, nullptr) != nullptr)
    return 0;
  VarSystem *var = get_last_var();
  if (var != nullptr && var != before.var && get_last_model() == nullptr)
    return vemzo_stack_object_as(var, VEMZO_OBJ_VAR, name);
  vemzo_errmsg_sprintf("%s <- %s: the command made no model to keep under the name", name,
                       vemzo_command_word(ci));
  return E_DATA;
}

// ---- modeltab ----------------------------------------------------------------

int modeltab_output(const char *fname, OptionFlags opt, const Dataset *dset, PrintBuffer *out) {
  std::vector<Model *> ms;
  for (int i = 0; i < vemzo_modeltab_n_models(); i++)
    ms.push_back(vemzo_modeltab_get_model(i));
  return vemzo_modeltab_write_file(fname, opt, ms.data(), static_cast<int>(ms.size()), nullptr,
                                   dset, out);
}

int modeltab_add(PrintBuffer *out) {
  Model *last = get_last_model();
  if (last == nullptr) {
    vemzo_errmsg_set("No model is available");
    return E_UNSPEC;
  }
  Model *pmod = get_model_by_ID(last->id);
  return vemzo_modeltab_add(pmod != nullptr ? pmod : last, out);
}

int do_modeltab(ExecState *s, const Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  const char *word = cmd->param != nullptr ? cmd->param : "";
  if (cmd->param2 != nullptr && *cmd->param2) {
    vemzo_errmsg_sprintf("modeltab %s: unexpected '%s'", word, cmd->param2);
    return E_SYNTAX;
  }
  if (cmd->opt & vemzo_opt('B')) {
    // the format settings belong to the GUI program's own table
    vemzo_errmsg_set("modeltab --options: the table's format options are not available here");
    return E_NOTIMP;
  }
  if (*word && (cmd->opt & vemzo_opt('O'))) {
    vemzo_errmsg_sprintf("modeltab %s: --output goes with no other word", word);
    return E_BADCOMBO;
  }
  if (cmd->opt & vemzo_opt('O')) {
    const char *fname = get_optval_string(CMD_MODELTAB, vemzo_opt('O'));
    if (fname == nullptr || *fname == '\0') {
      vemzo_errmsg_set("modeltab --output: a file name is needed");
      return E_SYNTAX;
    }
    return modeltab_output(fname, cmd->opt, dset, s->out);
  }
  if (cmd->opt & vemzo_opt('C')) {
    vemzo_errmsg_set("modeltab --complete: goes with --output=FILE.tex");
    return E_BADCOMBO;
  }
  if (*word == '\0')
    return 0;
  if (std::strcmp(word, "add") == 0)
    return modeltab_add(s->out);
  if (std::strcmp(word, "show") == 0)
    return vemzo_modeltab_print(dset, s->out);
  if (std::strcmp(word, "free") == 0) {
    vemzo_modeltab_clear(s->out);
    return 0;
  }
  vemzo_errmsg_sprintf("modeltab: unknown word '%s' (add, show or free)", word);
  return E_SYNTAX;
}

// ---- graphpg -----------------------------------------------------------------

// The words of the graphpg line as the program that keeps a graph page
// takes them; 0 when the line is well formed.
int check_graphpg(const CommandRecord *cmd) {
  const char *word = cmd->param;
  const bool output = (cmd->opt & vemzo_opt('O')) != 0;
  if (word == nullptr || *word == '\0') {
    if (!output) {
      vemzo_errmsg_set("graphpg: give add, show, free, fontscale or --output=FILE");
      return E_SYNTAX;
    }
    const char *fname = get_optval_string(CMD_GRAPHPG, vemzo_opt('O'));
    if (fname == nullptr || *fname == '\0') {
      vemzo_errmsg_set("graphpg --output: a file name is needed");
      return E_SYNTAX;
    }
    return 0;
  }
  if (output) {
    vemzo_errmsg_sprintf("graphpg %s: --output goes with no other word", word);
    return E_SYNTAX;
  }
  if (std::strcmp(word, "fontscale") == 0) {
    const char *p = cmd->param2;
    while (p != nullptr && (*p == ' ' || *p == '\t'))
      p++;
    if (p == nullptr || *p == '\0') {
      vemzo_errmsg_set("fontscale: parameter is missing");
      return E_SYNTAX;
    }
    char *end = nullptr;
    double x = g_ascii_strtod(p, &end);
    if (end == p || !is_blank(end) || !(x > 0 && x < 4)) {
      vemzo_errmsg_sprintf("'%s': invalid fontscale", p);
      return E_DATA;
    }
    return 0;
  }
  if (std::strcmp(word, "add") != 0 && std::strcmp(word, "show") != 0 &&
      std::strcmp(word, "free") != 0) {
    vemzo_errmsg_sprintf("graphpg: unknown word '%s'", word);
    return E_SYNTAX;
  }
  if (cmd->param2 != nullptr && *cmd->param2) {
    vemzo_errmsg_sprintf("graphpg %s: unexpected '%s'", word, cmd->param2);
    return E_SYNTAX;
  }
  return 0;
}

} // namespace

int vemzo_stack_print_object(const char *name, const Dataset *dset, PrintBuffer *prn) {
  int type = 0;
  void *obj = vemzo_get_object_and_type(name, &type);
  switch (obj != nullptr ? type : 0) {
  case VEMZO_OBJ_MODEL: {
    auto *pmod = static_cast<Model *>(obj);
    return printmodel(pmod, dset, pmod->options & vemzo_opt('S'), prn);
  }
  case VEMZO_OBJ_VAR:
    return vemzo_VAR_print(static_cast<VarSystem *>(obj), dset, 0, prn);
  case VEMZO_OBJ_TEXT:
    pputs(prn, static_cast<SavedText *>(obj)->text);
    return 0;
  case VEMZO_OBJ_SYSTEM:
    return equation_system_print(static_cast<EquationSystem *>(obj), dset, prn);
  default:
    vemzo_errmsg_sprintf("%s: no such object", name != nullptr ? name : "");
    return E_NOTFOUND;
  }
}

int vemzo_command_output_is_text(int ci) {
  static const int codes[] = {
      CMD_ADF,      CMD_BDS,      CMD_BKW,      CMD_CHOW,     CMD_COEFFSUM, CMD_COINT,
      CMD_COINT2,   CMD_CORR,     CMD_CORRGM,   CMD_CUSUM,    CMD_FCAST,    CMD_FREQ,
      CMD_KPSS,     CMD_LEVERAGE, CMD_LEVINLIN, CMD_MEANTEST, CMD_MODTEST,  CMD_MPOLS,
      CMD_NORMTEST, CMD_PANSPEC,  CMD_PCA,      CMD_PERGM,    CMD_PRINT,    CMD_PRINTF,
      CMD_PVALUE,   CMD_QLRTEST,  CMD_RESET,    CMD_RMPLOT,   CMD_RUNS,     CMD_SPEARMAN,
      CMD_SUMMARY,  CMD_TEXTPLOT, CMD_VARTEST,  CMD_VIF,      CMD_XCORRGM,  CMD_XTAB};
  return std::find(std::begin(codes), std::end(codes), ci) != std::end(codes) ? 1 : 0;
}

int vemzo_command_makes_plot(int ci) {
  static const int codes[] = {CMD_BOXPLOT, CMD_GNUPLOT, CMD_KDPLOT,   CMD_PANPLOT, CMD_PLOT,
                              CMD_QQPLOT,  CMD_RMPLOT,  CMD_SCATTERS, CMD_TSPLOTS};
  return std::find(std::begin(codes), std::end(codes), ci) != std::end(codes) ? 1 : 0;
}

void vemzo_program_takes_command(int ci, int on) {
  if (ci == CMD_MODELTAB)
    program_takes_modeltab = on != 0;
  else if (ci == CMD_GRAPHPG)
    program_takes_graphpg = on != 0;
}

namespace vexec {

int exec_object_command(ExecState *s, Dataset *dset, bool *handled) {
  CommandRecord *cmd = s->cmd;
  *handled = cmd != nullptr && (cmd->ci == CMD_MODELTAB || cmd->ci == CMD_GRAPHPG);
  if (!*handled)
    return 0;
  if (cmd->ci == CMD_MODELTAB) {
    if (program_takes_modeltab && s->callback != nullptr)
      return s->callback(s, nullptr, EXEC_CB_NONE);
    return do_modeltab(s, dset);
  }
  if (int err = check_graphpg(cmd); err)
    return err;
  if (program_takes_graphpg && s->callback != nullptr)
    return s->callback(s, nullptr, EXEC_CB_NONE);
  // the graph page is typeset from the graphs of a session, which only the
  // GUI program keeps
  vemzo_errmsg_set("graphpg: command not available");
  return E_NOTIMP;
}

int exec_with_save_name(ExecState *s, const std::function<int()> &run) {
  CommandRecord *cmd = s->cmd;
  if (cmd == nullptr || cmd->save_name[0] == '\0')
    return run();
  const int ci = cmd->ci;
  std::string name = cmd->save_name;
  if (makes_estimate(ci)) {
    const LastEstimates before;
    int err = run();
    return err ? err : stack_new_estimate(name.c_str(), before, ci);
  }
  if (program_is_gui(s) && (vemzo_command_output_is_text(ci) || vemzo_command_makes_plot(ci)))
    return run(); // the GUI keeps these in its session
  if (vemzo_command_output_is_text(ci))
    return capture_text(s, name.c_str(), run);
  if (vemzo_command_makes_plot(ci)) {
    vemzo_errmsg_sprintf("%s <- %s: a plot is kept under a name only in a session of the GUI "
                         "program; write it to a file with --output=FILE",
                         name.c_str(), vemzo_command_word(ci));
    return E_NOTIMP;
  }
  vemzo_errmsg_sprintf("%s <- %s: this command makes nothing that can be kept under a name",
                       name.c_str(), vemzo_command_word(ci));
  return E_PARSE;
}

} // namespace vexec
