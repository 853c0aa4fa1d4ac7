// The new-series transformation dialogs: percent changes, index values,
// panel means and temporal disaggregation. Each builds its "series" lines
// here, runs them through the core and logs each one that succeeded.
#include "dialogs/transforms.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include "commands/cmdstack.h"
#include "commands/genr_cmds.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "dialogs/rangedlg.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/genr.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/statistics.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"

namespace {

constexpr int NAME_MAX_CHARS = VNAMELEN - 1; // 31
// With a two-letter prefix and the underscore this fills the limit exactly: 2 + 1 + 28 = 31. A
// longer prefix would give names over NAME_MAX_CHARS.
constexpr int AUTO_NAME_CHARS = 28;          // of the series name in an automatic name

std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *s = g_strdup_vprintf(format, ap);
  va_end(ap);
  std::string out = s;
  g_free(s);
  return out;
}

// ID 0 is refused along with negative and too large ones, because it is the constant's place. A
// NULL dataset gives false, so callers need no test of their own.
bool valid_series(const Dataset *d, int v) {
  return d != nullptr && v > 0 && v < d->series_count;
}

// The sub-period (1-based) of observation t from its label ("1990:2" gives
// 2); 0 when the label has none.
int obs_sub_period(const Dataset *d, int t) {
  char buf[OBSLEN];
  ntolabel(buf, t, d);
  const char *colon = std::strrchr(buf, ':');
  return colon != nullptr ? std::atoi(colon + 1) : 0;
}

} // namespace

// ---- Command builders ------------------------------------------------------------

std::string pc_change_line(const char *name, const char *x, int choice, int logs, int pd) {
  // Annualizing scales a one-period change to pd periods: the log form multiplies by pd, the plain
  // form compounds to the power pd. With pd 4, x going from 100 to 101 gives 400*log(1.01), about
  // 3.98, or 100*(1.01^4-1), about 4.06.
  if (choice == PC_ANNUALIZED) {
    return logs ? fmt("series %s=%d*log(%s/%s(-1))", name, 100 * pd, x, x)
                : fmt("series %s=100*((%s/%s(-1))^%d-1)", name, x, x, pd);
  }
  if (choice == PC_YEAR_ON_YEAR) {
    return logs ? fmt("series %s=100*log(%s/%s(-%d))", name, x, x, pd)
                : fmt("series %s=100*(%s/%s(-%d)-1)", name, x, x, pd);
  }
  return logs ? fmt("series %s=100*log(%s/%s(-1))", name, x, x)
              : fmt("series %s=100*(%s/%s(-1)-1)", name, x, x);
}

// Divides by the value of x at the base observation, so the result is 100 there. line is emptied
// first and stays empty when the label cannot be quoted; on false the caller must not run it.
bool index_values_line(const char *name, const char *x, const char *base_label, std::string *line) {
  line->clear();
  std::string quoted;
  if (!quote_command_text(base_label, &quoted)) {
    return false;
  }
  *line = fmt("series %s=100*%s/%s[%s]", name, x, x, quoted.c_str());
  return true;
}

std::string panel_mean_line(const char *name, const char *x, int cross) {
  return fmt("series %s=%s(%s)", name, cross ? "pxmean" : "pmean", x);
}

// Only the series part is cut. Two long names that agree in their first 28 characters therefore
// give the same automatic name, which auto_series_names has to tell apart.
std::string auto_series_name(const char *prefix, const char *series) {
  return std::string(prefix) + "_" + std::string(series).substr(0, AUTO_NAME_CHARS);
}

// Returns one name per list entry, in list order, so that names[i - 1] belongs to list[i]. An
// invalid ID keeps its place as an empty string, which result_names treats as a refusal of the
// whole run. A NULL list or dataset gives an empty vector.
std::vector<std::string> auto_series_names(const char *prefix, const int *list,
                                           const Dataset *dset) {
  std::vector<std::string> names;
  if (list == nullptr || dset == nullptr) {
    return names;
  }
  // A result may take neither the name of an earlier result nor that of
  // another series of the run (which a later line would read replaced).
  std::set<std::string> taken;
  // All source names are reserved before the first result is named, since a clash may come from a
  // series later in the list.
  for (int i = 1; i <= list[0]; i++) {
    if (valid_series(dset, list[i])) {
      taken.insert(dset->series_names[list[i]]);
    }
  }
  for (int i = 1; i <= list[0]; i++) {
    if (!valid_series(dset, list[i])) {
      names.emplace_back();
      continue;
    }
    std::string base = auto_series_name(prefix, dset->series_names[list[i]]);
    std::string name = base;
    // Numbering starts at 2 and the base is shortened to make room, so the limit still holds: a
    // 31-character base becomes its first 29 characters plus "_2", or its first 28 plus "_10". The
    // loop ends at the first name not yet taken.
    for (int k = 2; taken.count(name) > 0; k++) {
      std::string suffix = "_" + std::to_string(k);
      name = base.substr(0, NAME_MAX_CHARS - suffix.size()) + suffix;
    }
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

std::string tdisagg_options(const TdisaggChoice &c) {
  // The order must match the rows of the dialog's aggregation combo, since only the row number is
  // passed on. A number outside 0 to 3, such as the -1 of a combo with no active row, falls back
  // to sum.
  static const char *aggs[] = {"sum", "avg", "first", "last"};
  int agg = c.aggtype >= 0 && c.aggtype < 4 ? c.aggtype : 0;
  std::string s = fmt("_(aggtype=\"%s\"", aggs[agg]);
  // Only the keys of the chosen method are written. The dialog's starting settings give
  // _(aggtype="sum", method="chow-lin", det=1).
  if (c.regression) {
    s += fmt(", method=\"%s\"", c.reg_method == 1 ? "fernandez" : "chow-lin");
    s += fmt(", det=%d", c.det);
  } else {
    s += fmt(", method=\"%s\"", c.denton_method == 1 ? "denton-afd" : "denton-pfd");
  }
  if (c.plot) {
    s += ", plot=1";
  }
  if (c.regression && c.verbose) {
    s += ", verbose=2";
  }
  s += ")";
  return s;
}

// The second argument of tdisagg is the covariate for a regression and the preliminary series for
// Denton; an empty name is written as null. A quarterly series q in a monthly dataset gives, for
// example, series y = tdisagg(q, null, 3, ...).
std::string tdisagg_line(const TdisaggChoice &c) {
  const std::string &x = c.regression ? c.covariate : c.preliminary;
  return fmt("series %s = tdisagg(%s, %s, %d, %s)", c.output.c_str(), c.series.c_str(),
             x.empty() ? "null" : x.c_str(), c.factor, tdisagg_options(c).c_str());
}

// Tests whether x looks like lower-frequency data expanded by repeating each value k times.
// Returns 0 when the blocks of k from t1 are constant, 2 when a block holds two different values,
// and E_MISSDATA when a block starts with a missing value and shows no difference; the first bad
// block decides. With k 3, 5 5 5 7 7 7 passes and 5 5 6 gives 2.
int td_pattern(const double *x, int t1, int t2, int k, int n) {
  if (k < 1) {
    return E_DATA;
  }
  // Blocks start no later than t2 but run to their full length, bounded by n and not by t2, so a
  // block cut by the end of the sample is still read whole.
  for (int b = t1; b <= t2 && b < n; b += k) {
    // every valid value of a block repeats the block's first valid one
    int ret = std::isfinite(x[b]) ? 0 : E_MISSDATA;
    double first = NAN;
    for (int t = b; t < b + k && t < n; t++) {
      if (!std::isfinite(x[t])) {
        continue;
      }
      if (std::isnan(first)) {
        first = x[t];
      } else if (x[t] != first) {
        ret = 2;
        break;
      }
    }
    if (ret != 0) {
      return ret;
    }
  }
  return 0;
}

// Finds how many observations of the dataset one original value covers. A recorded original
// frequency is used when there is one; otherwise the repetition is looked for in the values. On
// failure it returns 0 with *err set.
int tdisagg_factor(const Dataset *dset, int v, int *err) {
  *err = 0;
  if (!valid_series(dset, v)) {
    *err = E_DATA;
    return 0;
  }
  const int p = dset->frequency;
  int o = series_get_orig_pd(dset, v);
  if (o >= 1) {
    // Integer division: a quarterly series in a monthly dataset gives 12 / 4 = 3. An original
    // frequency equal to the dataset's gives 1 and a higher one gives 0, both without an error;
    // tdisagg_dialog deals with them.
    return p / o;
  }
  const double *x = dset->values[v];
  int t1 = dset->sample_first, t2 = dset->sample_last;
  if (series_adjust_sample(x, &t1, &t2) != 0) {
    *err = E_MISSDATA;
    return 0;
  }
  // Blocks must start at the first sub-period of a year. For quarterly data starting at 1990:2, m
  // is 2 and t1 moves on by 4 - 2 + 1 = 3 observations, to 1991:1. A label without a sub-period
  // gives 0 and no move.
  int m = obs_sub_period(dset, t1);
  if (m > 1) {
    t1 += p - m + 1;
  }
  // The whole year is tried first: a value repeated over 12 months also repeats within each
  // quarter, so testing 3 first would take annual data for quarterly.
  int e = td_pattern(x, t1, t2, p, dset->obs_count);
  if (e == 0) {
    return p;
  }
  // Only monthly data has another candidate, quarterly values repeated 3 times. When that fails
  // too, its code replaces the one from the yearly test.
  if (p == 12) {
    int e3 = td_pattern(x, t1, t2, 3, dset->obs_count);
    if (e3 == 0) {
      return 3;
    }
    e = e3;
  }
  *err = e;
  return 0;
}

// ---- Name entry --------------------------------------------------------------------

GtkWidget *new_varname_entry(GtkWidget *box, const char *series, const char *prefix) {
  char *text =
      g_strdup_printf(_("Enter name for new variable\n(max. %d characters)"), NAME_MAX_CHARS);
  GtkWidget *label = gtk_label_new(text);
  g_free(text);
  pack_in_hbox(label, box, 5);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(entry), NAME_MAX_CHARS + 1);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), NAME_MAX_CHARS + 1);
  // The proposal is selected as a whole so that typing replaces it, and Enter in the entry presses
  // the dialog's default button.
  std::string name = auto_series_name(prefix, series);
  gtk_entry_set_text(GTK_ENTRY(entry), name.c_str());
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  pack_in_hbox(entry, box, 5);
  return entry;
}

// Returns the trimmed name, which the caller must release with g_free, or NULL with the dialog
// still open and the focus back in the entry. A missing name gets its message here; a refused one
// is explained by gui_validate_varname.
char *entry_get_vname(GtkWidget *dlg, GtkWidget *entry) {
  char *name = entry_box_get_trimmed_text(entry);
  if (name == nullptr || gui_validate_varname(name, TYPE_SERIES, dlg) != 0) {
    if (name == nullptr) {
      errbox(_("You must give a name for the new variable"));
    }
    g_free(name);
    gtk_widget_grab_focus(entry);
    return nullptr;
  }
  return name;
}

namespace {

// ---- Running the lines ---------------------------------------------------------------

// Runs and logs one line; on failure the library's message is shown.
int run_new_series_line(const std::string &line) {
  // The line is logged only after it succeeded, so a failed one leaves no trace in the log.
  // Marking the dataset as modified is left to the callers.
  int err = gui_run_genr(line.c_str(), dataset, 0, nullptr);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  add_command_to_stack(line.c_str(), 0);
  refresh_data();
  return 0;
}

// The names the results of a dialog take: the one typed (a one-series
// dialog) or the automatic ones, each accepted as a typed one would be (an
// existing series replaced only after the question). Empty when one is
// refused; nothing has run then.
std::vector<std::string> result_names(GtkWidget *dlg, GtkWidget *entry, const int *list,
                                      const char *prefix) {
  if (entry != nullptr) {
    char *name = entry_get_vname(dlg, entry);
    if (name == nullptr) {
      return {};
    }
    std::vector<std::string> one{name};
    g_free(name);
    return one;
  }
  std::vector<std::string> names = auto_series_names(prefix, list, dataset);
  // All names are settled before the first line runs, so refusing the third one does not leave two
  // series already made.
  for (const std::string &n : names) {
    if (n.empty() || gui_validate_varname(n.c_str(), TYPE_SERIES, dlg) != 0) {
      return {};
    }
  }
  return names;
}

// Runs the line made for each series of list in order; the first failure
// ends the run with the dialog open. Closes dlg when all succeeded.
template <typename MakeLine>
void run_for_each(GtkWidget *dlg, const int *list, const std::vector<std::string> &names,
                  MakeLine make_line) {
  // Records whether this run has already made a series. If the third of five lines fails, the
  // first two stay and the dataset is marked as modified for them; another OK starts again from
  // the first series.
  bool any = false;
  for (int i = 1; i <= list[0] && i <= (int)names.size(); i++) {
    std::string line;
    // The source name is looked up afresh in each round, after earlier lines have added their
    // series. The || keeps a line from being run when make_line returns false.
    if (!make_line(names[i - 1].c_str(), dataset->series_names[list[i]], &line) ||
        run_new_series_line(line) != 0) {
      if (any) {
        mark_dataset_as_modified(); // the earlier series stay made and logged
      }
      return;
    }
    any = true;
  }
  mark_dataset_as_modified();
  gtk_widget_destroy(dlg);
}

// A blocking dialog titled "vemzo" kept above the others, with its label.
GtkWidget *small_series_dialog(const std::string &text, GtkWidget **vbox) {
  GtkWidget *dlg = vemzo_dialog_new(nullptr, nullptr, DLG_BLOCKING);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *label = gtk_label_new(text.c_str());
  pack_in_hbox(label, *vbox, 5);
  return dlg;
}

// Cancel and OK (calling cb with data); OK is the default.
void add_ok_cancel(GtkWidget *dlg, GCallback cb, gpointer data) {
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", cb, data);
  gtk_widget_grab_default(ok);
}

// What a label reads for one series or several.
std::string one_or_many(const int *list, const char *one_fmt, const char *many) {
  if (list[0] == 1) {
    char *s = g_strdup_printf(one_fmt, dataset->series_names[list[1]]);
    std::string out = s;
    g_free(s);
    return out;
  }
  return many;
}

// The dialog of a series list: its label for one series or several and,
// for one, the name entry with the prefix (*entry, else NULL).
GtkWidget *list_series_dialog(const int *list, const char *one_fmt, const char *many,
                              const char *prefix, GtkWidget **vbox, GtkWidget **entry) {
  GtkWidget *dlg = small_series_dialog(one_or_many(list, one_fmt, many), vbox);
  *entry =
      list[0] == 1 ? new_varname_entry(*vbox, dataset->series_names[list[1]], prefix) : nullptr;
  return dlg;
}

// One bad ID refuses the whole list, because the labels and lines made later index series_names
// with these IDs unchecked.
bool list_ok(const int *list) {
  if (list == nullptr || list[0] < 1 || dataset == nullptr) {
    return false;
  }
  for (int i = 1; i <= list[0]; i++) {
    if (!valid_series(dataset, list[i])) {
      return false;
    }
  }
  return true;
}

// ---- Percent change ------------------------------------------------------------------

struct PcInfo {
  GtkWidget *dialog = nullptr;
  GtkWidget *entry = nullptr; // NULL for several series
  GtkWidget *logs_check = nullptr;
  const int *list = nullptr;
  int *choice = nullptr; // NULL without frequency radios
};

void set_pc_choice(GtkToggleButton *b, PcInfo *pc) {
  if (gtk_toggle_button_get_active(b) && pc->choice != nullptr) {
    *pc->choice = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  }
}

void do_pc_change(GtkWidget *, PcInfo *pc) {
  std::vector<std::string> names = result_names(pc->dialog, pc->entry, pc->list, "pc");
  if (names.empty()) {
    return;
  }
  // Without radios there is no choice to read and the plain one-period change is made, as for
  // annual data.
  const int c = pc->choice != nullptr ? *pc->choice : PC_PERIOD;
  const int logs = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pc->logs_check)) ? 1 : 0;
  const int pd = dataset->frequency;
  run_for_each(pc->dialog, pc->list, names,
               [&](const char *name, const char *x, std::string *line) {
                 *line = pc_change_line(name, x, c, logs, pd);
                 return true;
               });
}

// ---- Index values ----------------------------------------------------------------------

struct IndexInfo {
  GtkWidget *dialog = nullptr;
  GtkWidget *entry = nullptr;
  GtkWidget *base_button = nullptr;
  const int *list = nullptr;
};

void index_values_callback(GtkWidget *, IndexInfo *ii) {
  std::vector<std::string> names = result_names(ii->dialog, ii->entry, ii->list, "i");
  if (names.empty()) {
    return;
  }
  char base[OBSLEN];
  ntolabel(base, obs_button_get_value(ii->base_button), dataset);
  run_for_each(ii->dialog, ii->list, names,
               [&](const char *name, const char *x, std::string *line) {
                 // run_for_each stops on false without a message of its own, so the error is shown
                 // here.
                 if (!index_values_line(name, x, base, line)) {
                   gui_errmsg(E_DATA);
                   return false;
                 }
                 return true;
               });
}

// ---- Panel means ---------------------------------------------------------------------

struct PanelMeanInfo {
  GtkWidget *dialog = nullptr;
  GtkWidget *entry = nullptr;
  int v = 0;
  int cross = 0;
};

// Makes a single series, so it closes the dialog itself after success. A refused name or a failed
// line leaves the dialog open for another try.
void panel_mean_callback(GtkWidget *, PanelMeanInfo *pm) {
  char *name = entry_get_vname(pm->dialog, pm->entry);
  if (name == nullptr) {
    return;
  }
  std::string line = panel_mean_line(name, dataset->series_names[pm->v], pm->cross);
  g_free(name);
  if (run_new_series_line(line) == 0) {
    mark_dataset_as_modified();
    gtk_widget_destroy(pm->dialog);
  }
}

// ---- Temporal disaggregation ---------------------------------------------------------

struct TdisaggInfo {
  int v = 0;
  int factor = 0;
  GtkWidget *name_entry = nullptr;
  GtkWidget *agg_combo = nullptr;
  GtkWidget *reg_combo = nullptr;
  GtkWidget *det_combo = nullptr;
  GtkWidget *cov_combo = nullptr;
  GtkWidget *denton_combo = nullptr;
  GtkWidget *pre_combo = nullptr;
  GtkWidget *plot_check = nullptr;
  GtkWidget *reg_check = nullptr;
  GtkWidget *dialog = nullptr;
  bool have_candidates = false;
};

// Whether series v varies over t1..t2 as a covariate must: valid values,
// not all equal, no 0/1 dummy and no straight-line trend.
bool series_is_stochastic(const Dataset *d, int v, int t1, int t2) {
  const double *x = d->values[v];
  // Counts valid values only; the values on either side of a gap are compared as neighbours.
  int n = 0;
  bool varies = false, linear = true;
  double first = NAN, prev = NAN, step = NAN;
  for (int t = t1; t <= t2; t++) {
    if (!std::isfinite(x[t])) {
      continue;
    }
    if (n == 0) {
      first = x[t];
    } else {
      varies = varies || x[t] != first;
      // The first difference becomes the reference step; each later one must match it within a
      // tolerance that absorbs rounding. 1 2 3 4 stays linear, while in 1 2 4 the second
      // difference is 2 against a step of 1.
      if (n == 1) {
        step = x[t] - prev;
      } else if (std::fabs((x[t] - prev) - step) > 1e-12 * (1 + std::fabs(step))) {
        linear = false;
      }
    }
    prev = x[t];
    n++;
  }
  // Two points always lie on a line, so fewer than three valid values cannot show more than a
  // trend.
  if (n < 3 || !varies || linear) {
    return false;
  }
  return !vemzo_isdummy(v, t1, t2, d);
}

// Runs from the highest ID down, so higher IDs come first in the combos, and stops before 0, the
// constant.
std::vector<int> covariate_candidates(int v) {
  std::vector<int> out;
  for (int i = dataset->series_count - 1; i >= 1; i--) {
    if (i != v && series_is_stochastic(dataset, i, dataset->sample_first, dataset->sample_last)) {
      out.push_back(i);
    }
  }
  return out;
}

// Connecting the regression radio alone is enough: in a group of two it toggles whichever one is
// chosen. The sensitivity set here is more than looks, as do_tdisagg reads it to learn which
// method applies.
void tdisagg_switch_method(GtkToggleButton *regression, TdisaggInfo *td) {
  const gboolean on = gtk_toggle_button_get_active(regression);
  gtk_widget_set_sensitive(td->reg_combo, on);
  gtk_widget_set_sensitive(td->det_combo, on);
  gtk_widget_set_sensitive(td->cov_combo, on && td->have_candidates);
  gtk_widget_set_sensitive(td->reg_check, on);
  gtk_widget_set_sensitive(td->denton_combo, !on);
  gtk_widget_set_sensitive(td->pre_combo, !on);
}

// The combo's text when it names an existing series (and is not skip), else "".
std::string combo_series(GtkWidget *combo, const char *skip) {
  // skip is the row that stands for no series. Other text that names no series also gives "",
  // which tdisagg_line writes as null.
  char *s = combo_box_get_active_text(combo);
  std::string out;
  if (s != nullptr && strcmp(s, skip) != 0 && current_series_index(dataset, s) > 0) {
    out = s;
  }
  g_free(s);
  return out;
}

void do_tdisagg(GtkWidget *, TdisaggInfo *td) {
  char *name = entry_get_vname(td->dialog, td->name_entry);
  if (name == nullptr) {
    return; // the name was refused: the dialog stays for another
  }
  TdisaggChoice c;
  c.output = name;
  g_free(name);
  c.series = dataset->series_names[td->v];
  c.factor = td->factor;
  c.aggtype = gtk_combo_box_get_active(GTK_COMBO_BOX(td->agg_combo));
  c.regression = gtk_widget_is_sensitive(td->reg_combo) != FALSE;
  if (c.regression) {
    c.reg_method = gtk_combo_box_get_active(GTK_COMBO_BOX(td->reg_combo));
    c.det = gtk_combo_box_get_active(GTK_COMBO_BOX(td->det_combo));
    if (gtk_widget_is_sensitive(td->cov_combo)) {
      c.covariate = combo_series(td->cov_combo, "none");
    }
  } else {
    c.denton_method = gtk_combo_box_get_active(GTK_COMBO_BOX(td->denton_combo));
    c.preliminary = combo_series(td->pre_combo, "constant");
  }
  c.plot = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(td->plot_check)) != FALSE;
  c.verbose = gtk_widget_is_sensitive(td->reg_check) &&
              gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(td->reg_check));
  // A print buffer is opened only when regression output is wanted; otherwise generate gets NULL
  // and no window is shown at the end. If the buffer cannot be opened, the dialog stays.
  PrintBuffer *prn = nullptr;
  if (c.regression && c.verbose && bufopen(&prn) != 0) {
    return;
  }
  std::string line = tdisagg_line(c);
  int err = generate(line.c_str(), dataset, TYPE_ANY, 0, prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
  } else {
    lib_command_strcpy(line.c_str());
    record_command_verbatim();
    mark_dataset_as_modified();
    populate_varlist();
    if (prn != nullptr) {
      view_buffer(prn, 78, 400, "tdisagg", ROLE_PRINT, nullptr);
    }
  }
  // Reached after an error as well, so unlike the other dialogs here this one does not stay open
  // for a second try.
  gtk_widget_destroy(td->dialog);
}

// do_tdisagg reads the method, aggregation and deterministic-term combos by row number, so the
// order of their items matters while their texts may be translated.
GtkWidget *text_combo(std::initializer_list<const char *> items, int active) {
  GtkWidget *combo = gtk_combo_box_text_new();
  for (const char *s : items) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), s);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  return combo;
}

// A row of a label and a widget packed into vbox.
void labelled_row(GtkWidget *vbox, const char *label, GtkWidget *w) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  if (label != nullptr) {
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(label), FALSE, FALSE, 5);
  }
  gtk_box_pack_start(GTK_BOX(hbox), w, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
}

} // namespace

// ---- The dialogs -------------------------------------------------------------------

void percent_change_dialog(const int *list) {
  // The order counts: an open dialog is raised first, and list_ok, which also refuses a NULL
  // dataset, must pass before the names and frequency are read.
  if (maybe_raise_dialog() || !list_ok(list) || dataset_locked()) {
    return;
  }
  PcInfo pc;
  pc.list = list;
  GtkWidget *vbox = nullptr;
  pc.dialog = list_series_dialog(list, _("percent change in %s"), _("percent changes"), "pc", &vbox,
                                 &pc.entry);
  // Must equal the radio made active below, whose handler is connected too late to report it.
  // pc.choice may point to this local because the dialog blocks.
  int choice = PC_ANNUALIZED;
  const int pd = dataset->frequency;
  if (dataset_is_time_series(dataset) && (pd == 4 || pd == 12)) {
    pc.choice = &choice;
    const char *labels[3] = {pd == 4 ? _("Quarterly") : _("Monthly"),
                             pd == 4 ? _("Quarterly, annualized") : _("Monthly, annualized"),
                             _("Year on year")};
    GSList *group = nullptr;
    for (int i = 0; i < 3; i++) {
      GtkWidget *r = gtk_radio_button_new_with_label(group, labels[i]);
      group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(r));
      // The loop index serves as the PC_ value, so the order of labels must follow those
      // constants.
      g_object_set_data(G_OBJECT(r), "action", GINT_TO_POINTER(i));
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r), i == PC_ANNUALIZED);
      g_signal_connect(r, "toggled", G_CALLBACK(set_pc_choice), &pc);
      pack_in_hbox(r, vbox, 5);
    }
  }
  pc.logs_check = gtk_check_button_new_with_label(_("Calculate using logs"));
  pack_in_hbox(pc.logs_check, vbox, 5);
  add_ok_cancel(pc.dialog, G_CALLBACK(do_pc_change), &pc);
  gtk_widget_show_all(pc.dialog); // blocks until the dialog is gone
}

void index_values_dialog(const int *list) {
  if (maybe_raise_dialog() || !list_ok(list) || dataset_locked()) {
    return;
  }
  IndexInfo ii;
  ii.list = list;
  GtkWidget *vbox = nullptr;
  ii.dialog = list_series_dialog(list, _("100-based index of %s"), _("100-based indices"), "i",
                                 &vbox, &ii.entry);
  // The base may be any observation of the dataset, even outside the current sample, whose start
  // is only the proposal. With a page size of 0 the upper bound itself can be reached.
  GtkAdjustment *adj =
      gtk_adjustment_new(dataset->sample_first, 0, dataset->obs_count - 1, 1, 1, 0);
  ii.base_button = obs_button_new(adj, dataset, OBS_BUTTON_START);
  labelled_row(vbox, _("Base period:"), ii.base_button);
  add_ok_cancel(ii.dialog, G_CALLBACK(index_values_callback), &ii);
  gtk_widget_show_all(ii.dialog);
}

void single_percent_change_dialog(int v, int flag) {
  if (!valid_series(dataset, v)) {
    return;
  }
  int list[2] = {1, v};
  if (flag) {
    index_values_dialog(list);
  } else {
    percent_change_dialog(list);
  }
}

void multi_percent_change_dialog(int flag) {
  int *list = main_window_selection_as_list();
  if (list == nullptr) {
    return;
  }
  // the constant's row may be among the selected: only series are changed
  int k = 0;
  // Compacts the list in place: k never passes i, so no entry is overwritten before it is read.
  // {3, 0, 4, 7} becomes {2, 4, 7}.
  for (int i = 1; i <= list[0]; i++) {
    if (valid_series(dataset, list[i])) {
      list[++k] = list[i];
    }
  }
  list[0] = k;
  if (k == 0) {
    vemzo_list_free(list);
    return;
  }
  if (flag) {
    index_values_dialog(list);
  } else {
    percent_change_dialog(list);
  }
  // Freed only now, as the handlers read the list until the blocking dialog has closed.
  vemzo_list_free(list);
}

void panel_mean_dialog(int v, int cross) {
  if (maybe_raise_dialog() || !valid_series(dataset, v) || dataset_locked()) {
    return;
  }
  PanelMeanInfo pm;
  pm.v = v;
  pm.cross = cross;
  GtkWidget *vbox = nullptr;
  char *text = g_strdup_printf(cross ? _("Cross-sectional mean of %s") : _("Time mean of %s"),
                               dataset->series_names[v]);
  pm.dialog = small_series_dialog(text, &vbox);
  g_free(text);
  pm.entry = new_varname_entry(vbox, dataset->series_names[v], cross ? "xm" : "tm");
  add_ok_cancel(pm.dialog, G_CALLBACK(panel_mean_callback), &pm);
  gtk_widget_show_all(pm.dialog);
}

void tdisagg_dialog(int v) {
  if (maybe_raise_dialog() || !valid_series(dataset, v) || dataset_locked()) {
    return;
  }
  int err = 0;
  TdisaggInfo td;
  td.v = v;
  td.factor = tdisagg_factor(dataset, v, &err);
  // Factor 1 comes from an original frequency equal to the dataset's or from an annual dataset; 2
  // means that values change inside a block, so nothing was repeated. Both get this message
  // instead of an error code.
  if (err == 2 || (err == 0 && td.factor == 1)) {
    errbox_printf(_("The series %s seems to be of the same frequency as the current dataset"),
                  dataset->series_names[v]);
    return;
  }
  if (err) {
    gui_errmsg(err);
    return;
  }
  // A factor of 0 without an error comes from an original frequency above the dataset's, which
  // leaves nothing to disaggregate.
  if (td.factor < 2) {
    return;
  }
  std::vector<int> cands = covariate_candidates(v);
  td.have_candidates = !cands.empty();

  td.dialog = vemzo_dialog_new(_("vemzo: temporal disaggregation"), nullptr, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(td.dialog));

  td.name_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(td.name_entry), NAME_MAX_CHARS);
  gtk_entry_set_width_chars(GTK_ENTRY(td.name_entry), 16);
  // The proposal is the series' own name, so accepting it unchanged means replacing the series,
  // which the name check asks about first.
  gtk_entry_set_text(GTK_ENTRY(td.name_entry), dataset->series_names[v]);
  gtk_entry_set_activates_default(GTK_ENTRY(td.name_entry), TRUE);
  labelled_row(vbox, _("Output name:"), td.name_entry);
  vbox_add_hsep(vbox);

  td.agg_combo = text_combo({"sum", "avg", "first", "last"}, 0);
  labelled_row(vbox, _("Aggregation type:"), td.agg_combo);
  vbox_add_hsep(vbox);

  GtkWidget *reg_radio = gtk_radio_button_new_with_label(nullptr, _("Regression based"));
  td.reg_combo = text_combo({"Chow-Lin", "Fernández"}, 0);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), reg_radio, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), td.reg_combo, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  td.det_combo = text_combo({_("none"), _("constant"), _("constant plus trend")}, 1);
  labelled_row(vbox, _("Deterministic terms:"), td.det_combo);
  td.cov_combo = gtk_combo_box_text_new();
  // Left untranslated because combo_series compares the row's text with "none".
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(td.cov_combo), "none");
  for (int c : cands) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(td.cov_combo), dataset->series_names[c]);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(td.cov_combo), 0);
  labelled_row(vbox, _("Covariate:"), td.cov_combo);
  vbox_add_hsep(vbox);

  GtkWidget *denton_radio =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(reg_radio), _("Denton"));
  td.denton_combo = text_combo({_("proportional"), _("additive")}, 0);
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), denton_radio, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), td.denton_combo, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  td.pre_combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(td.pre_combo), "constant");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(td.pre_combo), "none");
  for (int c : cands) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(td.pre_combo), dataset->series_names[c]);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(td.pre_combo), 0);
  labelled_row(vbox, _("Preliminary series:"), td.pre_combo);
  vbox_add_hsep(vbox);

  td.plot_check = gtk_check_button_new_with_label(_("show plot"));
  pack_in_hbox(td.plot_check, vbox, 5);
  td.reg_check = gtk_check_button_new_with_label(_("show regression results"));
  pack_in_hbox(td.reg_check, vbox, 5);

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(reg_radio), TRUE);
  // The radio was set before its handler is connected, so this direct call has to apply the first
  // state of the combos.
  tdisagg_switch_method(GTK_TOGGLE_BUTTON(reg_radio), &td);
  g_signal_connect(reg_radio, "toggled", G_CALLBACK(tdisagg_switch_method), &td);

  add_ok_cancel(td.dialog, G_CALLBACK(do_tdisagg), &td);
  context_help_button(gtk_dialog_get_action_area(GTK_DIALOG(td.dialog)), CMD_TDISAGG);
  gtk_widget_show_all(td.dialog);
}

// ---- Menu actions ------------------------------------------------------------------

namespace {

void percent_or_index_action(int flag) {
  // Place 0 belongs to the constant, so a count below 2 means there is no series to work on.
  if (dataset == nullptr || dataset->series_count < 2) {
    return;
  }
  if (flag && dataset_is_panel(dataset)) {
    warnbox(_("This option is not available for panel data"));
    return;
  }
  // A single row goes by the active variable, whose ID single_percent_change_dialog checks;
  // several go through the selection list, where the constant is dropped.
  if (mdata_selection_count() == 1) {
    single_percent_change_dialog(mdata_active_var(), flag);
  } else {
    multi_percent_change_dialog(flag);
  }
}

} // namespace

void pcdiff_callback(GtkAction *, gpointer) {
  percent_or_index_action(0);
}

void idxvals_callback(GtkAction *, gpointer) {
  percent_or_index_action(1);
}

void tdisagg_callback(GtkAction *, gpointer) {
  if (dataset == nullptr) {
    return;
  }
  int v = mdata_active_var();
  // The constant, ID 0, opens no dialog and gives no message.
  if (v > 0) {
    tdisagg_dialog(v);
  }
}
