// Standard transformations of selected series, dummies, index series and missing-value codes.
// Each operation runs through the core, then records the equivalent command line.
#include "commands/transforms.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>

#include "commands/cmdstack.h"
#include "commands/genr_cmds.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "dialogs/dialogs.h"
#include "dialogs/selectdlg.h"
#include "windows/menustate.h"

#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/model.h"
#include "vemzo/objstack.h"
#include "vemzo/strings.h"
#include "vemzo/print.h"
#include "vemzo/textutil.h"

namespace {

// A missing action gives an empty name, which the callers' strcmp tests can take without a null
// check; it simply matches none of the known names.
const char *action_name_of(GtkAction *action) {
  return action != nullptr ? gtk_action_get_name(action) : "";
}

// Zero options, or options for which print_flags yields nothing, become an empty string. Callers
// append the result straight after the series names with no separator, so any space before the
// flags has to come from print_flags.
std::string flags_text(OptionFlags opt, int ci) {
  const char *s = opt != 0 ? print_flags(opt, ci) : nullptr;
  return s != nullptr ? s : "";
}

// Id 0, the constant, is rejected on purpose: callers pass 0 to mean "no particular series", and
// this test is what sends them to the main window's selection instead.
bool valid_series(int v) {
  return dataset != nullptr && v > 0 && v < dataset->series_count;
}

void refresh_after_new_series(void) {
  populate_varlist();
  mark_dataset_as_modified();
}

// Runs the parsed command line through the core's executor, quietly.
int exec_parsed_transform(void) {
  // Works on whatever lib_command_strcpy and parse_lib_command left behind, so both must have
  // succeeded first. Output goes to a throwaway buffer, and a model object handed back by the
  // executor is unreferenced here because no caller wants it.
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return E_ALLOC;
  }
  void *obj = nullptr;
  int err = exec_parsed_line_capturing(prn, EXEC_CB_MODEL, &obj);
  if (obj != nullptr) {
    vemzo_object_unref(obj, VEMZO_OBJ_MODEL);
  }
  vemzo_print_destroy(prn);
  return err;
}

// The series a log or square of series v was written to: named as the core names it, the
// prefix before the name cut to fit.
int derived_series(const char *prefix, int v) {
  // The cut falls on the end of the whole name, so the prefix survives: with "l_", at most
  // VNAMELEN - 3 characters of the parent's name remain.
  std::string name = std::string(prefix) + dataset->series_names[v];
  if (name.size() > static_cast<size_t>(VNAMELEN - 1)) {
    name.resize(VNAMELEN - 1);
  }
  return current_series_index(dataset, name.c_str());
}

// Marks the logs or squares of the MIDAS series of list as MIDAS series of the same
// high-frequency group layout as their parents.
void mark_midas_results(const int *list, int code) {
  const char *prefix = code == CMD_LOGS ? "l_" : "sq_";
  // The list is count-first: list[0] holds the number of ids and the ids follow from 1.
  for (int i = 1; i <= list[0]; i++) {
    const int v = list[i];
    // Parents that are not valid series, and results that cannot be found by name, are skipped
    // rather than treated as errors.
    const int nv = valid_series(v) ? derived_series(prefix, v) : -1;
    if (nv <= 0) {
      continue;
    }
    series_set_midas_period(dataset, nv, series_get_midas_period(dataset, v));
    series_set_midas_freq(dataset, nv, series_get_midas_freq(dataset, v));
    series_set_midas_anchor(dataset, nv, series_is_midas_anchor(dataset, v));
  }
}

// The order lags start at: one period of the year for time series, else 1.
int start_lag_order(void) {
  // Quarterly data (frequency 4) start at 4 lags, annual data (frequency 1) at 1.
  return dataset->frequency > 1 ? dataset->frequency : 1;
}

// Asks how to standardise; -1 when cancelled, else the option bits.
int ask_stdize_options(int v, OptionFlags *opt) {
  const char *opts[] = {_("Divide by sample standard deviation"),
                        _("Divide by standard deviation without df correction"), _("Center only")};
  std::string blurb;
  if (valid_series(v)) {
    char *b = g_strdup_printf(_("Standardizing %s"), dataset->series_names[v]);
    blurb = b;
    g_free(b);
  } else {
    blurb = _("Standardizing variables");
  }
  int ret = radio_dialog(_("vemzo: create standardized variables"), blurb.c_str(), opts, 3, 0,
                         CMD_STDIZE, nullptr);
  // On cancel *opt is left untouched, so the caller has to test the return value before using it.
  if (ret < 0) {
    return -1;
  }
  *opt = ret == 1 ? vemzo_opt('N') : ret == 2 ? vemzo_opt('C') : 0;
  return 0;
}

// Runs a special generate line ("genr dummy", "genr time" ...) and records it.
void run_special_genr(const char *line) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = gui_run_genr(line, dataset, vemzo_opt('Q'), prn);
  // The buffer is freed before the error test so that both outcomes release it. The line is
  // recorded only after it has run, which keeps failed commands out of the log.
  vemzo_print_destroy(prn);
  if (err) {
    gui_errmsg(err);
    return;
  }
  add_command_to_stack(line, 0);
  refresh_after_new_series();
  maybe_warn();
}

int count_selected_series(void) {
  return mdata != nullptr ? vwin_selection_count(mdata, nullptr) : 0;
}

} // namespace

// liststr has to begin with a space, since the command word is joined to it directly. With code
// CMD_LAGS, order 4 and " x y" the result is "lags 4 ; x y"; with order 0 it is "lags x y",
// leaving the count to the core. Options are used for stdize only, and are ignored for the other
// codes.
std::string transform_line(int code, const char *liststr, int order, OptionFlags opt) {
  const std::string list = liststr != nullptr ? liststr : "";
  if (code == CMD_LAGS) {
    return order > 0 ? "lags " + std::to_string(order) + " ;" + list : "lags" + list;
  }
  if (code == CMD_STDIZE) {
    return "stdize" + list + flags_text(opt & (vemzo_opt('N') | vemzo_opt('C')), CMD_STDIZE);
  }
  return std::string(vemzo_command_word(code)) + list;
}

// Choice 0 keeps all dummies, 1 omits the first and 2 the last, matching the order of the radio
// buttons in add_dummies. With pd 4, choice 2 and centring give "genr cdummy:4". Choice 2 with a
// pd of zero or less falls back to the plain line.
std::string periodic_dummies_line(int choice, int centre, int pd) {
  std::string line = centre ? "genr cdummy" : "genr dummy";
  if (choice == 1) {
    line += ":1";
  } else if (choice == 2 && pd > 0) {
    line += ":" + std::to_string(pd);
  }
  return line;
}

void logs_etc_callback(GtkAction *action, gpointer) {
  static const struct {
    const char *name;
    int code;
  } codes[] = {{"logs", CMD_LOGS},    {"square", CMD_SQUARE}, {"lags", CMD_LAGS},
               {"diff", CMD_DIFF},    {"ldiff", CMD_LDIFF},   {"sdiff", CMD_SDIFF},
               {"stdize", CMD_STDIZE}};
  const char *name = action_name_of(action);
  for (const auto &c : codes) {
    if (strcmp(c.name, name) == 0) {
      // several selected series are all transformed; one means the active one
      add_logs_etc(c.code, count_selected_series() > 1 ? 0 : mdata_active_var(), 0);
      return;
    }
  }
  fprintf(stderr, "logs_etc_callback: unrecognized action '%s'\n", name);
}

// A valid v transforms that one series; any other value, such as the 0 from logs_etc_callback,
// takes the main window's selection. The command text is built, parsed, executed and then
// recorded, in that order, and a cancelled dialog or an error at any step leaves nothing recorded.
void add_logs_etc(int code, int v, int midas) {
  if (dataset == nullptr || dataset_locked()) {
    return;
  }
  if (midas && (code == CMD_DIFF || code == CMD_LAGS || code == CMD_LDIFF || code == CMD_SDIFF)) {
    warnbox(_("Please use console or script when transforming MIDAS series"));
    return;
  }
  std::string liststr;
  if (valid_series(v)) {
    // The leading space is the separator transform_line relies on.
    liststr = std::string(" ") + dataset->series_names[v];
  } else {
    char *sel = main_window_selection_as_string();
    if (sel == nullptr) {
      return;
    }
    liststr = sel;
    g_free(sel);
  }
  int order = 0;
  OptionFlags opt = 0;
  if (code == CMD_LAGS) {
    order = start_lag_order();
    // Lags can reach at most one less than the number of observations, and the limit never drops
    // below 1: 40 observations allow 39 lags, a single observation still gives 1.
    const int maxlag = dataset->obs_count - 1 > 1 ? dataset->obs_count - 1 : 1;
    if (spin_dialog(_("vemzo: generate lags"), nullptr, &order, _("Number of lags to create:"), 1,
                    maxlag, 0, nullptr) < 0) {
      return;
    }
  } else if (code == CMD_STDIZE && ask_stdize_options(v, &opt) < 0) {
    return;
  }
  if (lib_command_strcpy(transform_line(code, liststr.c_str(), order, opt).c_str()) != 0) {
    return;
  }
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return;
  }
  // Copied before execution because mark_midas_results needs the parent ids afterwards. From here
  // on both outcomes must reach the vemzo_list_free at the end.
  int *list = vemzo_list_copy(get_lib_cmd()->list);
  if (list == nullptr) {
    nomem();
    return;
  }
  err = exec_parsed_transform();
  if (err) {
    vemzo_error_clear();
    errbox(_("Error adding variables"));
  } else {
    // The new series must exist before they can be looked up by name, so this comes after
    // execution. Differences and lags of MIDAS series were turned away at the top, and
    // standardized ones are not marked.
    if (midas && (code == CMD_LOGS || code == CMD_SQUARE)) {
      mark_midas_results(list, code);
    }
    real_record_lib_command(0);
    refresh_after_new_series();
    maybe_warn();
  }
  vemzo_list_free(list);
}

void add_dummies(GtkAction *action, gpointer) {
  if (dataset == nullptr || dataset_locked()) {
    return;
  }
  const char *name = action_name_of(action);
  if (strcmp(name, "dummify") == 0) {
    int v = 0;
    const int n = mdata != nullptr ? vwin_selection_count(mdata, &v) : 0;
    // The negative sign marks the series as a suggestion: add_discrete_dummies takes it only if it
    // can be dummified and otherwise offers a list. None or several selected give 0, which goes to
    // the list directly.
    add_discrete_dummies(n == 1 ? -v : 0);
    return;
  }
  std::string line;
  if (strcmp(name, "PeriodDums") == 0) {
    const char *opts[] = {_("All periodic dummies"), _("Omit the first dummy"),
                          _("Omit the last dummy")};
    int centre = 0;
    int choice = radio_dialog_with_check(_("vemzo"), _("Add periodic dummies"), opts, 3, 1, 0,
                                         &centre, _("Center the periodic dummies?"), nullptr);
    if (choice < 0) {
      return;
    }
    line = periodic_dummies_line(choice, centre, dataset->frequency);
  } else if (strcmp(name, "UnitDums") == 0 || strcmp(name, "TimeDums") == 0) {
    if (dataset->structure != DS_STACKED_TIME_SERIES) {
      return; // only panel data have units and periods to code
    }
    line = strcmp(name, "UnitDums") == 0 ? "genr unitdum" : "genr timedum";
  } else {
    fprintf(stderr, "add_dummies: unrecognized action '%s'\n", name);
    return;
  }
  run_special_genr(line.c_str());
}

// A positive v is encoded without asking whether it is dummifiable, a negative one only if series
// -v is, and everything else lets the user pick from the discrete series. Both routes end with a
// target id and at most one option bit, from which a single dummify line is built.
void add_discrete_dummies(int v) {
  if (dataset == nullptr || dataset_locked()) {
    return;
  }
  OptionFlags opt = 0;
  int target = 0;
  if (v > 0 || (v < 0 && series_is_dummifiable(-v))) {
    target = v > 0 ? v : -v;
    if (!valid_series(target)) {
      return;
    }
    const char *opts[] = {_("Encode all values"), _("Skip the lowest value"),
                          _("Skip the highest value")};
    char *blurb = g_strdup_printf(_("Encoding %s as dummies"), dataset->series_names[target]);
    int ret =
        radio_dialog(_("vemzo: create dummy variables"), blurb, opts, 3, 0, CMD_DUMMIFY, nullptr);
    g_free(blurb);
    if (ret < 0) {
      return;
    }
    opt = ret == 1 ? vemzo_opt('F') : ret == 2 ? vemzo_opt('L') : 0;
  } else {
    // Slot 0 is reserved for the count and filled in after the loop: if series 2 and 5 qualify,
    // the list becomes {2, 2, 5}.
    std::vector<int> cands = {0};
    for (int i = 1; i < dataset->series_count; i++) {
      if (series_is_dummifiable(i)) {
        cands.push_back(i);
      }
    }
    cands[0] = static_cast<int>(cands.size()) - 1;
    if (dataset->series_count < 2 || cands[0] == 0) {
      infobox(_("No discrete series are available"));
      return;
    }
    // vals and strs run in parallel, so an entry added to one needs its partner at the same
    // position in the other, and the count in dopts raised.
    static const OptionFlags vals[] = {0, vemzo_opt('F'), vemzo_opt('L')};
    const char *strs[] = {N_("Encode all values"), N_("Skip the lowest value"),
                          N_("Skip the highest value")};
    DialogOptions dopts = {3, 0, &opt, vals, strs};
    target = select_var_from_list_with_opt(cands.data(), _("Variable to dummify"), &dopts,
                                           CMD_DUMMIFY, nullptr);
    if (target < 1) {
      return;
    }
  }
  const std::string line = "dummify " + std::string(dataset->series_names[target]) +
                           flags_text(opt & (vemzo_opt('F') | vemzo_opt('L')), CMD_DUMMIFY);
  if (lib_command_strcpy(line.c_str()) != 0) {
    return;
  }
  int err = parse_lib_command();
  // Parsing and execution share one error path: a line that fails to parse is not executed, and
  // either failure ends in the same message with nothing recorded.
  if (!err) {
    err = exec_parsed_transform();
  }
  if (err) {
    vemzo_error_clear();
    errbox(_("Error adding variables"));
    return;
  }
  add_command_to_stack(line.c_str(), 0);
  refresh_after_new_series();
}

void add_index(GtkAction *action, gpointer) {
  if (dataset == nullptr || dataset_locked()) {
    return;
  }
  const char *name = action_name_of(action);
  // Any name other than the two tested, including an empty one, yields the plain index series.
  const char *line = strcmp(name, "AddUnit") == 0   ? "genr unit"
                     : strcmp(name, "AddTime") == 0 ? "genr time"
                                                    : "genr index";
  run_special_genr(line);
}

// Overwrites matching values in place and returns how many cells changed, not how many rows: two
// series that both hold -999 in the same observation count as 2. A positive v limits the work to
// that series; otherwise all are scanned from 1, leaving out the constant. A NaN code returns 0 at
// once, as NaN equals nothing.
int real_do_setmiss(double code, Dataset *dset, int v) {
  if (dset == nullptr || dset->values == nullptr || std::isnan(code)) {
    return 0;
  }
  const int first = v > 0 ? v : 1;
  const int last = v > 0 ? v : dset->series_count - 1;
  int count = 0;
  for (int i = first; i <= last && i < dset->series_count; i++) {
    double *x = dset->values[i];
    for (int t = 0; t < dset->obs_count; t++) {
      // The comparison is exact, with no tolerance, so a stored value must equal the typed code to
      // the last bit.
      if (x[t] == code) {
        x[t] = NAN;
        count++;
      }
    }
  }
  return count;
}

namespace {

void setmiss_from_dialog(EditDialog *ed, bool global) {
  const char *text = edit_dialog_get_text(ed);
  if (text == nullptr) {
    return;
  }
  // Text that is not a number keeps the dialog open and resets it for another try, whereas the
  // later exits close it.
  if (check_atof(text) != 0) {
    gui_errmsg(E_DATA);
    edit_dialog_reset(ed);
    return;
  }
  const double code = dot_atof(text);
  if (dataset_locked()) {
    edit_dialog_close(ed);
    return;
  }
  // Staying 0 for the global case is what makes real_do_setmiss go through all series.
  int v = 0;
  if (!global) {
    v = mdata_active_var();
    if (!valid_series(v)) {
      edit_dialog_close(ed);
      return;
    }
  }
  edit_dialog_close(ed);
  const int count = real_do_setmiss(code, dataset, v);
  // With no match the data are unchanged, so the function returns before the dataset is marked as
  // modified.
  if (count == 0) {
    errbox(_("Didn't find any matching observations"));
    return;
  }
  if (global) {
    infobox_printf(_("Set %d values to \"missing\""), count);
  } else {
    infobox_printf(_("Set %d observations to \"missing\""), count);
  }
  mark_dataset_as_modified();
}

} // namespace

void do_global_setmiss(GtkWidget *, EditDialog *ed) {
  setmiss_from_dialog(ed, true);
}

void do_variable_setmiss(GtkWidget *, EditDialog *ed) {
  setmiss_from_dialog(ed, false);
}
