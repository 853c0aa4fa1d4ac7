// Systems of equations, VARs and VECMs, nonlinear models typed as equations, the loess and
// Nadaraya-Watson smoothers and the quick OLS fit of a plot: dialogs to core calls, windows
// and command-log lines.
#include "commands/sysmodels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include "commands/cmdstack.h"
#include "commands/genr_cmds.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "models/modelwin.h"
#include "selector/selector.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/fitseries.h"
#include "vemzo/libset.h"
#include "vemzo/matrix.h"
#include "vemzo/model.h"
#include "vemzo/nonlinear.h"
#include "vemzo/numlocale.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"
#include "vemzo/smoothers.h"
#include "vemzo/strings.h"
#include "vemzo/system.h"
#include "vemzo/uservar.h"
#include "vemzo/var.h"

namespace {

// The size includes the ending zero byte, so the longest line that fits has MAXLINE - 1
// characters.
constexpr size_t MAXLINE = VEMZO_MAXLINE;

// compare stops at the end of s, so a string shorter than prefix gives false and is not read past
// its end.
bool starts_with(const std::string &s, const char *prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// The lines of text, each trimmed (top_n_tail); *contd[i] tells whether line i goes on in the
// next one. A line too long for the command-line buffer is E_TOOLONG.
int split_lines(const char *text, std::vector<std::string> *lines, std::vector<int> *contd) {
  std::istringstream in(text != nullptr ? text : "");
  std::string raw;
  // top_n_tail edits its argument in place, so each line is copied into this writable buffer,
  // which is reused from line to line.
  std::vector<char> buf(MAXLINE);
  while (std::getline(in, raw)) {
    if (raw.size() >= MAXLINE) {
      return E_TOOLONG;
    }
    memcpy(buf.data(), raw.c_str(), raw.size() + 1);
    int err = 0;
    const int more = top_n_tail(buf.data(), MAXLINE, &err);
    if (err) {
      return err;
    }
    // Both vectors grow together, blank lines included, so contd[i] belongs to lines[i] and
    // callers can index them in parallel.
    lines->push_back(buf.data());
    contd->push_back(more);
  }
  return 0;
}

// The name given by "name=" in a "system ..." line: between double quotes right after it,
// or up to the next blank; at most 31 characters. Empty when there is none.
std::string system_name_from_line(const std::string &line) {
  const size_t p = line.find("name=");
  if (p == std::string::npos) {
    return "";
  }
  std::string rest = line.substr(p + 5);
  std::string name;
  if (!rest.empty() && rest[0] == '"') {
    // The search starts after the opening quote, so q - 1 is the length between the quotes.
    // Without a closing quote the rest of the line is the name.
    const size_t q = rest.find('"', 1);
    name = rest.substr(1, q == std::string::npos ? std::string::npos : q - 1);
  } else {
    name = rest.substr(0, rest.find_first_of(" \t"));
  }
  if (name.size() > VNAMELEN - 1) {
    // cut at a character boundary, never inside a UTF-8 sequence
    const char *end = name.c_str() + VNAMELEN - 1;
    // end is set to the first byte that does not complete a valid sequence: a two-byte character
    // that begins at the last byte allowed is dropped whole, and the name ends one byte shorter.
    g_utf8_validate(name.c_str(), VNAMELEN - 1, &end);
    name.resize(end - name.c_str());
  }
  return name;
}

// The dialog's choices for a system: the method code sits in the low bits, beside the
// iteration (T) and detail (V) switches. The core iterates on I.
struct SystemChoice {
  int method;
  OptionFlags opt; // options for the core
};

SystemChoice system_choice(OptionFlags dlg) {
  const OptionFlags V = vemzo_opt('V'), T = vemzo_opt('T');
  SystemChoice c;
  // Removing the two switches leaves the method code, which works only as long as no method code
  // uses the bits of V or T.
  c.method = static_cast<int>(dlg & ~(V | T));
  c.opt = (dlg & V) | ((dlg & T) ? vemzo_opt('I') : 0);
  return c;
}

// The old name is freed first, and the new one is a GLib copy, so that a later call can free it in
// the same way.
void set_system_name(EquationSystem *sys, const std::string &name) {
  g_free(sys->name);
  sys->name = g_strdup(name.c_str());
}

void show_system(PrintBuffer *prn, EquationSystem *sys) {
  vemzo_object_ref(sys, VEMZO_OBJ_SYSTEM); // the window's, dropped when it goes
  const bool named = sys->name != nullptr && *sys->name != '\0';
  view_buffer(prn, 78, 450, named ? sys->name : _("vemzo: simultaneous equations system"),
              ROLE_SYSTEM, sys);
}

// Estimates sys with opt; its text or the error goes to prn. The window shows either.
int estimate_into(EquationSystem *sys, OptionFlags opt, PrintBuffer *prn, bool finalize) {
  // finalize is true for a system just built from text; a saved one that was completed earlier is
  // only estimated again.
  const int err = finalize ? equation_system_finalize(sys, dataset, opt, prn)
                           : equation_system_estimate(sys, dataset, opt, prn);
  if (err) {
    // The error becomes text in prn instead of a message box, so callers open the same window in
    // both cases and need the return code only to decide on logging.
    errmsg(err, prn);
  } else if (equation_system_is_estimated(sys)) {
    // formulas' accessors ($coeff, $system ...) read this system from now on
    set_last_model(nullptr);
    set_last_var(nullptr);
    set_last_system(sys);
  }
  return err;
}

bool is_genr_statement(const std::string &s) {
  // The blank after each word is part of the match: "series x = 1" is recognised, "seriesx = 1" is
  // not.
  for (const char *w : {"genr ", "series ", "scalar ", "matrix ", "list "}) {
    if (starts_with(s, w)) {
      return true;
    }
  }
  // "param b = 0.5" assigns a value and counts as a statement; "param b" without "=" does not.
  return starts_with(s, "param ") && s.find('=') != std::string::npos;
}

// The value after key ("d=", "q=", "h=") in the selector's list string, or deflt.
double number_after(const char *list, const char *key, double deflt) {
  const char *p = strstr(list, key);
  if (p == nullptr) {
    return deflt;
  }
  char *end = nullptr;
  // Reads a decimal point in any locale. If no number follows the key, end has not moved and deflt
  // is returned: "y x q=0.4" gives 0.4 for "q=" and the default for "d=".
  const double x = g_ascii_strtod(p + strlen(key), &end);
  return end != p + strlen(key) ? x : deflt;
}

// A line with numbers in the C locale, whatever the user's decimal character.
std::string c_numeric_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string c_numeric_printf(const char *fmt, ...) {
  // In a function call a decimal comma would do more than look odd: 0,5 would read as two
  // arguments. The locale is restored before returning, as the rest of the program formats for the
  // user.
  vemzo_push_c_numeric_locale();
  va_list ap;
  va_start(ap, fmt);
  char *s = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  vemzo_pop_c_numeric_locale();
  std::string out = s;
  g_free(s);
  return out;
}

// The lag order the parsed VAR or VECM line asks for: the plain order, or the largest lag of
// a lag set "{1 2 4}"; 0 when it is given by a formula (the core checks it then).
int parsed_lag_order(const CommandRecord *cmd) {
  // Without parameter text the number the parser stored is the order.
  if (cmd->param == nullptr || *cmd->param == '\0') {
    return cmd->order;
  }
  int maxlag = 0;
  const char *p = cmd->param;
  bool set = *p == '{';
  if (set) {
    p++;
  }
  // In "{1 2 4}" the maximum goes from 1 to 2 to 4, and the loop ends at the brace. A plain number
  // leaves the loop after its first pass.
  while (*p != '\0' && *p != '}') {
    char *end = nullptr;
    const long v = strtol(p, &end, 10);
    if (end == p) {
      // Inside a set an unreadable character is a separator and is skipped. Outside a set it means
      // a formula, so "p+1" gives 0.
      if (!set) {
        return 0;
      }
      p++;
      continue;
    }
    // The cap keeps the cast to int in range for very long numbers, and since maxlag starts at 0 a
    // negative number cannot lower it.
    maxlag = std::max(maxlag, static_cast<int>(std::min(v, 100000L)));
    p = end;
    if (!set) {
      // The number must be the whole text: "4" gives 4, while "4+k" is a formula and gives 0.
      return *p == '\0' ? maxlag : 0;
    }
  }
  return maxlag;
}

} // namespace

// Builds sys line by line, then estimates, logs and shows it. Up to edit_dialog_close an error
// resets the dialog so that the text can be corrected; afterwards an estimation error appears in
// the result window. Until that window is opened sys belongs to this function, so a return that
// abandons it has to free it.
void do_eqn_system(GtkWidget *, EditDialog *ed) {
  char *buf = edit_dialog_special_get_text(ed);
  if (buf == nullptr) {
    return;
  }
  const SystemChoice choice = system_choice(edit_dialog_get_opt(ed));
  // The lookup also checks the choice: a code without a short name means that no method was
  // picked.
  const char *mword = system_method_short_string(choice.method);
  if (mword == nullptr) {
    g_free(buf);
    errbox(_("No estimation method was chosen"));
    edit_dialog_reset(ed);
    return;
  }
  std::vector<std::string> lines;
  std::vector<int> contd;
  int err = split_lines(buf, &lines, &contd);
  g_free(buf);
  EquationSystem *sys = nullptr;
  std::string name;
  std::string body; // the lines the block is recorded with, between its start and end
  const std::string method_line = std::string("system method=") + mword;
  for (size_t i = 0; i < lines.size() && !err; i++) {
    const std::string &line = lines[i];
    if (line.empty() || line[0] == '#') {
      continue;
    }
    // Text after the end line is ignored, and the line itself is left out of body because the
    // recorder is given it separately.
    if (line == "end system") {
      break;
    }
    if (line == "system") {
      continue;
    }
    // A typed start line contributes only its name. A method in it has no effect, because the
    // system is started from method_line, which holds the dialog's choice; of several names the
    // last one counts.
    if (starts_with(line, "system ")) {
      if (std::string n = system_name_from_line(line); !n.empty()) {
        name = n;
      }
      continue;
    }
    // The system is started at the first line with content of its own, so text made up of comments
    // and start lines leaves sys NULL and ends at the message further down. The offset skips the
    // command word and passes "method=..." alone.
    if (sys == nullptr) {
      sys = equation_system_start(method_line.c_str() + strlen("system "), nullptr, 0, &err);
      if (sys == nullptr) {
        err = err ? err : E_ALLOC;
        break;
      }
    }
    if (starts_with(line, "equations ")) {
      gchar **w = g_strsplit_set(line.c_str() + strlen("equations "), " \t", -1);
      std::vector<std::string> names;
      for (gchar **p = w; *p != nullptr; p++) {
        // Splitting at each blank yields empty strings where two blanks meet, and these must not
        // count as list names.
        if (**p != '\0') {
          names.push_back(*p);
        }
      }
      g_strfreev(w);
      if (names.size() == 1 || names.size() == 2) {
        err = equation_system_append_multi(sys, names[0].c_str(),
                                           names.size() == 2 ? names[1].c_str() : nullptr, dataset);
      } else {
        vemzo_errmsg_set(_("\"equations\" takes one or two list names"));
        err = E_PARSE;
      }
    } else {
      // "equation ...", identities, "endog ...", "instr ..."
      err = system_parse_line(sys, line.c_str(), dataset);
    }
    // Only lines the core accepted are kept, so the recorded block has no comments, blank lines or
    // second start line.
    if (!err) {
      body += line + "\n";
    }
  }
  if (err) {
    gui_errmsg(err);
    if (sys != nullptr) {
      vemzo_system_free(sys);
    }
    edit_dialog_reset(ed);
    return;
  }
  if (sys == nullptr) {
    errbox(_("No system was specified"));
    edit_dialog_reset(ed);
    return;
  }
  edit_dialog_close(ed);
  if (!name.empty()) {
    set_system_name(sys, name);
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    vemzo_system_free(sys);
    return;
  }
  if (estimate_into(sys, choice.opt, prn, true) == 0) {
    // the name and the dialog's switches go on the start line, so that the block gives the
    // same system when it is run again
    std::string start = method_line;
    // The quotes let a name with blanks come back whole through system_name_from_line.
    if (!name.empty()) {
      start += " name=\"" + name + "\"";
    }
    // Built from choice.opt, in which the dialog's T has already become I, so the line carries the
    // core's own switches.
    const char *flags = print_flags(choice.opt, CMD_SYSTEM);
    start += flags != nullptr ? flags : "";
    record_command_block_from_buf(body.c_str(), start.c_str(), "end system", 0);
  }
  // Runs after a failed estimation too: prn then holds the error text, and nothing was logged.
  show_system(prn, sys);
}

// The system is borrowed from the dialog's data, so unlike in do_eqn_system no path here frees it.
void do_saved_eqn_system(GtkWidget *, EditDialog *ed) {
  auto *sys = static_cast<EquationSystem *>(edit_dialog_get_data(ed));
  if (sys == nullptr) {
    return;
  }
  const SystemChoice choice = system_choice(edit_dialog_get_opt(ed));
  // The method is set before the dialog closes, so a refused one can be changed in the same
  // dialog.
  if (int err = equation_system_set_method(sys, choice.method); err) {
    gui_errmsg(err);
    edit_dialog_reset(ed);
    return;
  }
  edit_dialog_close(ed);
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  // The result can be ignored, since prn holds either the output or the error and nothing is
  // logged here.
  estimate_into(sys, choice.opt, prn, false);
  show_system(prn, sys);
}

int do_vector_model(Selector *sr) {
  if (selector_error(sr)) {
    return 1;
  }
  const char *list = selector_list(sr);
  int ci = selector_code(sr);
  if (list == nullptr) {
    return 1;
  }
  if (ci != CMD_VAR && ci != CMD_VECM && ci != CMD_VLAGSEL) {
    gui_errmsg(E_DATA);
    return 1;
  }
  OptionFlags opt = selector_get_opts(sr);
  const bool lagsel = ci == CMD_VLAGSEL;
  // Lag selection is no command of its own but a VAR with option L. The code is swapped so that
  // the line reads that way, and lagsel remembers which route to take.
  if (lagsel) {
    ci = CMD_VAR;
    opt |= vemzo_opt('L');
  }
  get_lib_cmd()->opt = opt;
  const char *flags = print_flags(opt, ci);
  lib_command_sprintf("%s %s%s", vemzo_command_word(ci), list, flags != nullptr ? flags : "");
  PrintBuffer *prn = parse_line_with_buffer();
  if (prn == nullptr) {
    return 1;
  }
  CommandRecord *cmd = get_lib_cmd();
  const int order = parsed_lag_order(cmd);
  // The check has to follow the parsing, which fills cmd->list. If the sample allows 6 lags, an
  // order of 6 goes on and 8 is refused before anything is estimated.
  if (var_max_order(cmd->list, dataset) < order) {
    vemzo_errmsg_sprintf(_("%s: a lag order of %d needs more observations than the sample has"),
                         vemzo_command_word(ci), order);
    gui_errmsg(E_TOOFEW);
    vemzo_print_destroy(prn);
    return 1;
  }
  if (lagsel) {
    Matrix *m = nullptr;
    int err = gui_VAR_lagsel(order, cmd->list, dataset, opt, prn, &m);
    // On failure m and prn are still ours and are freed; on success both go to the window.
    if (err) {
      gui_errmsg(err);
      vemzo_print_destroy(prn);
      vemzo_matrix_free(m);
      return err;
    }
    real_record_lib_command(0);
    view_buffer(prn, 72, 350, _("vemzo: VAR lag selection"), ROLE_VLAGSEL, m);
    return 0;
  }
  // the executor reads the lag order or lag set and every option as a script would
  void *obj = nullptr;
  int err = exec_parsed_line_capturing(prn, EXEC_CB_VAR, &obj);
  auto *var = static_cast<VarSystem *>(obj);
  // A run that reports success but delivers no object also counts as failure, because the viewer
  // needs var. It gets a message and a code of its own.
  if (err || var == nullptr) {
    if (!err) {
      vemzo_errmsg_sprintf(_("%s: no model was estimated"), vemzo_command_word(ci));
      err = E_DATA;
    }
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return err;
  }
  real_record_lib_command(0);
  // the viewer holds the reference taken for us and drops it when it goes
  view_buffer(prn, 78, 450, ci == CMD_VECM ? _("vemzo: VECM") : _("vemzo: vector autoregression"),
              ci == CMD_VECM ? ROLE_VECM : ROLE_VAR, var);
  return 0;
}

// The text has two parts: leading assignments run at once as genr commands, and what follows is
// fed to nl_parse_line as one block. Block lines are collected in stored and logged only after the
// estimation succeeds, while assignments take effect as they are read and stay in force if the
// block fails.
int real_do_nonlinear_model(EditDialog *ed, int ci) {
  char *buf = edit_dialog_special_get_text(ed);
  if (buf == nullptr) {
    return 0;
  }
  OptionFlags opt = edit_dialog_get_opt(ed);
  const OptionFlags N = vemzo_opt('N'), R = vemzo_opt('R');
  if (ci == CMD_MLE && (opt & N)) {
    // the dialog's HAC choice is the core's --robust=hac
    set_optval_string(CMD_MLE, R, "hac");
    // R takes the place of N before the end line is built, so the logged options and those given
    // to nl_model are the same.
    opt = (opt & ~N) | R;
  }
  const char *word = vemzo_command_word(ci);
  std::string endline = std::string("end ") + word;
  if (opt != 0) {
    const char *f = print_flags(opt, ci);
    endline += f != nullptr ? f : "";
  }
  std::vector<std::string> lines;
  std::vector<int> contd;
  int err = split_lines(buf, &lines, &contd);
  g_free(buf);
  std::vector<std::string> stored;
  std::string stmt;
  bool started = false;
  // Statements left from an earlier block would otherwise become part of this one.
  nl_block_clear();
  for (size_t i = 0; i < lines.size() && !err; i++) {
    const std::string &line = lines[i];
    if (line.empty() || line[0] == '#') {
      stmt.clear();
      continue;
    }
    // The extra 1 is the joining blank, and MAXLINE - 1 leaves room for the ending zero byte.
    if (stmt.size() + line.size() + 1 > MAXLINE - 1) {
      err = E_TOOLONG;
      gui_errmsg(err);
      break;
    }
    stmt += stmt.empty() ? line : " " + line;
    // A continued line only adds to stmt; the statement is handled once a line without
    // continuation completes it.
    if (contd[i]) {
      continue;
    }
    std::string s = stmt;
    stmt.clear();
    if (!started) {
      if (is_genr_statement(s)) {
        if (starts_with(s, "param ")) {
          // The core's block parser is not involved for these: "param b = 0.5" is run as "genr b =
          // 0.5".
          s = "genr " + s.substr(strlen("param "));
        }
        err = lib_command_strcpy(s.c_str());
        err = err ? err : finish_genr(nullptr, nullptr, 0); // shows its error, records the line
        // finish_genr reports its own errors, but it is skipped when lib_command_strcpy fails, and
        // that failure still needs a message.
        if (err == E_TOOLONG) {
          gui_errmsg(err);
        }
        continue;
      }
      // The command word may be left out of the first block line: for the word "nls", "y = a +
      // b*x" becomes "nls y = a + b*x".
      if (s.compare(0, 3, word, 3) != 0) {
        s = std::string(word) + " " + s;
      }
      // From here on an assignment is no longer run on its own but passed to the block like its
      // other lines.
      started = true;
    } else if (s.compare(0, 7, endline, 0, 7) == 0) {
      // Seven characters cover "end " and a three-letter word. Options typed on that line are
      // passed over, as the end line built from the dialog is stored instead.
      break;
    }
    err = nl_parse_line(ci, s.c_str(), dataset, 0);
    if (err) {
      gui_errmsg(err);
    } else {
      stored.push_back(s);
    }
  }
  if (err) {
    nl_block_clear();
    edit_dialog_reset(ed);
    return err;
  }
  stored.push_back(endline);

  Model *pmod = vemzo_model_new();
  PrintBuffer *prn = nullptr;
  if (pmod == nullptr || bufopen(&prn)) {
    vemzo_model_free(pmod);
    nl_block_clear();
    nomem();
    return E_ALLOC;
  }
  // m is local to this function, while the window needs a model that lasts, so its content is
  // taken over by the allocated pmod.
  Model m = nl_model(dataset, opt, prn);
  model_take_over(pmod, &m);
  // Only a model without an error draws a number, so failed attempts leave no gaps in the
  // numbering.
  if (!pmod->error) {
    pmod->id = model_count_plus();
    pmod->options |= opt;
    if (pmod->command == 0) {
      pmod->command = ci;
    }
  }
  // Saved now because pmod may already be freed when model_output returns non-zero.
  err = pmod->error;
  if (model_output(pmod, prn) != 0) {
    // shown, and the model freed; the user corrects the text
    vemzo_print_destroy(prn);
    edit_dialog_reset(ed);
    return err ? err : 1;
  }
  for (const std::string &s : stored) {
    add_command_to_stack(s.c_str(), 0);
  }
  edit_dialog_close(ed);
  attach_subsample_to_model(pmod, dataset);
  set_last_model(pmod);
  vemzo_object_ref(pmod, VEMZO_OBJ_MODEL); // the window's
  view_model(prn, pmod, nullptr);
  return 0;
}

void do_nls_model(GtkWidget *, EditDialog *ed) {
  real_do_nonlinear_model(ed, CMD_NLS);
}

void do_mle_model(GtkWidget *, EditDialog *ed) {
  real_do_nonlinear_model(ed, CMD_MLE);
}

void do_gmm_model(GtkWidget *, EditDialog *ed) {
  real_do_nonlinear_model(ed, CMD_GMM);
}

// Returns 1 only for an unusable selection; later failures are shown to the user and give 0. From
// its creation the bundle is freed on each failing path, and at the end it becomes the window's
// data.
int do_nonparam_model(Selector *sr) {
  if (selector_error(sr) || selector_list(sr) == nullptr) {
    return 1;
  }
  const char *list = selector_list(sr);
  char yname[VNAMELEN], xname[VNAMELEN];
  // Only the first two words are names. What follows holds settings such as "q=0.5", which
  // number_after picks out below.
  if (sscanf(list, "%31s %31s", yname, xname) != 2) {
    return 1;
  }
  const int ci = selector_code(sr);
  const OptionFlags opt = selector_get_opts(sr);
  const int vy = current_series_index(dataset, yname);
  const int vx = current_series_index(dataset, xname);
  if (vy < 1 || vx < 1) {
    vemzo_errmsg_sprintf(_("'%s' is not a series of the dataset"), vy < 1 ? yname : xname);
    gui_errmsg(E_UNKVAR);
    return 0;
  }
  const int n = dataset->obs_count;
  Matrix *fit = vemzo_matrix_alloc(n, 1);
  Bundle *b = vemzo_bundle_new();
  if (fit == nullptr || b == nullptr || vemzo_bundle_set_string(b, "yname", yname) != 0 ||
      vemzo_bundle_set_string(b, "xname", xname) != 0) {
    vemzo_matrix_free(fit);
    vemzo_bundle_destroy(b);
    gui_errmsg(E_ALLOC);
    return 0;
  }
  // Rows the smoother does not write then read as missing and not as leftover memory.
  std::fill(fit->val, fit->val + n, NAN);
  const double *y = dataset->values[vy], *x = dataset->values[vx];
  int err;
  std::string line;
  int role;
  const char *what;
  if (ci == CMD_LOESS) {
    const int d = static_cast<int>(number_after(list, "d=", 1));
    const double q = number_after(list, "q=", 0.5);
    const int robust = (opt & vemzo_opt('R')) ? 1 : 0;
    err = vemzo_loess(y, x, d, q, robust, dataset, fit->val);
    // do_nonparam_plot reads this name back to choose the graph's title, so the two must agree.
    vemzo_bundle_set_string(b, "function", "loess");
    vemzo_bundle_set_int(b, "d", d);
    vemzo_bundle_set_scalar(b, "q", q);
    vemzo_bundle_set_int(b, "robust", robust);
    // The arguments repeat those of the call above, so the logged line gives the same fit.
    line = c_numeric_printf("loess(%s, %s, %d, %g, %d)", yname, xname, d, q, robust);
    role = ROLE_LOESS;
    what = _("loess");
  } else {
    const double h = number_after(list, "h=", 0);
    const int loo = (opt & vemzo_opt('O')) ? 1 : 0;
    // The setting's present value goes into the bundle and the logged line, so a replay does not
    // depend on how it is set by then.
    const double trim = libset_get_double(LIBSET_NADARWAT_TRIM);
    err = nadaraya_watson(y, x, h, dataset, loo, trim, fit->val);
    vemzo_bundle_set_string(b, "function", "nadarwat");
    vemzo_bundle_set_scalar(b, "h", h);
    vemzo_bundle_set_int(b, "LOO", loo);
    vemzo_bundle_set_scalar(b, "trim", trim);
    line = c_numeric_printf("nadarwat(%s, %s, %g, %d, %g)", yname, xname, h, loo, trim);
    role = ROLE_NADARWAT;
    what = _("Nadaraya-Watson");
  }
  if (!err) {
    err = vemzo_bundle_set_matrix(b, "m", fit);
  }
  // Freed whether or not it was stored; from here on the fitted values are read from the bundle's
  // "m".
  vemzo_matrix_free(fit);
  if (err) {
    gui_errmsg(err);
    vemzo_bundle_destroy(b);
    return 0;
  }
  add_command_to_stack(line.c_str(), 0);
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    vemzo_bundle_destroy(b);
    return 0;
  }
  text_print_x_y_fitted(vx, vy, nonparam_retrieve_fitted(b, dataset, &err), dataset, prn);
  char *title = vemzo_window_title(what);
  view_buffer(prn, 78, 450, title, role, b);
  g_free(title);
  return 0;
}

// Looks the series up by the names in the bundle, not by stored indices, because series may have
// been added, moved or deleted since the fit was made.
int do_nonparam_plot(ViewerWindow *vwin) {
  const auto *b = vwin != nullptr ? static_cast<const Bundle *>(vwin->data) : nullptr;
  int err = 0;
  const double *m = nonparam_retrieve_fitted(b, dataset, &err);
  if (m == nullptr) {
    gui_errmsg(err);
    return err;
  }
  const char *fn = vemzo_bundle_get_string(b, "function");
  const char *yname = vemzo_bundle_get_string(b, "yname");
  const char *xname = vemzo_bundle_get_string(b, "xname");
  const int vy = yname != nullptr ? current_series_index(dataset, yname) : -1;
  const int vx = xname != nullptr ? current_series_index(dataset, xname) : -1;
  if (fn == nullptr || vy < 1 || vx < 1) {
    vemzo_errmsg_set(_("The series of this fit are no longer in the dataset"));
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  const int t1 = dataset->sample_first, t2 = dataset->sample_last;
  const int n = t2 - t1 + 1;
  const double *y = dataset->values[vy], *x = dataset->values[vx];
  // rows is an order of observations through which y, the fit and x are all read, so the three
  // values of a row stay together after sorting.
  std::vector<int> rows(n);
  std::iota(rows.begin(), rows.end(), t1);
  // lines join the points in row order: an x out of order must be sorted first
  bool unsorted = false;
  double prev = NAN;
  for (int t = t1; t <= t2 && !unsorted; t++) {
    // Missing x values are passed over and prev keeps the last valid one: in 1, NaN, 3, 2 the
    // disorder is found at the 2.
    if (!std::isnan(x[t])) {
      unsorted = !std::isnan(prev) && prev > x[t];
      prev = x[t];
    }
  }
  if (unsorted) {
    std::stable_sort(rows.begin(), rows.end(), [x](int a, int c) {
      // Missing x values go to the end. They need a rule of their own, because a plain < is false
      // both ways for NaN, which would make it equal to everything and break the ordering
      // stable_sort requires.
      if (std::isnan(x[a]) || std::isnan(x[c])) {
        return !std::isnan(x[a]) && std::isnan(x[c]);
      }
      return x[a] < x[c];
    });
  }
  // Four series for three columns, as the columns filled below are numbered from 1.
  Dataset *pd = create_new_dataset(4, n, 0);
  if (pd == nullptr) {
    nomem();
    return E_ALLOC;
  }
  const char *fitted = _("fitted");
  g_strlcpy(pd->series_names[1], yname, VNAMELEN);
  g_strlcpy(pd->series_names[2], fitted, VNAMELEN);
  g_strlcpy(pd->series_names[3], xname, VNAMELEN);
  for (int i = 0; i < n; i++) {
    pd->values[1][i] = y[rows[i]];
    pd->values[2][i] = m[rows[i]];
    pd->values[3][i] = x[rows[i]];
  }
  char *title =
      g_strdup_printf(strcmp(fn, "loess") == 0 ? _("%s versus %s with loess fit")
                                               : _("%s versus %s with Nadaraya-Watson fit"),
                      yname, xname);
  char *literal = g_strdup_printf("{ set title \"%s\"; }", title);
  // The length comes first, then the data, the fit and, last, the x series.
  const int list[] = {3, 1, 2, 3};
  const OptionFlags O = vemzo_opt('O');
  // the fit is drawn as a line, the data as points
  set_optval_string(CMD_GNUPLOT, O, pd->series_names[2]);
  err = gnuplot(list, literal, pd, O, "");
  // Cleared so that a later plot does not inherit the value, and before pd is destroyed because
  // the value was taken from one of its names.
  set_optval_string(CMD_GNUPLOT, O, nullptr);
  g_free(literal);
  g_free(title);
  destroy_dataset(pd);
  gui_graph_handler(err);
  return err;
}

int do_graph_model(const int *list, int fit) {
  // list[0] is the length, and list[1] and list[3] are read below, so fewer than three entries
  // cannot be used.
  if (list == nullptr || list[0] < 3 || dataset == nullptr) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  const int nv = dataset->series_count;
  std::vector<int> l(list, list + list[0] + 1);
  // Fit 2 keeps list[3] and adds the series from xpxgenr; fit 4 puts the one from invgenr in its
  // place. With list[1] = 3, list[3] = 5 and a new series 9, these give {4, 3, 0, 5, 9} and {3, 3,
  // 0, 9}. Other codes leave the list as it came.
  if (fit == 2 || fit == 4) {
    const int v = fit == 2 ? xpxgenr(list[3], dataset) : invgenr(list[3], dataset);
    if (v < 0) {
      if (v == -1) {
        nomem();
        return E_ALLOC;
      }
      gui_errmsg(E_DATA);
      return E_DATA;
    }
    if (fit == 2) {
      l = {4, list[1], 0, list[3], v};
    } else {
      l = {3, list[1], 0, v};
    }
  }
  int err = 0;
  char *names = vemzo_list_to_string(l.data(), dataset, &err);
  if (names == nullptr || err) {
    g_free(names);
    gui_errmsg(err ? err : E_ALLOC);
    return err ? err : E_ALLOC;
  }
  // Options left from an earlier command would otherwise apply to this one.
  get_lib_cmd()->opt = 0;
  // No blank stands after the word, so the text of the names has to begin with one.
  lib_command_sprintf("ols%s", names);
  g_free(names);
  err = real_do_model(CMD_OLS);
  // Compared with the count from before the series was generated, and done even if the model
  // failed, because the new series is in the dataset by then.
  if (dataset->series_count > nv) {
    refresh_data();
  }
  return err;
}
