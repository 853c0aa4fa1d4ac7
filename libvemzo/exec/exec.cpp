// The executor's entry points: ExecState, running one parsed command line
// (formulas, print, printf, set, data commands...), the line-by-line loop and
// function collection the programs drive, and if-blocks.
#include "libvemzo/exec/db_cmds.h"
#include "libvemzo/exec/exec_internal.h"
#include "libvemzo/exec/exec_options.h"
#include "libvemzo/exec/misc_cmds.h"
#include "libvemzo/exec/pkg_cmds.h"
#include "libvemzo/exec/flow_internal.h"
#include "libvemzo/plots/plot_exec.h"

#include <vemzo/calendar.h>
#include <vemzo/csvfile.h>
#include <vemzo/datafiles.h>
#include <vemzo/descriptive.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/fnpkg.h>
#include <vemzo/genr.h>
#include <vemzo/hooks.h>
#include <vemzo/libset.h>
#include <vemzo/panel.h>
#include <vemzo/pkgmake.h>
#include <vemzo/print.h>
#include <vemzo/robust.h>
#include <vemzo/sample.h>
#include <vemzo/strings.h>
#include <vemzo/vmdfile.h>

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

using namespace vexec;

namespace {

// Written by "set comments" in do_set and read through vemzo_comments_on. It is one flag for the
// whole process, not one per ExecState.
bool comments_on = false;

// The parser's way to named lists, installed by vemzo_exec_state_init. It hands out a copy, so
// whatever happens to a command's list leaves the stored list alone. An unknown name gives null.
int *list_hook(const char *name) {
  const int *l = get_list_by_name(name);
  return l ? vemzo_list_copy(l) : nullptr;
}

// The printer for a command's confirmation messages, or null for silence. Inside a block, a loop
// or a function call it is null, so a command repeated a thousand times in a loop does not confirm
// itself a thousand times.
PrintBuffer *msg_prn(ExecState *s, bool in_block) {
  if (in_block || flow().looping || flow().call_depth)
    return nullptr;
  return libset_get_bool(LIBSET_MESSAGES_ON) ? s->out : nullptr;
}

// Sets the message and returns the code in one step, so that callers can write "return
// not_available(...)".
int not_available(const char *word) {
  vemzo_errmsg_sprintf("command '%s' is not available yet", word);
  return E_NOTIMP;
}

// The block (restrict, mle, nls, gmm, foreign, mpi...) whose start line was
// refused: its inner lines and its "end" line pass without further errors.
int refused_block = 0;

// Blocks whose commands are not available: the start line gives one error,
// the lines up to the matching "end" are skipped. Returns true when the
// line was dealt with here, its result in *err.
bool maybe_skip_block_line(ExecState *s, int *err) {
  // Callers ask this after the system, nls, restrict and foreign handlers, so it sees the lines
  // those have not taken.
  CommandRecord *cmd = s->cmd;
  *err = 0;
  // An inner line is swallowed with no error: its block's start line has already reported one.
  if (cmd->flags & CMD_FLAG_INNER)
    return true;
  // This is the "end" of the block refused earlier. The name must match, so the end of some other
  // block is not swallowed here.
  if (cmd->ci == CMD_END && refused_block && cmd->param &&
      std::strcmp(cmd->param, vemzo_command_word(refused_block)) == 0) {
    refused_block = 0;
    return true;
  }
  // A line that is neither an inner line nor the matching end shows that the refused block is
  // over, so the note of it is dropped.
  refused_block = 0;
  // A block's start line is the one whose own code equals the open context. Anything else is an
  // ordinary command and goes on to dispatch.
  if (cmd->context == 0 || cmd->ci != cmd->context)
    return false;
  *err = not_available(cmd->word[0] ? cmd->word : vemzo_command_word(cmd->ci));
  if (!(cmd->flags & CMD_FLAG_CATCH) && (s->mode_flags & EXEC_SCRIPT)) {
    // a script stops at an uncaught error: the block must not swallow the
    // lines of a later run (a console goes on, and skips the block)
    vemzo_cmd_destroy_context(cmd);
  } else {
    // With a caught error, or outside a script, the run goes on. The context stays open and the
    // block is remembered so that its remaining lines are skipped.
    refused_block = cmd->ci;
  }
  return true;
}

// The common test of commands that need data: 0 when there is at least one series and one
// observation, otherwise E_NODATA with the message set. A null dataset counts as no data.
int need_data(const Dataset *dset) {
  if (!dset || dset->series_count <= 0 || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  return 0;
}

// Calls the program's callback, giving 0 when none is set. do_open and the nulldata command treat
// a 1 returned for EXEC_CB_PRE_OPEN as the word to stop.
int callback(ExecState *s, void *ptr, int kind) {
  return s->callback ? s->callback(s, ptr, kind) : 0;
}

// The text after the command word of a line (without "catch").
std::string args_of(const std::string &text) {
  // For "catch print x y" this gives "x y". A blank must follow "catch", so a longer word that
  // begins with those letters is not cut.
  std::string t = trim_copy(text);
  if (t.compare(0, 5, "catch") == 0 && t.size() > 5 && (t[5] == ' ' || t[5] == '\t'))
    t = trim_copy(t.substr(5));
  // The command word ends at the first character that is not a letter, digit or underscore, so
  // "print(x)" leaves "(x)".
  size_t i = 0;
  while (i < t.size() && (g_ascii_isalnum(t[i]) || t[i] == '_'))
    i++;
  return trim_copy(t.substr(i));
}

// ---- if-blocks -------------------------------------------------------------

int if_command(ExecState *s, Dataset *dset, int ci, const std::string &text) {
  // Handles if, elif, else and endif on the stack f.ifs. vemzo_cmd_exec sends these words here
  // even in a skipped branch, since otherwise nested levels would be miscounted and the branch
  // could not end. A level holds whether its lines run now, whether one of its branches was
  // already chosen, and whether the code around it runs.
  FlowState &f = flow();
  bool active = f.ifs.empty() || f.ifs.back().active;
  if (ci == CMD_IF) {
    // An "if" inside a skipped branch is pushed as already taken with an inactive parent. Its
    // condition is not evaluated, since it may use names that don't exist, and its own elif and
    // else stay off too.
    if (!active) {
      f.ifs.push_back(IfLevel{false, true, false});
      return 0;
    }
    int err = 0;
    double x = eval_scalar(args_of(text), dset, &err);
    // A missing condition is an error here, because NaN compares unequal to 0 and would otherwise
    // count as true.
    if (!err && std::isnan(x)) {
      vemzo_errmsg_set("The condition of \"if\" is missing (NA)");
      err = E_DATA;
    }
    if (err)
      return err;
    // The level is pushed after the condition has been evaluated without error.
    f.ifs.push_back(IfLevel{x != 0, x != 0, true});
    return 0;
  }
  // What follows needs an open level; this test also protects the back() call below.
  if (f.ifs.empty()) {
    vemzo_errmsg_sprintf("\"%s\" without \"if\"", vemzo_command_word(ci));
    return E_PARSE;
  }
  IfLevel &l = f.ifs.back();
  if (ci == CMD_ENDIF) {
    f.ifs.pop_back();
    return 0;
  }
  if (ci == CMD_ELSE) {
    // "else" runs if the surrounding code runs and no earlier branch was chosen. For "if 0", "elif
    // 1", "else" the elif has set taken, so the else stays off.
    l.active = l.parent_active && !l.taken;
    l.taken = true;
    return 0;
  }
  // elif
  if (!l.parent_active || l.taken) {
    // After a chosen branch the condition is not evaluated, so an error in it does not show: in
    // "if 1 ... elif nosuch ..." the second condition is never looked at.
    l.active = false;
    return 0;
  }
  int err = 0;
  double x = eval_scalar(args_of(text), dset, &err);
  if (err)
    return err;
  // A missing value makes the elif false. The isnan test is needed because NaN != 0 is true.
  l.active = x != 0 && !std::isnan(x);
  l.taken = l.active;
  (void)s;
  return 0;
}

// ---- print and set -------------------------------------------------------

// The observations print shows: the sample, or the part of it that --range
// names ("first:last", each an observation label; with dated labels such as
// 1990:1 the split that gives two labels is taken).
int print_range(const CommandRecord *cmd, const Dataset *dset, int *t1, int *t2) {
  *t1 = dset->sample_first;
  *t2 = dset->sample_last;
  // Without --range the sample limits set above stand.
  if (!(cmd->opt & vemzo_opt('R')))
    return 0;
  const char *r = get_optval_string(CMD_PRINT, vemzo_opt('R'));
  std::string rs = r ? trim_copy(r) : "";
  // Labels may contain colons themselves, so each colon is tried as the separator in turn. For
  // "1990:1:1991:4" the second colon splits the text into the labels "1990:1" and "1991:4".
  for (size_t c = rs.find(':'); c != std::string::npos; c = rs.find(':', c + 1)) {
    std::string a = trim_copy(rs.substr(0, c));
    std::string b = trim_copy(rs.substr(c + 1));
    int ta = a.empty() ? -1 : dateton(a.c_str(), dset);
    int tb = b.empty() ? -1 : dateton(b.c_str(), dset);
    // A split that fails may leave an error message behind; it is cleared so that a later good
    // split does not end with a stale error.
    vemzo_error_clear();
    if (ta < 0 || tb < 0)
      continue;
    // The first split that gives two labels decides. A range that is reversed or reaches outside
    // the sample is refused, not clipped.
    if (ta > tb || ta < dset->sample_first || tb > dset->sample_last) {
      vemzo_errmsg_sprintf("print --range=%s: the range is reversed or outside the sample",
                           rs.c_str());
      return E_DATA;
    }
    *t1 = ta;
    *t2 = tb;
    return 0;
  }
  // No colon split the text into two known observations, which covers an empty option value as
  // well.
  vemzo_errmsg_sprintf("print --range: expected two observations as first:last, got '%s'",
                       rs.c_str());
  return E_DATA;
}

// Width of the observation column: the longest label printed.
int obs_label_width(const Dataset *dset, int t1, int t2) {
  // Takes in the observations t1 to t2, both ends included. The result is at least 1, also for an
  // empty range.
  char obs[OBSLEN];
  int w = 1;
  for (int t = t1; t <= t2; t++)
    w = std::max(w, static_cast<int>(std::strlen(get_obs_string(obs, t, dset))));
  return w;
}

// One cell as text: "NA" for a missing value, the string for a string-valued series, otherwise six
// significant digits, so 1234567 becomes 1.23457e+06. When a string-valued series has no string
// for the observation, its number is shown.
std::string value_text(const Dataset *dset, int v, int t) {
  double x = dset->values[v][t];
  if (std::isnan(x))
    return "NA";
  if (is_string_valued(dset, v)) {
    const char *sv = series_get_string_for_obs(dset, v, t);
    if (sv)
      return sv;
  }
  char buf[64];
  g_snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

// dates false (--no-dates): the values alone, without the observation column.
void print_series(const Dataset *dset, int v, int t1, int t2, PrintBuffer *prn, bool dates = true) {
  pprintf(prn, "%s:\n", dset->series_names[v]);
  // Short labels still get a column of 8 characters.
  int w = std::max(8, obs_label_width(dset, t1, t2));
  char obs[OBSLEN];
  for (int t = t1; t <= t2; t++) {
    if (dates)
      pprintf(prn, "%*s %14s\n", w, get_obs_string(obs, t, dset), value_text(dset, v, t).c_str());
    else
      pprintf(prn, "%14s\n", value_text(dset, v, t).c_str());
  }
}

// One row per observation (its label to the left), one column per series;
// each column as wide as its widest entry, so labels and values line up
// whatever their length.
void print_by_obs(const Dataset *dset, const std::vector<int> &vars, int t1, int t2,
                  PrintBuffer *prn, bool dates) {
  // A width of 0 together with the empty strings below makes the label column vanish under
  // --no-dates.
  int w = dates ? obs_label_width(dset, t1, t2) : 0;
  // Every cell is formatted once here to find the widths and again below to print. Both passes use
  // value_text, so the widths match what is printed.
  std::vector<int> cw;
  for (int v : vars) {
    int c = std::max(10, static_cast<int>(std::strlen(dset->series_names[v])));
    for (int t = t1; t <= t2; t++)
      c = std::max(c, static_cast<int>(value_text(dset, v, t).size()));
    cw.push_back(c);
  }
  pprintf(prn, "%*s", w, "");
  for (size_t i = 0; i < vars.size(); i++)
    pprintf(prn, "  %*s", cw[i], dset->series_names[vars[i]]);
  pputs(prn, "\n\n");
  char obs[OBSLEN];
  for (int t = t1; t <= t2; t++) {
    // The minus sign in the format puts labels at the left of their column, while names and values
    // are set to the right.
    pprintf(prn, "%-*s", w, dates ? get_obs_string(obs, t, dset) : "");
    for (size_t i = 0; i < vars.size(); i++)
      pprintf(prn, "  %*s", cw[i], value_text(dset, vars[i], t).c_str());
    pputc(prn, '\n');
  }
}

// The series of the dataset, or of the names given, by observation or one
// after another.
int print_series_list(ExecState *s, Dataset *dset, const std::vector<int> &vars) {
  // The range and the dates option are worked out once here and hold for both layouts. A bad range
  // ends the command before anything is printed.
  CommandRecord *cmd = s->cmd;
  int t1 = 0, t2 = 0;
  if (int err = print_range(cmd, dset, &t1, &t2); err)
    return err;
  bool dates = !(cmd->opt & vemzo_opt('N'));
  if (cmd->opt & vemzo_opt('O')) {
    print_by_obs(dset, vars, t1, t2, s->out, dates);
  } else {
    for (int v : vars)
      print_series(dset, v, t1, t2, s->out, dates);
  }
  return 0;
}

// The words of print's argument: split at blanks outside parentheses, so
// that a lag term such as x(-1 to -2) stays one word.
std::vector<std::string> print_words(const std::string &a) {
  std::vector<std::string> out;
  std::string w;
  // The nesting depth of open parentheses. "x(-1 to -2) y" gives the two words "x(-1 to -2)" and
  // "y". A stray closing parenthesis leaves the depth at 0, so later blanks still split.
  int depth = 0;
  for (char c : a) {
    if ((c == ' ' || c == '\t') && depth == 0) {
      if (!w.empty())
        out.push_back(w);
      w.clear();
      continue;
    }
    if (c == '(')
      depth++;
    else if (c == ')' && depth > 0)
      depth--;
    w += c;
  }
  if (!w.empty())
    out.push_back(w);
  return out;
}

// A word such as x(-1), x(-1 to -4) or L(-1): a series or a named list
// with its lags in parentheses.
bool is_lag_term(const Dataset *dset, const std::string &w) {
  // A closing parenthesis at the end is not enough: what stands before the first "(" must name a
  // series other than number 0, or a list. So "log(x)" is an expression, unless a series or list
  // is called "log".
  size_t p = w.find('(');
  if (p == std::string::npos || p == 0 || w.back() != ')')
    return false;
  std::string base = w.substr(0, p);
  if (dset && current_series_index(dset, base.c_str()) > 0)
    return true;
  return user_var_get_type_by_name(base.c_str()) == TYPE_LIST;
}

// The lag series a lag term stands for (made or refreshed), appended to vars.
int lag_term_series(Dataset *dset, const std::string &term, std::vector<int> *vars) {
  // generate_list returns a list with its count in element 0. The loop tests the pointer because a
  // failed call may give none, and the list is freed here once its numbers are copied.
  int err = 0;
  int *l = generate_list(term.c_str(), dset, &err);
  for (int i = 1; l && i <= l[0]; i++)
    vars->push_back(l[i]);
  vemzo_list_free(l);
  return err;
}

// The label of high-frequency period k (1..m) within low-frequency
// observation t: months of a quarter or of a year and quarters of a year by
// the calendar ("1990:05", "1990:2"); other pairs as the observation's label,
// a dot and the period ("1990:03.2").
std::string midas_obs_label(const Dataset *dset, int t, int k, int m) {
  char obs[OBSLEN], buf[OBSLEN + 16];
  get_obs_string(obs, t, dset);
  int year = 0, sub = 0;
  const bool dated = dset->structure == DS_TIME_SERIES;
  // The third month's number follows from the quarter: quarter 2 with k = 2 gives (2 - 1) * 3 + 2
  // = 5, shown as "1990:05". If the label does not have the form year:quarter, the scan fails and
  // the general form at the end is used.
  if (dated && dset->frequency == FREQ_QUARTERLY && m == 3 &&
      std::sscanf(obs, "%d:%d", &year, &sub) == 2)
    g_snprintf(buf, sizeof buf, "%d:%02d", year, (sub - 1) * 3 + k);
  else if (dated && dset->frequency == FREQ_ANNUAL && (m == 4 || m == 12) &&
           std::sscanf(obs, "%d", &year) == 1)
    g_snprintf(buf, sizeof buf, m == 4 ? "%d:%d" : "%d:%02d", year, k);
  else
    g_snprintf(buf, sizeof buf, "%s.%d", obs, k);
  return buf;
}

// print --midas: a MIDAS list as the one high-frequency series it holds,
// period by period within each observation of the sample.
void print_midas_list(const char *name, const int *list, const Dataset *dset, PrintBuffer *prn) {
  // The list's length is the number of periods in an observation. Callers have to pass a non-empty
  // list. With three members, period 1 is read from list[3] and period 3 from list[1].
  const int m = list[0];
  const int t1 = dset->sample_first, t2 = dset->sample_last;
  // The width is taken from the labels of the last period, m, since no other period number has
  // more digits.
  int w = 8;
  for (int t = t1; t <= t2; t++)
    w = std::max(w, static_cast<int>(midas_obs_label(dset, t, m, m).size()));
  pprintf(prn, "%s:\n", name);
  for (int t = t1; t <= t2; t++)
    for (int k = 1; k <= m; k++) {
      // the list runs from the last period (the anchor) down to the first
      const int v = list[m - k + 1];
      pprintf(prn, "%*s %14s\n", w, midas_obs_label(dset, t, k, m).c_str(),
              value_text(dset, v, t).c_str());
    }
}

// print --tree: a bundle's members one per line, nested bundles indented
// below their key, with the value of scalars and strings and the size of
// matrices.
void print_bundle_tree(const Bundle *b, int depth, PrintBuffer *prn) {
  // Calls itself for nested bundles with depth + 1, and each level adds two spaces of indent. The
  // key array belongs to this call and is freed at its end.
  int n = 0;
  char **keys = vemzo_bundle_get_keys(b, &n);
  for (int i = 0; i < n; i++) {
    const char *k = keys[i];
    const int type = vemzo_bundle_get_member_type(b, k);
    pprintf(prn, "%*s%s (%s)", 2 * depth, "", k, vemzo_type_get_name(type));
    if (type == TYPE_SCALAR) {
      double x = vemzo_bundle_get_scalar(b, k, nullptr);
      if (std::isnan(x))
        pputs(prn, " = NA");
      else
        pprintf(prn, " = %.8g", x);
    } else if (type == TYPE_STRING) {
      pprintf(prn, " = \"%s\"", vemzo_bundle_get_string(b, k));
    } else if (type == TYPE_MATRIX) {
      const Matrix *m = vemzo_bundle_get_matrix(b, k);
      pprintf(prn, " %d x %d", m ? m->rows : 0, m ? m->cols : 0);
    }
    // The line is closed before the recursion, so the members of a nested bundle begin on a line
    // of their own.
    pputc(prn, '\n');
    if (type == TYPE_BUNDLE)
      print_bundle_tree(vemzo_bundle_get_bundle(b, k), depth + 1, prn);
  }
  g_strfreev(keys);
}

// Tries the forms of print in a fixed order: --midas, the option checks of --tree, no argument, a
// quoted string, --tree, series with layout options, an expression, and last a sequence of names.
// The option combinations are refused before any output.
int do_print(ExecState *s, Dataset *dset, const std::string &args) {
  PrintBuffer *prn = s->out;
  std::string a = args;
  // With a quote in the text nothing is cut, since " --" may then be part of the string to print.
  if (a.find('"') == std::string::npos) {
    // the options were parsed into the record: only the list is left here
    size_t op = a.compare(0, 2, "--") == 0 ? 0 : a.find(" --");
    if (op != std::string::npos)
      a = trim_copy(a.substr(0, op));
  }
  OptionFlags series_opts = vemzo_opt('O') | vemzo_opt('R') | vemzo_opt('N');
  if (s->cmd->opt & vemzo_opt('M')) {
    if (s->cmd->opt & (series_opts | vemzo_opt('T'))) {
      vemzo_errmsg_set("print: --midas cannot go with --tree, --byobs, --range or --no-dates");
      return E_BADCOMBO;
    }
    std::vector<std::string> lists =
        a.empty() || a[0] == '"' ? std::vector<std::string>() : print_words(a);
    if (lists.empty()) {
      vemzo_errmsg_set("print --midas: name the MIDAS lists to print");
      return E_ARGS;
    }
    // All names are checked before the first is printed, so a wrong name does not leave half the
    // output behind.
    for (const std::string &w : lists) {
      const int *l =
          user_var_get_type_by_name(w.c_str()) == TYPE_LIST ? get_list_by_name(w.c_str()) : nullptr;
      if (!dataset_is_midas_list(l, dset)) {
        vemzo_errmsg_sprintf("print --midas: '%s' is not a MIDAS list", w.c_str());
        return E_TYPES;
      }
    }
    for (const std::string &w : lists)
      print_midas_list(w.c_str(), get_list_by_name(w.c_str()), dset, prn);
    return 0;
  }
  if (s->cmd->opt & vemzo_opt('T')) {
    if (s->cmd->opt & series_opts) {
      vemzo_errmsg_set("print: --tree is for bundles and cannot go with --byobs, --range or "
                       "--no-dates");
      return E_BADCOMBO;
    }
    // Without this test an empty argument would fall through to the form below that prints the
    // whole dataset.
    if (a.empty() || a[0] == '"') {
      vemzo_errmsg_set("print --tree: name the bundles to print");
      return E_ARGS;
    }
  }
  if (a.empty()) {
    if (need_data(dset))
      return E_NODATA;
    // A bare "print" shows the whole dataset, apart from series 0.
    std::vector<int> all;
    for (int v = 1; v < dset->series_count; v++)
      all.push_back(v);
    return print_series_list(s, dset, all);
  }
  if (a[0] == '"') {
    // A single quote character is both first and last, so the length is tested too; otherwise the
    // substr below would be given a wrong length.
    if (a.size() < 2 || a.back() != '"') {
      vemzo_errmsg_set("print: unterminated string");
      return E_PARSE;
    }
    pprintf(prn, "%s\n", unescape(a.substr(1, a.size() - 2)).c_str());
    return 0;
  }
  std::vector<std::string> names = print_words(a);
  if (s->cmd->opt & vemzo_opt('T')) {
    // --tree is about bundles: every name must be one
    for (const std::string &w : names)
      if (user_var_get_type_by_name(w.c_str()) != TYPE_BUNDLE) {
        vemzo_errmsg_sprintf("print --tree: '%s' is not a bundle", w.c_str());
        return E_TYPES;
      }
    // Reached once every name is known to be a bundle. The members start at depth 1, indented
    // below the bundle's name.
    for (const std::string &w : names) {
      pprintf(prn, "%s:\n", w.c_str());
      print_bundle_tree(get_bundle_by_name(w.c_str()), 1, prn);
    }
    return 0;
  }
  // Tells names from an expression. In "x + y" the word "+" is no series, no variable and no lag
  // term, so the whole text is taken as one formula.
  bool all_names = true;
  for (const std::string &w : names) {
    int v = dset ? current_series_index(dset, w.c_str()) : -1;
    if (v < 0 && !user_var_get_type_by_name(w.c_str()) && !is_lag_term(dset, w))
      all_names = false;
  }
  int err = 0;
  if (all_names && (s->cmd->opt & series_opts)) {
    // --byobs, --range and --no-dates are about series: every name must be one
    std::vector<int> vars;
    // Names, lag terms and lists are gathered into one vector of series numbers, so that --byobs
    // can set them side by side in one table.
    for (const std::string &w : names) {
      const char *p = w.c_str();
      if (is_lag_term(dset, w)) {
        if ((err = lag_term_series(dset, w, &vars)) != 0)
          break;
        continue;
      }
      int v = dset ? current_series_index(dset, p) : -1;
      if (v < 1 && user_var_get_type_by_name(p) == TYPE_LIST) {
        // a named list stands for its series
        const int *l = get_list_by_name(p);
        // Numbers outside 1 to series_count - 1 are passed over, which keeps print_by_obs and
        // print_series within the dataset's arrays.
        for (int i = 1; l && i <= l[0]; i++) {
          if (l[i] > 0 && l[i] < dset->series_count)
            vars.push_back(l[i]);
        }
        continue;
      }
      if (v < 1) {
        // The message names one option, the first that is set in the order byobs, range, no-dates.
        const char *which = (s->cmd->opt & vemzo_opt('O'))   ? "byobs"
                            : (s->cmd->opt & vemzo_opt('R')) ? "range"
                                                             : "no-dates";
        vemzo_errmsg_sprintf("print --%s: '%s' is not a series", which, p);
        err = E_TYPES;
        break;
      }
      vars.push_back(v);
    }
    return err ? err : print_series_list(s, dset, vars);
  }
  if (!all_names) {
    // an expression: the generator prints its value
    Expr e;
    // The steps build on each other: prepare readies the text, run_calls works on the dataset, and
    // the generator then gets the rewritten text, not the original. drop_tmps comes after all of
    // them and runs on errors too.
    e.set(a);
    err = e.prepare();
    if (!err)
      err = e.run_calls(dset);
    if (!err)
      err = generate(e.rewritten.c_str(), dset, TYPE_ANY, 0, prn);
    e.drop_tmps();
    return err;
  }
  // Each name is printed by its kind, and the first error ends the loop. A series is looked up
  // before the user variables, so it wins where both have the same name.
  for (size_t k = 0; k < names.size() && !err; k++) {
    const char *p = names[k].c_str();
    if (is_lag_term(dset, names[k])) {
      // x(-1) prints the lag series, as a regression on x(-1) uses it
      std::vector<int> vars;
      err = lag_term_series(dset, names[k], &vars);
      for (size_t i = 0; i < vars.size() && !err; i++)
        print_series(dset, vars[i], dset->sample_first, dset->sample_last, prn);
      continue;
    }
    int v = dset ? current_series_index(dset, p) : -1;
    // Index 0 is accepted here, unlike in the form with layout options above.
    if (v >= 0) {
      print_series(dset, v, dset->sample_first, dset->sample_last, prn);
      continue;
    }
    switch (user_var_get_type_by_name(p)) {
    case TYPE_SCALAR: {
      double x = vemzo_scalar_get_value(p, nullptr);
      if (std::isnan(x))
        pprintf(prn, "%15s = NA\n", p);
      else
        pprintf(prn, "%15s = %.8g\n", p, x);
      break;
    }
    case TYPE_STRING:
      pprintf(prn, "%s\n", get_string_by_name(p));
      break;
    case TYPE_MATRIX:
      vemzo_matrix_print_to_prn(get_matrix_by_name(p), p, prn);
      break;
    case TYPE_LIST: {
      const int *l = get_list_by_name(p);
      pprintf(prn, "%s:", p);
      // A list is shown by the names of its series, not by their values. A member that has no name
      // shows as "?".
      for (int i = 1; i <= l[0]; i++) {
        const char *nm = dset ? series_get_name(dset, l[i]) : nullptr;
        pprintf(prn, " %s", nm ? nm : "?");
      }
      pputc(prn, '\n');
      break;
    }
    case TYPE_BUNDLE: {
      // a bundle a package function made is printed by its package's
      // bundle-print function when it has one
      int printed = 0;
      err = bundle_print_by_creator(p, dset, prn, &printed);
      if (!printed)
        err = generate(p, dset, TYPE_ANY, 0, prn);
      break;
    }
    default:
      // Kinds without a case of their own are left to the generator, which is given the bare name
      // as a formula.
      err = generate(p, dset, TYPE_ANY, 0, prn);
    }
  }
  return err;
}

int parse_bool_word(const std::string &w, int *val) {
  // Accepts exactly these six words, in lower case. For any other word *val is left unwritten, so
  // callers use it after a return of 0 alone.
  if (w == "on" || w == "1" || w == "true")
    *val = 1;
  else if (w == "off" || w == "0" || w == "false")
    *val = 0;
  else
    return E_INVARG;
  return 0;
}

// set --to-file=F writes every setting as a "set" line (atomically);
// set --from-file=F applies such a file.
int set_file(ExecState *s, const std::string &args) {
  // do_set comes here when at least one of the two options is present, which is why a missing
  // --from-file is read as --to-file below.
  OptionFlags from = vemzo_opt('F'), to = vemzo_opt('T');
  if ((s->cmd->opt & from) && (s->cmd->opt & to)) {
    vemzo_errmsg_set("set: --from-file and --to-file cannot go together");
    return E_BADCOMBO;
  }
  std::string a = args;
  // What remains once the options are cut off would be a setting such as "echo on". It is refused,
  // since the file alone says what is set.
  size_t op = a.compare(0, 2, "--") == 0 ? 0 : a.find(" --");
  if (op != std::string::npos)
    a = trim_copy(a.substr(0, op));
  const char *which = (s->cmd->opt & from) ? "from-file" : "to-file";
  if (!a.empty()) {
    vemzo_errmsg_sprintf("set --%s: no setting goes with it, got '%s'", which, a.c_str());
    return E_ARGS;
  }
  const char *f = get_optval_string(CMD_SET, (s->cmd->opt & from) ? from : to);
  if (!f || !*f) {
    vemzo_errmsg_sprintf("set --%s: a file name is needed", which);
    return E_ARGS;
  }
  return (s->cmd->opt & from) ? libset_read_script(f) : libset_write_script(f);
}

// Settings come from three places: the names treated here (echo, messages, verbose, comments,
// workdir, seed), the libset table for the others, and set_file for the two file options.
int do_set(ExecState *s, Dataset *dset, const std::string &args) {
  if (s->cmd->opt & (vemzo_opt('F') | vemzo_opt('T')))
    return set_file(s, args);
  std::vector<std::string> w;
  {
    gchar **p = g_strsplit_set(args.c_str(), " \t", -1);
    // Runs of blanks give empty pieces, which are left out.
    for (gchar **q = p; *q; q++)
      if (**q)
        w.emplace_back(*q);
    g_strfreev(p);
  }
  if (w.empty()) {
    vemzo_errmsg_set("set: a setting is needed");
    return E_ARGS;
  }
  const std::string &key = w[0];
  std::string val = w.size() > 1 ? w[1] : "";
  // The remaining words are joined again with single spaces, so the value may be a formula with
  // blanks: "set seed k + 1" evaluates "k + 1".
  if (w.size() > 2) {
    for (size_t i = 2; i < w.size(); i++)
      val += " " + w[i];
  }
  int b = 0;
  if (key == "echo" || key == "messages" || key == "verbose" || key == "comments") {
    if (parse_bool_word(val, &b)) {
      vemzo_errmsg_sprintf("set %s: expected on or off, got '%s'", key.c_str(), val.c_str());
      return E_INVARG;
    }
    // "verbose" has no setting of its own: it switches echo and messages together.
    if (key == "echo" || key == "verbose")
      libset_set_bool(LIBSET_ECHO_ON, b);
    if (key == "messages" || key == "verbose")
      libset_set_bool(LIBSET_MESSAGES_ON, b);
    if (key == "comments")
      comments_on = b;
    return 0;
  }
  if (key == "workdir") {
    // the program may want to reflect the change (its label, recent folders)
    if (val.empty()) {
      vemzo_errmsg_set("set workdir: a folder is needed");
      return E_ARGS;
    }
    return vemzo_change_workdir(val.c_str());
  }
  if (key == "seed") {
    int err = 0;
    double x = eval_scalar(val, dset, &err);
    if (err)
      return err;
    // The limit is the largest 32-bit unsigned number, so the cast below cannot overflow. A
    // fraction is cut off: 12.7 seeds with 12.
    if (!std::isfinite(x) || x < 0 || x > 4294967295.0) {
      vemzo_errmsg_sprintf("set seed: invalid seed '%s'", val.c_str());
      return E_INVARG;
    }
    vemzo_rand_set_seed(static_cast<uint32_t>(x));
    // The seed is always set, but the message is left out within loops and when messages are off.
    if (libset_get_bool(LIBSET_MESSAGES_ON) && !flow().looping)
      pprintf(s->out, "Pseudo-random number generator seeded with %u\n", static_cast<unsigned>(x));
    return 0;
  }
  // From here on the libset table decides: whether the name exists, and of which type its value
  // must be.
  int k = libset_key_by_name(key.c_str());
  if (k <= 0) {
    vemzo_errmsg_sprintf("set: unknown variable '%s'", key.c_str());
    return E_INVARG;
  }
  if (val.empty()) {
    vemzo_errmsg_sprintf("set %s: a value is needed", key.c_str());
    return E_ARGS;
  }
  switch (libset_key_type(k)) {
  case LIBSET_TYPE_BOOL:
    if (parse_bool_word(val, &b)) {
      vemzo_errmsg_sprintf("set %s: expected on or off, got '%s'", key.c_str(), val.c_str());
      return E_INVARG;
    }
    return libset_set_bool(k, b);
  case LIBSET_TYPE_INT: {
    int named = 0;
    // Some integer settings take a word as their value. Words are tried first, because eval_scalar
    // would look for a variable of that name.
    if (robust_setting_value(key.c_str(), val.c_str(), &named))
      return libset_set_int(k, named);
    int err = 0;
    double x = eval_scalar(val, dset, &err);
    if (err)
      return err;
    // The checks run before the cast to int: the number must be finite, whole and within 32 bits,
    // so 2.5 and 3000000000 are both refused.
    if (!std::isfinite(x) || x != std::floor(x) || std::fabs(x) > 2147483647.0) {
      vemzo_errmsg_sprintf("set %s: expected an integer, got '%s'", key.c_str(), val.c_str());
      return E_INVARG;
    }
    return libset_set_int(k, static_cast<int>(x));
  }
  default: {
    int err = 0;
    // Settings that are neither boolean nor integer take the value of any scalar expression as it
    // comes.
    double x = eval_scalar(val, dset, &err);
    if (err)
      return err;
    return libset_set_double(k, x);
  }
  }
}

// ---- Data commands -------------------------------------------------------

// Reads the file named by open or append: --sheet, --coloffset and
// --rowoffset choose the part of a workbook; the readers' notes
// ("Reading ...") go to the output unless --quiet.
int read_data_file(ExecState *s, Dataset *dset, const char *fname, int ci, OptionFlags opt,
                   int *ftype_out) {
  // A null printer keeps the readers silent.
  PrintBuffer *notes = (opt & vemzo_opt('Q')) ? nullptr : s->out;
  SheetChoice sheet{0, nullptr, 0, 0};
  std::string sheet_name;
  bool chosen = false;
  if (opt & vemzo_opt('S')) {
    const char *v = get_optval_string(ci, vemzo_opt('S'));
    std::string t = v ? trim_copy(v) : "";
    // Digits alone mean a sheet number and anything else a name: "2" picks by number, "2019 data"
    // by name. The limit of eight digits keeps atoi within the range of int, and a longer run of
    // digits is taken as a name.
    bool number = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    if (number && t.size() < 9)
      sheet.sheet = std::atoi(t.c_str());
    else
      sheet_name = t;
    chosen = true;
  }
  for (char letter : {'C', 'R'}) {
    if (!(opt & vemzo_opt(letter)))
      continue;
    int err = 0;
    int k = get_optval_int(ci, vemzo_opt(letter), &err);
    // Skipping 0 rows or columns is allowed; a negative count is not.
    if (err || k < 0) {
      vemzo_errmsg_sprintf("%s --%s: a number of %s to skip is needed", vemzo_command_word(ci),
                           letter == 'C' ? "coloffset" : "rowoffset",
                           letter == 'C' ? "columns" : "rows");
      return E_INVARG;
    }
    (letter == 'C' ? sheet.coloffset : sheet.rowoffset) = k;
    chosen = true;
  }
  // The struct holds a bare pointer into sheet_name. It is set after the string has its final
  // value, and the string lives until the reader returns.
  sheet.name = sheet_name.empty() ? nullptr : sheet_name.c_str();
  // The three workbook options have been turned into the struct and are not passed on.
  OptionFlags reader_opt = opt & ~(vemzo_opt('S') | vemzo_opt('C') | vemzo_opt('R'));
  // When no sheet option was given the reader gets null rather than a struct of zeros, so it can
  // tell "not chosen" from a choice.
  return vemzo_open_data_path(fname, dset, reader_opt, notes, chosen ? &sheet : nullptr, ftype_out);
}

// Serves open and append. Both read the file into a dataset of its own first, so a file that can't
// be read leaves the current data as they were.
int do_open(ExecState *s, Dataset *dset, int ci) {
  CommandRecord *cmd = s->cmd;
  if (!dset)
    return E_NODATA;
  if (!cmd->param || !*cmd->param) {
    vemzo_errmsg_set("A file name is needed");
    return E_ARGS;
  }
  // A database file does not replace the dataset, so it branches off before the callback that
  // announces the loss of the current data.
  if (ci == CMD_OPEN && database_kind_of_file(cmd->param))
    return exec_open_database(s);
  if (ci == CMD_APPEND) {
    if (need_data(dset))
      return not_available("append without data");
    Dataset *add = datainfo_new();
    if (!add)
      return E_ALLOC;
    int ftype = 0;
    int err = read_data_file(s, add, cmd->param, ci, cmd->opt, &ftype);
    // The new data are joined to the dataset after a successful read; the temporary dataset is
    // destroyed either way.
    if (!err)
      err = dataset_append(dset, add, cmd->opt, (cmd->opt & vemzo_opt('Q')) ? nullptr : s->out);
    destroy_dataset(add);
    if (err)
      return err;
    ExecOpenReport rep{};
    g_strlcpy(rep.filename, cmd->param, sizeof rep.filename);
    // Marks the report as a change to the data in place. The report of a plain open leaves this
    // field at 0.
    rep.changed = 1;
    rep.ftype = ftype;
    callback(s, &rep, EXEC_CB_OPENED);
    return 0;
  }
  // The program can call the command off here, before anything is read. That is not an error, so
  // the command then returns 0.
  if (callback(s, dset, EXEC_CB_PRE_OPEN) == 1)
    return 0;
  Dataset *tmp = datainfo_new();
  if (!tmp)
    return E_ALLOC;
  int ftype = 0;
  int err = read_data_file(s, tmp, cmd->param, ci, cmd->opt, &ftype);
  if (err) {
    destroy_dataset(tmp);
    return err;
  }
  // the old data go only once the new ones have been read
  dataset_take_over(dset, tmp);
  // By now the contents belong to dset; what is left of the temporary dataset goes.
  destroy_dataset(tmp);
  ExecOpenReport rep{};
  g_strlcpy(rep.filename, cmd->param, sizeof rep.filename);
  rep.ftype = ftype;
  callback(s, &rep, EXEC_CB_OPENED);
  if (libset_get_bool(LIBSET_MESSAGES_ON) && s->out && !(cmd->opt & vemzo_opt('Q')))
    pprintf(s->out, "Read datafile %s\n", cmd->param);
  return 0;
}

// A whole number given to smpl (an observation count, a unit or a period).
int smpl_number(const char *text, const char *what, int *k) {
  // The whole text must be a number from 1 to INT32_MAX: "12" passes, while "12a", "0" and an
  // empty text are refused. *k is written on success alone, and what opens the error message.
  char *end = nullptr;
  long x = text ? std::strtol(text, &end, 10) : 0;
  if (!text || end == text || *end != '\0' || x < 1 || x > INT32_MAX) {
    vemzo_errmsg_sprintf("%s: a positive whole number is needed, got '%s'", what, text ? text : "");
    return E_INVARG;
  }
  *k = static_cast<int>(x);
  return 0;
}

// A unit or period given to smpl --unit or --time: a whole number, or for a
// period a date of the panel's time dimension ("1995:2") when it has one.
int smpl_period(const Dataset *dset, const char *text, bool by_unit, const char *what, int *k) {
  // Holds a description of the panel's time dimension, so that dateton can be asked about a period
  // as if the panel were a plain time series.
  Dataset th;
  if (!by_unit && text != nullptr && panel_time_header(dset, &th) == 0) {
    int n = 0;
    // A number counts as a period if the panel has that many periods. In a panel of 10 years "3"
    // is the third period, while "1995" is too large and goes on to be read as a date.
    const bool number = smpl_number(text, what, &n) == 0 && n <= th.obs_count;
    // smpl_number sets a message when the text is no number; it must not remain if the date
    // reading succeeds.
    vemzo_error_clear();
    if (number) {
      *k = n;
      return 0;
    }
    int t = dateton(text, &th);
    vemzo_error_clear();
    if (t >= 0) {
      *k = t + 1;
      return 0;
    }
  }
  // Reached for units, for panels without a time header and for texts that are no date. A plain
  // number still passes; otherwise this call sets the error message.
  return smpl_number(text, what, k);
}

// Handles smpl --unit and smpl --time. Both ends are needed and are numbers counted from 1 by the
// time they reach sample_panel_range.
int do_smpl_panel(CommandRecord *cmd, Dataset *dset, OptionFlags o) {
  bool by_unit = (o & vemzo_opt('U')) != 0;
  const char *what = by_unit ? "smpl --unit" : "smpl --time";
  if ((o & vemzo_opt('U')) && (o & vemzo_opt('X'))) {
    vemzo_errmsg_set("smpl: --unit and --time cannot go together");
    return E_BADCOMBO;
  }
  if (!cmd->param || !cmd->param2) {
    vemzo_errmsg_sprintf("%s: a first and a last %s are needed", what, by_unit ? "unit" : "period");
    return E_ARGS;
  }
  int first = 0, last = 0;
  if (int err = smpl_period(dset, cmd->param, by_unit, what, &first); err)
    return err;
  if (int err = smpl_period(dset, cmd->param2, by_unit, what, &last); err)
    return err;
  return sample_panel_range(dset, first, last, by_unit, o);
}

// Finds the form of smpl from its options, lets one function change the sample, then prints the
// new state and tells the program.
int do_smpl(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (need_data(dset))
    return E_NODATA;
  // --quiet concerns the report at the end and is kept from the functions that set the sample.
  OptionFlags o = cmd->opt & ~(vemzo_opt('Q'));
  const OptionFlags complete_forms = vemzo_opt('C') | vemzo_opt('B');
  if ((o & complete_forms) && !(o & vemzo_opt('M'))) {
    vemzo_errmsg_sprintf("smpl --%s: goes with --no-missing",
                         (o & vemzo_opt('C')) ? "contiguous" : "balanced");
    return E_BADCOMBO;
  }
  if (incompatible_options(o, complete_forms)) {
    vemzo_errmsg_set("smpl: --contiguous and --balanced cannot go together");
    return E_BADCOMBO;
  }
  int err = 0;
  // The order of the tests matters. The full sample comes first, and the --contiguous and
  // --balanced forms stand before the restriction branch, since they come with --no-missing, which
  // that branch would take as well.
  if (o & vemzo_opt('F')) {
    err = restore_full_sample(dset, nullptr);
  } else if (o & (vemzo_opt('U') | vemzo_opt('X'))) {
    err = do_smpl_panel(cmd, dset, o);
  } else if (o & vemzo_opt('N')) {
    int n = 0;
    err = smpl_number(cmd->param, "smpl --random", &n);
    if (!err)
      err = sample_random_draw(dset, n, o);
  } else if (o & complete_forms) {
    err = sample_complete_cases(dset, cmd->list, (o & vemzo_opt('C')) != 0,
                                (o & vemzo_opt('B')) != 0, o);
  } else if (o & (vemzo_opt('R') | vemzo_opt('O') | vemzo_opt('M') | vemzo_opt('A'))) {
    err = restrict_sample(cmd->param, cmd->list, dset, nullptr, o, s->out, nullptr);
  } else {
    // With neither limit given set_sample is passed over, so that the permanent option below can
    // act on the sample already in force.
    if (cmd->param || cmd->param2)
      err = set_sample(cmd->param, cmd->param2, dset, o);
    // a range, or the sample in force, made the whole dataset
    if (!err && (o & vemzo_opt('T')))
      err = perma_sample(dset, o, s->out, nullptr);
  }
  if (err)
    return err;
  // The state is reported unless --quiet is given, messages are off or a loop is running.
  if (!(cmd->opt & vemzo_opt('Q')) && libset_get_bool(LIBSET_MESSAGES_ON) && !flow().looping)
    print_sample_status(dset, s->out);
  // The program is told after each successful change, also when nothing was printed.
  callback(s, nullptr, EXEC_CB_NONE);
  return 0;
}

// setobs pd start [--structure], setobs unitvar timevar --panel-vars,
// setobs pd start --panel-time, setobs namevar --panel-groups.
int do_setobs(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (need_data(dset))
    return E_NODATA;
  const OptionFlags panel_forms = vemzo_opt('P') | vemzo_opt('I') | vemzo_opt('G');
  // Two panel forms together are refused, and so is a panel form joined with any other option.
  if (incompatible_options(cmd->opt, panel_forms) ||
      ((cmd->opt & panel_forms) && (cmd->opt & ~panel_forms))) {
    vemzo_errmsg_set("setobs: --panel-vars, --panel-time and --panel-groups go alone");
    return E_BADCOMBO;
  }
  int err = 0;
  if (cmd->opt & vemzo_opt('G')) {
    if (!cmd->param || cmd->param2) {
      vemzo_errmsg_set("setobs --panel-groups: one series naming the units is needed");
      return E_ARGS;
    }
    // Series 0 is refused along with unknown names, as it can't tell units apart.
    int v = current_series_index(dset, cmd->param);
    if (v < 1) {
      vemzo_errmsg_sprintf("setobs --panel-groups: unknown series '%s'", cmd->param);
      return E_UNKVAR;
    }
    err = dataset_set_panel_groups(dset, v);
  } else if (!cmd->param || !cmd->param2) {
    vemzo_errmsg_set((cmd->opt & vemzo_opt('P'))
                         ? "setobs --panel-vars: a unit index series and a time index series "
                           "are needed"
                         : "setobs: a frequency and a starting observation are needed");
    return E_ARGS;
  } else if (cmd->opt & vemzo_opt('P')) {
    int uv = current_series_index(dset, cmd->param);
    int tv = current_series_index(dset, cmd->param2);
    if (uv < 1 || tv < 1) {
      vemzo_errmsg_sprintf("setobs --panel-vars: unknown series '%s'",
                           uv < 1 ? cmd->param : cmd->param2);
      return E_UNKVAR;
    }
    err = dataset_set_panel_from_index_series(dset, uv, tv);
  } else {
    int pd = 0;
    // the periodicity may be a scalar's name ("setobs T 1:01 ...")
    int serr = 0;
    // If the text is not a scalar's name, x becomes NaN. Each comparison below then fails and the
    // text is read as a number instead.
    double x = vemzo_is_scalar(cmd->param) ? vemzo_scalar_get_value(cmd->param, &serr) : NAN;
    if (!serr && x >= 1 && x <= INT32_MAX && x == std::floor(x))
      pd = static_cast<int>(x);
    else
      err = smpl_number(cmd->param, "setobs", &pd);
    // A scalar whose value is no positive whole number ends up in smpl_number under its name,
    // which gives the error. So pd is valid once err is 0.
    if (!err && (cmd->opt & vemzo_opt('I')))
      err = dataset_set_panel_time(dset, pd, cmd->param2);
    else if (!err)
      err = simple_set_obs(dset, pd, cmd->param2, cmd->opt);
  }
  // The program is told after a change that worked; a failed setobs is silent towards it.
  if (!err)
    callback(s, nullptr, EXEC_CB_NONE);
  return err;
}

// Runs formula text through the generator for the transformation commands.
int gen_series(Dataset *dset, const std::string &name, const std::string &formula) {
  // With name "d_x" and formula "diff(x)" the generator gets "series d_x = diff(x)". The null
  // printer keeps it silent.
  std::string f = "series " + name + " = " + formula;
  return generate(f.c_str(), dset, TYPE_SERIES, 0, nullptr);
}

// Joins prefix, name and suffix within the length a series name may have. Prefix and name are cut
// together when they are too long, so the suffix survives whole. "l_" and "gdp" give "l_gdp".
std::string derived_name(const char *prefix, const char *name, const char *suffix) {
  std::string n = std::string(prefix) + name;
  size_t room = VNAMELEN - 1 - std::strlen(suffix);
  if (n.size() > room)
    n.resize(room);
  return n + suffix;
}

// lags [order ;] list: lags 1..order of each series as lag series (parent
// and lag attributes kept, so x(-1) finds them again); without an order one
// lag per period of the year, one for undated data.
int do_lags(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  // An order that was given wins, then the periods per year, then 1. Quarterly data without an
  // order get lags 1 to 4.
  int p = cmd->order > 0 ? cmd->order : (dset->frequency > 0 ? dset->frequency : 1);
  int err = 0;
  // The lag series are in the dataset after this call. The returned list of their numbers isn't
  // needed and is just freed.
  int *made = list_laggenr(cmd->list, 1, p, dset, cmd->opt, &err);
  g_free(made);
  return err;
}

// The formula of the standardized x: by the sample standard deviation, by
// the one without the degrees-of-freedom correction (--no-df-corr), or
// only centred (--center-only).
std::string stdize_formula(const char *x, OptionFlags opt) {
  // The factor sqrt((n - 1) / n) turns the sample standard deviation into the one that divides by
  // n. For the values 1, 2, 3 the sd is 1 and the factor sqrt(2/3), about 0.816. nobs is taken
  // from the series itself, so missing values don't count in n.
  std::string nm = x;
  std::string centred = "(" + nm + " - mean(" + nm + "))";
  if (opt & vemzo_opt('C'))
    return centred;
  if (opt & vemzo_opt('N'))
    return centred + " / (sd(" + nm + ") * sqrt((nobs(" + nm + ") - 1) / nobs(" + nm + ")))";
  return centred + " / sd(" + nm + ")";
}

// Makes new series from each listed one. run_command comes here for the codes of is_transform,
// after take_lag_terms has turned lag terms into series numbers.
int do_transform(ExecState *s, Dataset *dset, int ci) {
  CommandRecord *cmd = s->cmd;
  if (need_data(dset))
    return E_NODATA;
  const int *list = cmd->list;
  if (!list || list[0] == 0) {
    vemzo_errmsg_sprintf("%s: a list of series is needed", vemzo_command_word(ci));
    return E_ARGS;
  }
  // The whole list is checked before the first series is made, so a bad number does not leave part
  // of the work done. A list separator is let through and skipped later.
  for (int i = 1; i <= list[0]; i++) {
    int v = list[i];
    if (v != VEMZO_LISTSEP && (v <= 0 || v >= dset->series_count)) {
      vemzo_errmsg_sprintf("%s: not a series of the dataset", vemzo_command_word(ci));
      return E_UNKVAR;
    }
  }
  if (ci == CMD_STDIZE && (cmd->opt & vemzo_opt('N')) && (cmd->opt & vemzo_opt('C'))) {
    vemzo_errmsg_set("stdize: --no-df-corr and --center-only cannot go together");
    return E_BADCOMBO;
  }
  int err = 0;
  // Lags are made for the whole list in one call; the loop below is switched off for them.
  if (ci == CMD_LAGS)
    err = do_lags(s, dset);
  for (int i = 1; i <= list[0] && !err && ci != CMD_LAGS; i++) {
    int v = list[i];
    if (v == VEMZO_LISTSEP)
      continue;
    const char *nm = dset->series_names[v];
    switch (ci) {
    case CMD_LOGS:
      err = gen_series(dset, derived_name("l_", nm, ""), std::string("log(") + nm + ")");
      break;
    case CMD_SQUARE:
      err = gen_series(dset, derived_name("sq_", nm, ""), std::string(nm) + "^2");
      // --cross: the product of each pair as well, named after the two
      for (int j = i + 1; j <= list[0] && !err && (cmd->opt & vemzo_opt('O')); j++) {
        // j starts behind i, so each pair is multiplied once: x, y, z give x_y, x_z and y_z. A
        // series listed twice is not paired with itself, because its square is already made.
        if (list[j] == VEMZO_LISTSEP || list[j] == v)
          continue;
        const char *nj = dset->series_names[list[j]];
        err = gen_series(dset, derived_name("", (std::string(nm) + "_" + nj).c_str(), ""),
                         std::string(nm) + " * " + nj);
      }
      break;
    case CMD_DIFF:
      err = gen_series(dset, derived_name("d_", nm, ""), std::string("diff(") + nm + ")");
      break;
    case CMD_LDIFF:
      err = gen_series(dset, derived_name("ld_", nm, ""), std::string("ldiff(") + nm + ")");
      break;
    case CMD_SDIFF:
      err = gen_series(dset, derived_name("sd_", nm, ""), std::string("sdiff(") + nm + ")");
      break;
    case CMD_STDIZE:
      err = gen_series(dset, derived_name("s_", nm, ""), stdize_formula(nm, cmd->opt));
      break;
    case CMD_DUMMIFY: {
      std::string arg = std::string(nm);
      std::string f = (cmd->opt & vemzo_opt('F'))   ? "dummify(" + arg + ")"
                      : (cmd->opt & vemzo_opt('L')) ? "dummify(" + arg + ", max(" + arg + "))"
                                                    : "dummify(" + arg + ", NA)";
      f = "list vzdumtmp = " + f;
      // The generator returns no series numbers here. Collecting the dummies in a temporary list
      // makes them reachable for marking.
      err = generate(f.c_str(), dset, TYPE_LIST, 0, nullptr);
      // marked as made by dummify, so the series list nests them under their parent
      const int *made = err ? nullptr : get_list_by_name("vzdumtmp");
      for (int k = 1; made && k <= made[0]; k++)
        series_set_transform(dset, made[k], CMD_DUMMIFY);
      // The temporary list goes on errors too, as it would otherwise turn up among the user's
      // variables.
      user_var_delete_by_name("vzdumtmp", nullptr);
      break;
    }
    default:
      return not_available(vemzo_command_word(ci));
    }
  }
  // The confirmation follows the usual rules of msg_prn, so it stays away in loops, in functions
  // and with messages off.
  if (!err && msg_prn(s, false))
    pprintf(s->out, "Generated %s of the listed series\n", vemzo_command_word(ci));
  return err;
}

// Sets attributes of each listed series. The options are checked first and then applied to one
// series after another, and several may go together.
int do_setinfo(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  if (need_data(dset))
    return E_NODATA;
  if (!cmd->list || cmd->list[0] == 0) {
    vemzo_errmsg_set("setinfo: a series is needed");
    return E_ARGS;
  }
  // The three calls cover the pairs that contradict each other: discrete and continuous, coded and
  // numeric, coded and continuous.
  if (incompatible_options(cmd->opt, vemzo_opt('I') | vemzo_opt('C')) ||
      incompatible_options(cmd->opt, vemzo_opt('O') | vemzo_opt('N')) ||
      incompatible_options(cmd->opt, vemzo_opt('O') | vemzo_opt('C'))) {
    vemzo_errmsg_set("setinfo: --discrete/--coded and --continuous/--numeric are opposites");
    return E_BADCOMBO;
  }
  // --compact=METHOD: how the series is compacted when the data's frequency is reduced
  int compact = -1;
  if (cmd->opt & vemzo_opt('P')) {
    static const char *const words[] = {"none", "sum", "avg", "first", "last", "wday", "spread"};
    const char *w = get_optval_string(CMD_SETINFO, vemzo_opt('P'));
    for (int k = 0; k < static_cast<int>(sizeof words / sizeof words[0]); k++) {
      if (w != nullptr && std::strcmp(w, words[k]) == 0)
        compact = k; // the CompactMethod codes, in order
    }
    // This also catches the option without a value, where w is null and no word was compared.
    if (compact < 0) {
      vemzo_errmsg_sprintf("setinfo --compact: unknown method '%s' (none, sum, avg, first, last, "
                           "wday or spread)",
                           w != nullptr ? w : "");
      return E_INVARG;
    }
  }
  for (int i = 1; i <= cmd->list[0]; i++) {
    int v = cmd->list[i];
    if (v <= 0 || v >= dset->series_count) {
      vemzo_errmsg_set("setinfo: not a series of the dataset");
      return E_UNKVAR;
    }
    if (compact >= 0)
      series_set_compact_method(dset, v, compact);
    if (cmd->opt & vemzo_opt('D'))
      series_set_label(dset, v, get_optval_string(CMD_SETINFO, vemzo_opt('D')));
    if (cmd->opt & vemzo_opt('G'))
      series_set_display_name(dset, v, get_optval_string(CMD_SETINFO, vemzo_opt('G')));
    if (cmd->opt & vemzo_opt('I'))
      series_set_discrete(dset, v, 1);
    // A continuous series can't hold category codes, so both marks are cleared.
    if (cmd->opt & vemzo_opt('C')) {
      series_set_discrete(dset, v, 0);
      series_unset_flag(dset, v, SERIES_CODED);
    }
    // coded: the values are codes of categories (discrete, no arithmetic meaning)
    if (cmd->opt & vemzo_opt('O')) {
      series_set_discrete(dset, v, 1);
      series_set_flag(dset, v, SERIES_CODED);
    }
    // --numeric takes away the coded mark alone: a discrete series stays discrete.
    if (cmd->opt & vemzo_opt('N'))
      series_unset_flag(dset, v, SERIES_CODED);
  }
  return 0;
}

// The same three actions for observation markers and for series labels, with ci choosing between
// them. If several options are given, the first in the order from-file, to-file, delete counts.
int do_markers_labels(ExecState *s, Dataset *dset, int ci) {
  CommandRecord *cmd = s->cmd;
  if (need_data(dset))
    return E_NODATA;
  int err = 0;
  if (cmd->opt & vemzo_opt('F')) {
    const char *f = get_optval_string(ci, vemzo_opt('F'));
    err =
        ci == CMD_MARKERS ? add_obs_markers_from_file(dset, f) : add_var_labels_from_file(dset, f);
  } else if (cmd->opt & vemzo_opt('T')) {
    const char *f = get_optval_string(ci, vemzo_opt('T'));
    err = ci == CMD_MARKERS ? save_obs_markers_to_file(dset, f) : save_var_labels_to_file(dset, f);
  } else if (cmd->opt & vemzo_opt('D')) {
    if (ci == CMD_MARKERS)
      dataset_destroy_obs_markers(dset);
    else
      for (int v = 1; v < dset->series_count; v++)
        series_set_label(dset, v, "");
  } else {
    vemzo_errmsg_sprintf("%s: one of --from-file, --to-file or --delete is needed",
                         vemzo_command_word(ci));
    return E_ARGS;
  }
  if (!err)
    callback(s, nullptr, EXEC_CB_NONE);
  return err;
}

// dataset compact target [sum|avg|first|last|spread] and dataset expand
// [target]: expand goes from annual to quarterly and from quarterly to
// monthly unless a target is given.
int compact_or_expand(const CommandRecord *cmd, Dataset *dset) {
  // param2 holds what follows the action word. Compacting needs one or two words, expanding none
  // or one.
  bool compact = cmd->aux == DS_COMPACT;
  const char *what = compact ? "dataset compact" : "dataset expand";
  std::vector<std::string> w = print_words(cmd->param2 ? cmd->param2 : "");
  if (w.size() > (compact ? 2u : 1u) || (compact && w.empty())) {
    vemzo_errmsg_sprintf(compact ? "%s: a target frequency and at most a method are needed"
                                 : "%s: at most a target frequency is needed",
                         what);
    return E_ARGS;
  }
  int target = 0;
  if (!w.empty()) {
    if (int err = smpl_number(w[0].c_str(), what, &target); err)
      return err;
  } else {
    target = dset->frequency == 1 ? 4 : 12;
  }
  if (!compact)
    return expand_dataset(dset, target);
  // "avg" and "average" mean the same method. Without a method word COMPACT_NONE is passed on.
  static const struct {
    const char *word;
    int method;
  } methods[] = {{"sum", COMPACT_SUM},   {"avg", COMPACT_AVG},  {"average", COMPACT_AVG},
                 {"first", COMPACT_SOP}, {"last", COMPACT_EOP}, {"spread", COMPACT_SPREAD}};
  int method = COMPACT_NONE;
  if (w.size() == 2) {
    for (const auto &m : methods)
      if (w[1] == m.word)
        method = m.method;
    if (method == COMPACT_NONE) {
      vemzo_errmsg_sprintf("%s: unknown method '%s' (sum, avg, first, last or spread)", what,
                           w[1].c_str());
      return E_INVARG;
    }
  }
  int week_start = 1; // weeks start on Monday unless --weekstart=0 (Sunday)
  if (cmd->opt & vemzo_opt('W')) {
    int err = 0;
    week_start = get_optval_int(CMD_DATASET, vemzo_opt('W'), &err);
    if (err)
      return err;
  }
  int rep_day = -1; // --repday=d: the value of weekday d (0 Sunday .. 6 Saturday)
  if (cmd->opt & vemzo_opt('R')) {
    int err = 0;
    rep_day = get_optval_int(CMD_DATASET, vemzo_opt('R'), &err);
    if (err)
      return err;
  }
  return compact_dataset(dset, target, method, week_start, rep_day);
}

// cmd->aux holds the action and cmd->param2 the text behind it. Each action checks its own needs,
// and a change that worked is reported to the program at the end.
int do_dataset(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  int err = 0;
  switch (cmd->aux) {
  case DS_ADDOBS: {
    if (need_data(dset))
      return E_NODATA;
    // atoi gives 0 for text that does not begin with a number, so a missing and an unreadable
    // count both end in the error below.
    int n = cmd->param2 ? std::atoi(cmd->param2) : 0;
    if (n < 1) {
      vemzo_errmsg_set("dataset addobs: a positive number of observations is needed");
      return E_INVARG;
    }
    err = dataset_add_observations(dset, n, cmd->opt);
    break;
  }
  case DS_CLEAR:
    // Clearing without a dataset is no error. The full sample is restored first, so that the
    // freeing works on the whole dataset rather than on a subsample of it.
    if (dset) {
      restore_full_sample(dset, nullptr);
      free_Z(dset);
      clear_datainfo(dset, 0);
    }
    break;
  case DS_RESAMPLE: {
    if (need_data(dset))
      return E_NODATA;
    int n = cmd->param2 ? std::atoi(cmd->param2) : 0;
    if (n < 1) {
      vemzo_errmsg_set("dataset resample: a positive number of observations is needed");
      return E_INVARG;
    }
    // The draws are given the seed of the program's random generator, so "set seed" has a say in
    // them.
    err = dataset_resample(dset, n, vemzo_rand_get_seed());
    break;
  }
  case DS_SORTBY:
  case DS_DSORTBY:
    if (need_data(dset))
      return E_NODATA;
    err = dataset_sort_by(dset, cmd->list, cmd->aux == DS_DSORTBY ? vemzo_opt('D') : 0);
    break;
  case DS_RENUMBER:
    if (need_data(dset))
      return E_NODATA;
    // no saved objects refer to series numbers in the core: none are fixed
    err = renumber_series_with_checks(cmd->list, cmd->param2, 0, dset, nullptr);
    break;
  case DS_PAD_DAILY: {
    if (need_data(dset))
      return E_NODATA;
    char *end = nullptr;
    long k = cmd->param2 ? std::strtol(cmd->param2, &end, 10) : 0;
    // The test on *end refuses trailing text such as "5x", which atoi would have taken as 5.
    if (!cmd->param2 || end == cmd->param2 || *end != '\0' || k < 5 || k > 7) {
      vemzo_errmsg_set("dataset pad-daily: the days per week (5, 6 or 7) are needed");
      return E_INVARG;
    }
    err = dataset_pad_daily(dset, static_cast<int>(k));
    break;
  }
  case DS_COMPACT:
  case DS_EXPAND:
    if (need_data(dset))
      return E_NODATA;
    err = compact_or_expand(cmd, dset);
    break;
  case DS_PANELIZE: {
    if (need_data(dset))
      return E_NODATA;
    // "dataset panelize BLOCKS NAME"
    char name[VNAMELEN] = {0};
    int nblocks = 0;
    char extra = 0;
    // The third conversion is there to catch surplus text: "4 y" fills two fields and passes, "4 y
    // z" fills three and is refused. The width in the format bounds what is written into name.
    if (!cmd->param2 || std::sscanf(cmd->param2, "%d %31s %c", &nblocks, name, &extra) != 2) {
      vemzo_errmsg_set("dataset panelize: the number of blocks and a series name are needed");
      return E_ARGS;
    }
    err = panelize_side_by_side_series(dset, nblocks, name);
    break;
  }
  case DS_TRANSPOSE:
    if (need_data(dset))
      return E_NODATA;
    if (cmd->param2) {
      vemzo_errmsg_sprintf("dataset transpose: unexpected argument '%s'", cmd->param2);
      return E_ARGS;
    }
    err = transpose_data(dset);
    break;
  default:
    return not_available((std::string("dataset ") + (cmd->param ? cmd->param : "")).c_str());
  }
  if (!err)
    callback(s, nullptr, EXEC_CB_NONE);
  return err;
}

// Serves printf and sprintf. For sprintf the name of the string variable is first taken off the
// front; both then share the splitting and formatting of the rest.
int do_printf(ExecState *s, Dataset *dset, const std::string &args, bool to_string) {
  std::string target;
  std::string a = args;
  if (to_string) {
    size_t comma = a.find(',');
    size_t sp = a.find_first_of(" \t");
    // The name ends at a comma or a blank, whichever comes first. A character not found gives
    // npos, the largest value, so min picks the other one, and npos remains if both are absent.
    size_t cut = std::min(comma, sp);
    if (cut == std::string::npos) {
      vemzo_errmsg_set("sprintf: a string variable and a format are needed");
      return E_ARGS;
    }
    target = trim_copy(a.substr(0, cut));
    a = trim_copy(a.substr(cut));
    // In "s, fmt" the cut is at the comma, which is still at the front of the rest and has to go
    // before the format is read.
    if (!a.empty() && a[0] == ',')
      a = trim_copy(a.substr(1));
    if (!vemzo_is_valid_varname(target.c_str())) {
      vemzo_errmsg_sprintf("sprintf: invalid name '%s'", target.c_str());
      return E_BADNAME;
    }
  }
  char *fmt = nullptr;
  char **argv = nullptr;
  int n = 0;
  int err = vemzo_split_printf_args(a.c_str(), &fmt, &argv, &n);
  if (err)
    return err;
  std::vector<std::string> av;
  // The arguments are copied into strings, so argv can be freed before the error check.
  for (int i = 0; i < n; i++)
    av.emplace_back(argv[i]);
  // The format and the argument array are released right after this call, ahead of the test of
  // err, so both outcomes free them.
  std::string out = format_printf(fmt, av, dset, &err);
  g_free(fmt);
  g_strfreev(argv);
  if (err)
    return err;
  // sprintf stores the text in the variable, replacing an earlier value; nothing is printed.
  if (to_string)
    return user_var_add_or_replace(target.c_str(), TYPE_STRING, g_strdup(out.c_str()));
  pputs(s->out, out.c_str());
  return 0;
}

// The script files being run through "include" and "run", outermost first.
std::vector<std::string> include_stack;
// The cycle check in run_include does not limit a long chain of different files, which this does:
// with 16 files open the next one is refused.
constexpr size_t INCLUDE_NESTING_MAX = 16;

// Runs another script file with the same state and dataset. The path is settled first, then the
// checks against endless recursion are made, and the state's mode and script name are put back
// afterwards.
int run_include(ExecState *s, Dataset *dset, int ci) {
  CommandRecord *cmd = s->cmd;
  if (!cmd->param || !*cmd->param) {
    vemzo_errmsg_set("A file name is needed");
    return E_ARGS;
  }
  std::string path = cmd->param;
  // A relative name is looked for beside the running script first. If no such file exists there,
  // the name stays as given and counts from the working folder.
  if (!g_path_is_absolute(path.c_str()) && s->script_name[0]) {
    gchar *dir = g_path_get_dirname(s->script_name);
    gchar *p = g_build_filename(dir, path.c_str(), nullptr);
    if (g_file_test(p, G_FILE_TEST_EXISTS))
      path = p;
    g_free(p);
    g_free(dir);
  }
  // Catches a script that runs itself. The outermost script need not have come through here, so
  // the stack below may not know it.
  if (s->script_name[0] && path == s->script_name) {
    vemzo_errmsg_set("Infinite loop detected in script");
    return E_UNSPEC;
  }
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    vemzo_errmsg_sprintf("Error reading %s", path.c_str());
    return E_FOPEN;
  }
  // Files run from inside loops and functions come here, one inside the
  // other: a file met again on the way down would recurse without end.
  gchar *canon = g_canonicalize_filename(path.c_str(), nullptr);
  // The canonical name is the key, so that "a.inp" and "./a.inp" count as the same file.
  std::string key = canon;
  g_free(canon);
  for (const std::string &open : include_stack) {
    if (open == key) {
      gchar *a = g_path_get_basename(key.c_str());
      // The stack is not empty here, since the loop has just found an entry in it; the message
      // names the innermost open file.
      gchar *b = g_path_get_basename(include_stack.back().c_str());
      vemzo_errmsg_sprintf("Infinite loop detected in script: %s is run again from %s", a, b);
      g_free(a);
      g_free(b);
      return E_UNSPEC;
    }
  }
  if (include_stack.size() >= INCLUDE_NESTING_MAX) {
    vemzo_errmsg_sprintf("Scripts nested too deeply (at most %d files open): %s was not run",
                         static_cast<int>(INCLUDE_NESTING_MAX), path.c_str());
    return E_UNSPEC;
  }
  // The path is announced for include alone, not for run.
  if (libset_get_bool(LIBSET_MESSAGES_ON) && !(s->mode_flags & EXEC_NO_ECHO_START) && s->out &&
      ci == CMD_INCLUDE && !(cmd->opt & vemzo_opt('Q')))
    pprintf(s->out, " %s\n", path.c_str());
  std::string saved = s->script_name;
  int saved_mode = s->mode_flags;
  // The nested run gets flags of its own, and both these and the script name are restored below.
  // Otherwise later relative paths would be searched for beside the nested file.
  s->mode_flags = EXEC_SCRIPT | (ci == CMD_INCLUDE ? EXEC_INCLUDE : 0);
  include_stack.push_back(key);
  int err = execute_script_file(path.c_str(), s, dset);
  // Popped directly after the run and before the result is looked at, so a failed script can be
  // run again later.
  include_stack.pop_back();
  s->mode_flags = saved_mode;
  g_strlcpy(s->script_name, saved.c_str(), sizeof s->script_name);
  if (err) {
    // the nested run has printed its error already
    vemzo_errmsg_sprintf("Error in script %s", path.c_str());
  }
  return err;
}

// What a lag term such as x(-1) in a command's list stands for.
enum class LagTermUse {
  Series, // the lag series: the command reads its values
  Refuse, // an error: the command acts on the named series themselves
  None    // the command does not run here (it says so itself)
};

// The commands that make new series from each listed one (do_transform).
bool is_transform(int ci) {
  // Used twice: run_command sends these codes to do_transform, and lag_term_use lets them take lag
  // terms. A new transformation has to be listed here and given a case in do_transform.
  switch (ci) {
  case CMD_LAGS:
  case CMD_LOGS:
  case CMD_SQUARE:
  case CMD_DIFF:
  case CMD_LDIFF:
  case CMD_SDIFF:
  case CMD_STDIZE:
  case CMD_DUMMIFY:
    return true;
  default:
    return false;
  }
}

// Decides by command code, and for "dataset" by its action too. Sorting and renumbering act on the
// series named, so a lag term makes no sense there.
LagTermUse lag_term_use(const CommandRecord *cmd) {
  if (is_transform(cmd->ci))
    return LagTermUse::Series;
  switch (cmd->ci) {
  case CMD_STORE:
    return LagTermUse::Series;
  case CMD_DELETE:
  case CMD_RENAME:
  case CMD_SETINFO:
    return LagTermUse::Refuse;
  case CMD_DATASET:
    return cmd->aux == DS_SORTBY || cmd->aux == DS_DSORTBY || cmd->aux == DS_RENUMBER
               ? LagTermUse::Refuse
               : LagTermUse::None;
  default:
    return LagTermUse::None;
  }
}

// The lag terms of the command's list made into lag series (put back with
// restore_lag_terms after the command), or the error of a command that
// takes plain series only, naming the first term.
int take_lag_terms(CommandRecord *cmd, Dataset *dset, int **parsed) {
  *parsed = nullptr;
  // lags runs alongside the list: lags[i] belongs to cmd->list[i], and 0 marks a plain series.
  const int *lags = vemzo_cmd_list_lags(cmd);
  if (lags == nullptr || cmd->list == nullptr)
    return 0;
  switch (lag_term_use(cmd)) {
  case LagTermUse::Series:
    return expand_lag_terms(cmd, dset, parsed);
  case LagTermUse::Refuse:
    for (int i = 1; i <= lags[0] && i <= cmd->list[0]; i++) {
      if (lags[i] == 0)
        continue;
      const char *nm = dset ? series_get_name(dset, cmd->list[i]) : nullptr;
      std::string word = cmd->ci == CMD_DATASET && cmd->param
                             ? std::string("dataset ") + cmd->param
                             : std::string(vemzo_command_word(cmd->ci));
      // The format writes the minus sign itself and a plus has to be added: -1 appears as x(-1), 2
      // as x(+2).
      vemzo_errmsg_sprintf("%s: %s(%s%d) is a lag term; %s takes series of the dataset by name",
                           word.c_str(), nm ? nm : "?", lags[i] > 0 ? "+" : "", lags[i],
                           word.c_str());
      return E_TYPES;
    }
    return 0;
  case LagTermUse::None:
    break;
  }
  return 0;
}

// Declared ahead because dispatch calls it and is defined first.
int run_command(ExecState *s, Dataset *dset, const std::string &text, bool in_block);

// Sends a parsed command to the code that runs it. Formulas go to the generator, then the handler
// groups are asked one after another, and what is left goes to run_command. text is the source
// line, needed where the parsed record does not hold the arguments.
int dispatch(ExecState *s, Dataset *dset, const std::string &text, bool in_block) {
  CommandRecord *cmd = s->cmd;
  int ci = cmd->ci;
  if (ci == CMD_GENR || word_is_genr_alias(cmd->word)) {
    std::string t = trim_copy(text);
    if (t.compare(0, 5, "catch") == 0)
      t = trim_copy(t.substr(5));
    // The same sequence as for an expression in do_print, except that the result message follows
    // msg_prn.
    Expr e;
    e.set(t);
    int err = e.prepare();
    if (!err)
      err = e.run_calls(dset);
    if (!err)
      err = generate(e.rewritten.c_str(), dset, TYPE_ANY, 0, msg_prn(s, in_block));
    e.drop_tmps();
    return err;
  }
  // an option the command's handler does not act on is refused before anything runs
  if (int err = refuse_unhandled_options(cmd); err)
    return err;
  // Each group sets handled when the command is its own, and the first to do so ends the chain
  // with its result. exec_estimate comes first and expands its lag terms itself, which is why
  // take_lag_terms stands behind the chain.
  bool handled = false;
  int est_err = exec_estimate(s, dset, &handled);
  if (!handled)
    est_err = exec_stats_command(s, dset, &handled);
  if (!handled)
    est_err = exec_misc_command(s, dset, args_of(text), &handled);
  if (!handled)
    est_err = exec_var_command(s, dset, &handled);
  if (!handled)
    est_err = exec_model_test_command(s, dset, &handled);
  if (!handled)
    est_err = exec_plot_command(s, dset, &handled);
  if (!handled)
    est_err = exec_object_command(s, dset, &handled);
  if (!handled)
    est_err = exec_pkg_command(s, dset, &handled);
  if (handled)
    return est_err;
  int *parsed = nullptr;
  int err = take_lag_terms(cmd, dset, &parsed);
  if (err)
    return err;
  err = run_command(s, dset, text, in_block);
  // Put back on success and on failure alike, so that the record does not keep the expanded list.
  restore_lag_terms(cmd, parsed);
  return err;
}

// Runs the commands that no handler group has claimed. Lag terms in the list have been dealt with
// by dispatch.
int run_command(ExecState *s, Dataset *dset, const std::string &text, bool in_block) {
  CommandRecord *cmd = s->cmd;
  int ci = cmd->ci;
  if (is_transform(ci))
    return do_transform(s, dset, ci);
  switch (ci) {
  case CMD_PRINTF:
    return do_printf(s, dset, args_of(text), false);
  case CMD_SPRINTF:
    return do_printf(s, dset, args_of(text), true);
  case CMD_PRINT:
    return do_print(s, dset, args_of(text));
  case CMD_SET:
    return do_set(s, dset, args_of(text));
  case CMD_FLUSH:
    // The output is flushed before the callback, so the program finds all text written so far.
    vemzo_print_flush(s->out);
    callback(s, nullptr, EXEC_CB_NONE);
    vemzo_show_activity();
    return 0;
  case CMD_QUIT:
    // Drops all open levels, so an "if" left open at this point does not count as unmatched later.
    vemzo_if_state_clear();
    return 0;
  case CMD_INCLUDE:
  case CMD_RUN:
    return run_include(s, dset, ci);
  case CMD_MAKEPKG:
    return make_function_package(cmd->param, static_cast<int>(cmd->opt), msg_prn(s, in_block));
  case CMD_NULLDATA: {
    if (cmd->order < 1) {
      vemzo_errmsg_set("Data series length count missing or invalid");
      return E_UNSPEC;
    }
    if (!dset)
      return E_NODATA;
    // As in do_open, the program may call off the loss of the current data, and that is no error.
    if (callback(s, dset, EXEC_CB_PRE_OPEN) == 1)
      return 0;
    int err = open_nulldata(dset, 0, cmd->order, cmd->opt, msg_prn(s, in_block));
    if (!err)
      callback(s, nullptr, EXEC_CB_NONE);
    return err;
  }
  case CMD_OPEN:
  case CMD_APPEND:
    return do_open(s, dset, ci);
  case CMD_DATA:
    return exec_data_command(s, dset);
  case CMD_STORE: {
    if (need_data(dset))
      return E_NODATA;
    if (!cmd->param)
      return E_ARGS;
    if (int err = check_store_database_options(cmd->opt); err)
      return err;
    // The compression level is 0 without the option and 1 with it. A value from 1 to 9 replaces
    // the 1; anything else leaves it.
    int level = (cmd->opt & vemzo_opt('Z')) ? 1 : 0;
    if (level) {
      int e2 = 0;
      int l = get_optval_int(CMD_STORE, vemzo_opt('Z'), &e2);
      if (!e2 && l >= 1 && l <= 9)
        level = l;
    }
    int err = write_data(cmd->param, cmd->list, dset, cmd->opt, level);
    if (!err && msg_prn(s, in_block) && !(cmd->opt & vemzo_opt('Q')))
      pprintf(s->out, "wrote %s\n", cmd->param);
    return err;
  }
  case CMD_SETOBS:
    return do_setobs(s, dset);
  case CMD_SMPL:
    return do_smpl(s, dset);
  case CMD_DELETE: {
    if (cmd->opt & vemzo_opt('T'))
      return delete_by_type(s);
    // A name without a list is a user variable rather than a series, so it can be deleted with no
    // dataset in place.
    if (cmd->param && (!cmd->list || cmd->list[0] == 0)) {
      int err = user_var_delete_by_name(cmd->param, s->out);
      if (err)
        vemzo_errmsg_sprintf("delete: no variable named '%s'", cmd->param);
      return err;
    }
    if (need_data(dset))
      return E_NODATA;
    if (!cmd->list || cmd->list[0] == 0) {
      vemzo_errmsg_set("delete: nothing to delete");
      return E_ARGS;
    }
    // The dropping function takes a list it may alter, so it gets a copy and the record keeps its
    // own.
    int *l = vemzo_list_copy(cmd->list);
    int renumbered = 0;
    int err = dataset_drop_listed_variables(l, dset, &renumbered, msg_prn(s, in_block));
    vemzo_list_free(l);
    return err;
  }
  case CMD_RENAME: {
    if (need_data(dset))
      return E_NODATA;
    // Renaming takes exactly one series and a new name.
    if (!cmd->list || cmd->list[0] != 1 || !cmd->param)
      return E_ARGS;
    return dataset_rename_series(dset, cmd->list[1], cmd->param);
  }
  case CMD_SETINFO:
    return do_setinfo(s, dset);
  case CMD_MARKERS:
  case CMD_LABELS:
    return do_markers_labels(s, dset, ci);
  case CMD_DATASET:
    return do_dataset(s, dset);
  case CMD_BREAK:
  case CMD_CONTINUE:
    vemzo_errmsg_sprintf("\"%s\" outside a loop", vemzo_command_word(ci));
    return E_PARSE;
  case CMD_RETURN:
    vemzo_errmsg_set("\"return\" outside a function");
    return E_PARSE;
  case CMD_ENDLOOP:
    vemzo_errmsg_set("\"endloop\" without \"loop\"");
    return E_PARSE;
  case CMD_END:
    // "end outfile" has real work to do here. The other ends below have no open block to close and
    // give errors.
    if (cmd->param && std::strcmp(cmd->param, "outfile") == 0)
      return close_outfile(s);
    if (cmd->param && std::strcmp(cmd->param, "function") == 0) {
      vemzo_errmsg_set("\"end function\" without \"function\"");
      return E_PARSE;
    }
    if (cmd->param) {
      // The word after "end" is looked up as a command, so that a known block gets the message
      // about its missing start line and other words get the general one.
      int b = vemzo_command_number(cmd->param);
      if (b == CMD_RESTRICT || b == CMD_MLE || b == CMD_NLS || b == CMD_GMM || b == CMD_FOREIGN ||
          b == CMD_MPI) {
        vemzo_errmsg_sprintf("\"end %s\" without \"%s\"", cmd->param, cmd->param);
        return E_PARSE;
      }
    }
    return not_available(("end " + std::string(cmd->param ? cmd->param : "")).c_str());
  default:
    return not_available(cmd->word[0] ? cmd->word : vemzo_command_word(ci));
  }
}

} // namespace

namespace vexec {

// Runs one line from source text to result, parsing included, whereas vemzo_cmd_exec expects a
// record that is already parsed. Calls of user functions are tried before the parser sees the
// line.
int exec_simple_line(ExecState *s, Dataset *dset, const std::string &text, bool in_block) {
  bool handled = false;
  int err = run_function_statement(s, dset, text, &handled);
  if (handled)
    return err;
  err = parse_gui_command(text.c_str(), s->cmd, dset);
  if (err)
    return err;
  // A negative code means there is nothing to run.
  if (s->cmd->ci < 0)
    return 0;
  // Each of these returns true when the line belongs to its block and then has its result in err;
  // the first to do so ends the chain. maybe_skip_block_line is last because it refuses the start
  // of any block the others have not taken.
  if (exec_system_line(s, dset, &err) || exec_nls_block_line(s, dset, text, &err) ||
      exec_restrict_block_line(s, dset, &err) ||
      exec_foreign_block_line(s, dset, text.c_str(), &err) || maybe_skip_block_line(s, &err))
    return err;
  return exec_with_save_name(
      s, [&] { return dispatch(s, dset, strip_trailing_comment(text), in_block); });
}

} // namespace vexec

// ---- Public entry points -----------------------------------------------------

int vemzo_exec_state_init(ExecState *s, int mode, char *line, CommandRecord *cmd, Model *model,
                          PrintBuffer *prn) {
  if (!s)
    return E_INVARG;
  // Fields not set below start as 0 or null. The command record, model, printer and line are
  // stored as the caller's pointers, so they have to live as long as the state is used.
  std::memset(static_cast<void *>(s), 0, sizeof *s);
  s->mode_flags = mode;
  s->cmd = cmd;
  s->out = prn;
  s->line = line;
  s->working_model = model;
  s->callback = get_gui_callback();
  // The hooks go to the parser and the sample code as a whole, not to this state. Each call
  // installs the same ones, so several states don't disturb each other.
  vemzo_cmd_set_list_hook(list_hook);
  set_sample_condition_evaluator(genr_sample_condition);
  errno_changed(flow().errno_);
  return 0;
}

// Releases what the executor ties to the state. The state itself, its record and its printer are
// not freed here.
void vemzo_exec_state_destroy(ExecState *s) {
  if (!s)
    return;
  drop_outfile_of(s);
  s->priv = nullptr;
  // The shared flow state must not go on pointing to a state that is gone.
  if (flow().current_state == s)
    flow().current_state = nullptr;
}

void vemzo_exec_state_set_callback(ExecState *s, ExecCallback func, OptionFlags opt) {
  if (!s)
    return;
  s->callback = func;
  s->callback_opt = opt;
}

// Leaves a block comment that is still open. The mark is kept in the state and in the record, so
// both are cleared.
void vemzo_exec_state_uncomment(ExecState *s) {
  if (!s)
    return;
  s->in_comment = 0;
  if (s->cmd)
    vemzo_cmd_uncomment(s->cmd);
}

// Copies the record's comment mark into the state after a line was read, so the two agree.
void vemzo_exec_state_transcribe_flags(ExecState *s, CommandRecord *cmd) {
  if (!s || !cmd)
    return;
  s->in_comment = vemzo_cmd_in_comment(cmd);
}

namespace {

// A line "name(...)" where name is a user function.
bool is_function_statement(const char *line) {
  // "f(x)" and "f (x)" pass if f is a known user function. "y = f(x)" does not, because after the
  // first word there must be an opening parenthesis.
  std::string t = trim_copy(line);
  size_t j = 0;
  while (j < t.size() && (g_ascii_isalnum(t[j]) || t[j] == '_'))
    j++;
  if (j == 0 || !vemzo_function_exists(t.substr(0, j).c_str()))
    return false;
  size_t k = t.find_first_not_of(" \t", j);
  return k != std::string::npos && t[k] == '(' && t.back() == ')';
}

} // namespace

// Reads s->line into s->cmd without running it; vemzo_cmd_exec does that afterwards. How closely
// the line is read depends on whether it will run now, is skipped, or is being collected for a
// function.
int parse_command_line(ExecState *s, Dataset *dset, void *) {
  if (!s || !s->cmd || !s->line)
    return E_DATA;
  int err = 0;
  if (!vemzo_if_state_true() || vemzo_compiling_function()) {
    // lines of a skipped branch are never checked: only block words matter
    err = vemzo_identify_command(s->line, s->cmd);
    // In a skipped branch a line that can't be identified becomes a comment, so that it passes
    // without an error. While a function is being collected in running code the error stays.
    if (err && !vemzo_if_state_true()) {
      vemzo_error_clear();
      s->cmd->ci = CMD_COMMENT;
      err = 0;
    }
  } else if (is_function_statement(s->line)) {
    // "f(x)" calls a user function for its effect: it runs as a formula
    std::string g = std::string("genr ") + trim_copy(s->line);
    // Without the added "genr" the parser would look for a command named like the function.
    err = parse_gui_command(g.c_str(), s->cmd, dset);
  } else {
    err = parse_gui_command(s->line, s->cmd, dset);
  }
  if (err && !(s->cmd->flags & CMD_FLAG_CATCH)) {
    // a line that fails to parse after "catch" is still caught
    std::string t = trim_copy(s->line);
    // The parser may fail before it has marked the "catch", and process_command_error goes by that
    // mark.
    if (t.compare(0, 5, "catch") == 0 && t.size() > 5 && (t[5] == ' ' || t[5] == '\t'))
      s->cmd->flags |= CMD_FLAG_CATCH;
  }
  vemzo_exec_state_transcribe_flags(s, s->cmd);
  return err;
}

// Finds the command word alone, with no full parse, so arguments are not checked. The two unnamed
// parameters are unused.
int get_command_index(ExecState *s, int, int) {
  if (!s || !s->cmd || !s->line)
    return E_DATA;
  int err = vemzo_identify_command(s->line, s->cmd);
  vemzo_exec_state_transcribe_flags(s, s->cmd);
  return err;
}

// Runs the parsed line in s->cmd. The order of the steps is what makes blocks work: if-words,
// skipped branches, loops and functions being started, open blocks, calls of user functions, and
// last the ordinary commands.
int vemzo_cmd_exec(ExecState *s, Dataset *dset) {
  if (!s || !s->cmd)
    return E_DATA;
  FlowState &f = flow();
  f.current_state = s;
  CommandRecord *cmd = s->cmd;
  int ci = cmd->ci;
  std::string text = strip_trailing_comment(trim_copy(s->line ? s->line : ""));
  if (ci < 0 || ci == 0)
    return 0;
  // Comes before the test of the active branch, since an "endif" or "else" in a skipped branch
  // must still be seen.
  if (ci == CMD_IF || ci == CMD_ELIF || ci == CMD_ELSE || ci == CMD_ENDIF)
    return if_command(s, dset, ci, text);
  if (!vemzo_if_state_true())
    return 0;
  if (ci == CMD_LOOP) {
    // The line goes to the collected loop first. The loop runs when it is complete; otherwise
    // further lines have to be appended.
    int err = vemzo_loop_append_line(s, dset);
    if (!err && vemzo_execute_loop())
      err = vemzo_loop_exec(s, dset);
    return err;
  }
  if (ci == CMD_FUNC)
    return start_function(args_of(text));
  int err = 0;
  // An open block comes before function calls, so a line within it belongs to the block even if it
  // looks like "f(x)".
  if (exec_system_line(s, dset, &err) || exec_nls_block_line(s, dset, text, &err) ||
      exec_restrict_block_line(s, dset, &err) || exec_foreign_block_line(s, dset, s->line, &err) ||
      maybe_skip_block_line(s, &err))
    return err;
  bool handled = false;
  err = run_function_statement(s, dset, text, &handled);
  if (handled)
    return err;
  return exec_with_save_name(s, [&] { return dispatch(s, dset, text, false); });
}

// Turns the result of a command into what the run should act on: 0 to go on, or the error. After
// "catch" an error is stored for $error and its message cleared, so the run continues.
int process_command_error(ExecState *s, int err) {
  bool caught = s && s->cmd && (s->cmd->flags & CMD_FLAG_CATCH);
  if (!err) {
    // a caught command that works says so: $error speaks of the last one
    if (caught)
      set_vemzo_errno(0);
    return 0;
  }
  if (caught) {
    set_vemzo_errno(err);
    vemzo_error_clear();
    // a later error names its own line, not one inside the block that failed
    flow().err_lineno = 0;
    flow().err_line.clear();
    return 0;
  }
  return err;
}

int vemzo_error_is_fatal(void) {
  return libset_get_bool(LIBSET_HALT_ON_ERR);
}

int get_vemzo_errno(void) {
  return flow().errno_;
}

// The one setter of the stored code. It also passes the new value to errno_changed, so writing the
// field directly would leave that uninformed.
void set_vemzo_errno(int err) {
  flow().errno_ = err;
  errno_changed(err);
}

// True while lines are being collected, from "loop" to the matching "endloop"; vemzo_looping tells
// whether a loop is running.
int vemzo_compiling_loop(void) {
  return flow().loop_depth > 0 ? 1 : 0;
}

int vemzo_execute_loop(void) {
  return flow().loop_ready ? 1 : 0;
}

// Adds one line to the loop being collected. Lines are identified but not parsed in full, since
// names in them may not exist before the loop runs.
int vemzo_loop_append_line(ExecState *s, Dataset *) {
  FlowState &f = flow();
  if (!s || !s->line)
    return E_DATA;
  std::string t = trim_copy(s->line);
  if (f.loop_in_foreign && f.loop_depth > 0) {
    // another language's lines are kept as they stand (indentation too)
    if (!is_foreign_end(t)) {
      // These lines aren't identified as commands, which would fail on another language. The state
      // ends at the block's own end line, which is then treated like the other lines.
      f.loop_lines.push_back(SrcLine{tail_stripped(s->line), s->lineno});
      return 0;
    }
    f.loop_in_foreign = false;
  }
  // A record of its own keeps s->cmd as the caller left it.
  CommandRecord rec;
  vemzo_cmd_init(&rec);
  std::string w = t;
  if (w.compare(0, 5, "catch") == 0 && w.size() > 5 && (w[5] == ' ' || w[5] == '\t'))
    w = trim_copy(w.substr(5));
  int err = vemzo_identify_command(w.c_str(), &rec);
  // The code is copied because the record is released on the next line.
  int ci = rec.ci;
  vemzo_cmd_free(&rec);
  if (err && is_function_statement(w.c_str())) {
    // "f(x)" calling a user function for its effect, as outside a loop
    vemzo_error_clear();
    err = 0;
    ci = CMD_GENR;
  }
  if (!err && ci == CMD_FOREIGN)
    f.loop_in_foreign = true;
  if (err) {
    // A line that can't be identified drops the whole loop, so the lines after it are not added to
    // a damaged one.
    vemzo_abort_compiling_loop();
    return err;
  }
  if (f.loop_depth == 0) {
    // The first line must be a "loop"; it also clears whatever an earlier loop left.
    if (ci != CMD_LOOP) {
      vemzo_errmsg_set("No loop is being defined");
      return E_DATA;
    }
    f.loop_lines.clear();
    f.loop_ready = false;
  }
  // Nested loops are counted: loop, loop, endloop, endloop gives the depths 1, 2, 1, 0. At 0 the
  // outermost loop is complete and marked as ready.
  if (ci == CMD_LOOP)
    f.loop_depth++;
  else if (ci == CMD_ENDLOOP)
    f.loop_depth--;
  // The line is stored with its "catch", which was cut from w for the identification alone. The
  // line number goes with it for later error messages.
  f.loop_lines.push_back(SrcLine{t, s->lineno});
  if (f.loop_depth == 0)
    f.loop_ready = true;
  return 0;
}

// Runs the collected loop once it is ready; with none ready it returns 0.
int vemzo_loop_exec(ExecState *s, Dataset *dset) {
  FlowState &f = flow();
  if (!f.loop_ready)
    return 0;
  // The lines are moved out and the collecting state is reset before anything runs, so the
  // commands inside may collect and run a loop of their own.
  std::vector<SrcLine> lines = std::move(f.loop_lines);
  f.loop_lines.clear();
  f.loop_ready = false;
  f.loop_depth = 0;
  f.current_state = s;
  f.err_lineno = 0;
  std::vector<Stmt> block;
  // The lines are first built into statements. An error in the structure shows here, before any of
  // them has run.
  int err = build_block(lines, 0, lines.size(), block, false);
  if (err)
    return err;
  FlowCtx ctx;
  ctx.state = s;
  ctx.dset = dset;
  Flow fl = Flow::Normal;
  err = run_block(ctx, block, &fl);
  return err;
}

// Back to the state with no loop. The foreign mark has to go too, or the first lines of the next
// loop could be taken for another language.
void vemzo_abort_compiling_loop(void) {
  FlowState &f = flow();
  f.loop_lines.clear();
  f.loop_depth = 0;
  f.loop_ready = false;
  f.loop_in_foreign = false;
}

int vemzo_looping(void) {
  return flow().looping > 0 ? 1 : 0;
}

// Sets or clears the wish to stop. Nothing is interrupted here; running code has to look at the
// flag.
void set_vemzo_stop(int on) {
  flow().stop_requested = on != 0;
}

int get_vemzo_stop(void) {
  return flow().stop_requested ? 1 : 0;
}

// True from the start of a function's definition while it is still pending.
int vemzo_compiling_function(void) {
  return flow().pending_fn ? 1 : 0;
}

int vemzo_function_append_line(ExecState *s) {
  if (!s || !s->line)
    return E_DATA;
  return function_append(s->line, s->lineno);
}

// Forgets all functions, including one still being collected. The packages are cleared first,
// while the function table is still filled.
void vemzo_functions_cleanup(void) {
  function_packages_clear(); // the packages go with their functions
  flow().functions.clear();
  flow().hidden_fns.clear();
  // The count changes with the table, so a lookup remembered under the old number can be
  // recognised as out of date.
  flow().fn_table_gen++;
  flow().pending_fn.reset();
}

int vemzo_function_exists(const char *name) {
  return name && flow().functions.count(name) ? 1 : 0;
}

int vemzo_compiling_python(const char *) {
  return 0;
}

// Looking at the innermost level is enough: if_command makes a level inside a skipped branch
// inactive and keeps it so through elif and else.
int vemzo_if_state_true(void) {
  const FlowState &f = flow();
  return f.ifs.empty() || f.ifs.back().active ? 1 : 0;
}

// The number of open levels. A caller notes it before a script and gives it to
// vemzo_if_state_check or vemzo_if_state_reset afterwards.
int vemzo_if_state_record(void) {
  return static_cast<int>(flow().ifs.size());
}

// Closes the levels opened since indent0 was noted and reports them as an error. With 1 noted and
// 3 open now, two are dropped. Fewer open levels than noted pass without an error.
int vemzo_if_state_check(int indent0) {
  FlowState &f = flow();
  if (static_cast<int>(f.ifs.size()) > indent0) {
    // A negative indent0 would turn into a huge size in the cast, so it counts as 0.
    f.ifs.resize(static_cast<size_t>(std::max(indent0, 0)));
    vemzo_errmsg_set("Unmatched \"if\" in script (fixed)");
    return E_PARSE;
  }
  return 0;
}

// The same trimming as in vemzo_if_state_check, without message or error, for callers that have an
// error of their own to report.
void vemzo_if_state_reset(int indent0) {
  FlowState &f = flow();
  if (static_cast<int>(f.ifs.size()) > indent0)
    f.ifs.resize(static_cast<size_t>(std::max(indent0, 0)));
}

void vemzo_if_state_clear(void) {
  flow().ifs.clear();
}

// Refuses nothing: the result is 0 whatever the command and its options are.
int check_for_loop_only_options(int, OptionFlags, PrintBuffer *) {
  return 0;
}

int vemzo_echo_on(void) {
  return libset_get_bool(LIBSET_ECHO_ON);
}

void set_vemzo_echo(int on) {
  libset_set_bool(LIBSET_ECHO_ON, on ? 1 : 0);
}

int vemzo_comments_on(void) {
  return comments_on ? 1 : 0;
}

int vemzo_messages_on(void) {
  return libset_get_bool(LIBSET_MESSAGES_ON);
}

// Prints a command line as the user sees it in the output, if echo is on. "> " marks lines that
// are collected for a loop or function, "? " those that run at once. Blank lines are left out.
void vemzo_echo_command(const CommandRecord *, const char *line, PrintBuffer *prn) {
  if (!prn || !line || !vemzo_echo_on())
    return;
  std::string t = trim_copy(line);
  if (t.empty())
    return;
  pprintf(prn, "%s%s\n", (vemzo_compiling_loop() || vemzo_compiling_function()) ? "> " : "? ",
          t.c_str());
}

// Prints listed series over the current sample for callers outside the command line, by the same
// helpers as the print command. A list of series numbers is needed; an observation order is
// refused.
int printdata(const int *list, const int *obs_order, const Dataset *dset, OptionFlags opt,
              PrintBuffer *prn) {
  if (dset == nullptr || dset->values == nullptr || list == nullptr || list[0] < 1 ||
      prn == nullptr) {
    vemzo_errmsg_set("printdata: no series to print");
    return E_DATA;
  }
  if (obs_order != nullptr) {
    vemzo_errmsg_set("Printing in a given observation order is not available yet");
    return E_NOTIMP;
  }
  std::vector<int> vars;
  for (int i = 1; i <= list[0]; i++) {
    // Every number is checked before printing starts. Series 0 and list separators are refused as
    // well.
    if (list[i] <= 0 || list[i] >= dset->series_count) {
      vemzo_errmsg_sprintf("printdata: series %d is not in the dataset", list[i]);
      return E_DATA;
    }
    vars.push_back(list[i]);
  }
  const int t1 = dset->sample_first, t2 = dset->sample_last;
  if (opt & vemzo_opt('M')) {
    // A MIDAS list is printed as one series, under the name of its first member. The caller
    // answers for it being such a list; do_print checks this for its own lists.
    print_midas_list(dset->series_names[vars[0]], list, dset, prn);
  } else if (opt & vemzo_opt('O')) {
    print_by_obs(dset, vars, t1, t2, prn, true);
  } else {
    for (int v : vars)
      print_series(dset, v, t1, t2, prn);
  }
  return 0;
}
