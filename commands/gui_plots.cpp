// The model window's plots (residuals, fitted against actual, the 3-D view)
// and its table of actual and fitted values, drawn by the core's plotting
// routines from series added for the plot and dropped again afterwards; the
// plots and value displays of series chosen in the main window or the
// selector.
#include "commands/gui_plots.h"

#include "commands/cmdstack.h"
#include "commands/corrgm.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "commands/summaries.h"
#include "core/dlgutils.h"
#include "core/varlist.h"
#include "dialogs/dialogs.h"
#include "dialogs/paneldlg.h"
#include "windows/menustate.h"
#include "windows/seriesview.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "plots/gpt_control.h"
#include "plots/plotwin.h"
#include "selector/selector.h"
#include "windows/viewers.h"

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/fitseries.h"
#include "vemzo/genr.h"
#include "vemzo/handles.h"
#include "vemzo/model.h"
#include "vemzo/modeltests.h"
#include "vemzo/objstack.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"
#include "vemzo/statistics.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Adds a series for the plot: name (or name_N when taken), label and display
// name (either may be NULL). Its number, or 0 with the error shown.
int add_plot_series(Dataset *dset, const double *x, const char *name, const char *label,
                    const char *display) {
  std::string vname = name;
  for (int i = 1; series_index(dset, vname.c_str()) >= 0 && i < 100; i++)
    vname = std::string(name) + "_" + std::to_string(i);
  int err = dataset_add_named_series(dset, vname.c_str(), x);
  if (err) {
    gui_errmsg(err);
    return 0;
  }
  int v = dset->series_count - 1;
  if (label != nullptr)
    series_set_label(dset, v, label);
  if (display != nullptr)
    series_set_display_name(dset, v, display);
  return v;
}

// The model's fitted values (MQ_YHAT) or residuals (MQ_UHAT) as a new series
// of dset; 0 after the error box.
int add_model_series(Model *pmod, Dataset *dset, int code, const char *name, const char *label,
                     const char *display) {
  int err = 0;
  char stem[VNAMELEN];
  char *deflabel = nullptr;
  double *x = get_fit_or_resid(pmod, dset, code, stem, &deflabel, &err);
  if (x == nullptr) {
    gui_errmsg(err ? err : E_DATA);
    return 0;
  }
  int v = add_plot_series(dset, x, name, label != nullptr ? label : deflabel, display);
  g_free(x);
  g_free(deflabel);
  return v;
}

// The number after the first space of an action name ("r:xvar 3"), 0 for none.
int action_xvar(const char *name) {
  const char *sp = strchr(name, ' ');
  return sp != nullptr ? atoi(sp + 1) : 0;
}

bool is_time_series(const Dataset *dset) {
  return dset->structure == DS_TIME_SERIES || dset->structure == DS_SPECIAL_TIME_SERIES;
}

// A panel sample that spans more than one unit.
bool panel_of_units(const Dataset *dset) {
  return multi_unit_panel_sample(dset) != 0;
}

// Drops what a plot added to the data.
void drop_added(Dataset *dset, int nv) {
  if (dset->series_count > nv)
    dataset_drop_last_variables(dset, dset->series_count - nv);
}

// Whatever way a model plot ends, the series it added go again.
class AddedSeries {
public:
  explicit AddedSeries(Dataset *dset) : dset_(dset), nv_(dset->series_count) {}
  ~AddedSeries() { drop_added(dset_, nv_); }
  AddedSeries(const AddedSeries &) = delete;
  AddedSeries &operator=(const AddedSeries &) = delete;

private:
  Dataset *dset_;
  int nv_;
};

// Whatever way a plot over a narrowed sample ends, the sample is put back.
class SampleKeeper {
public:
  explicit SampleKeeper(Dataset *dset)
      : dset_(dset), t1_(dset->sample_first), t2_(dset->sample_last) {}
  ~SampleKeeper() {
    dset_->sample_first = t1_;
    dset_->sample_last = t2_;
  }
  SampleKeeper(const SampleKeeper &) = delete;
  SampleKeeper &operator=(const SampleKeeper &) = delete;

private:
  Dataset *dset_;
  int t1_, t2_;
};

using vemzo::ListPtr;

Model *window_model(gpointer data, ViewerWindow **pvwin) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  *pvwin = vwin;
  return vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
}

// Plots the parsed line by its command: gnuplot, scatters/tsplots, boxplot, qqplot.
int plot_parsed_command(const CommandRecord *cmd) {
  switch (cmd->ci) {
  case CMD_GNUPLOT:
    return gnuplot(cmd->list, nullptr, dataset, cmd->opt, "");
  case CMD_TSPLOTS:
  case CMD_SCATTERS:
    return multi_plots(cmd->list, dataset, cmd->opt, "");
  case CMD_BOXPLOT:
    return boxplots(cmd->list, nullptr, dataset, cmd->opt, "");
  case CMD_QQPLOT:
    return qq_plot(cmd->list, dataset, cmd->opt, "");
  default:
    vemzo_errmsg_set(_("This plot is not available from here"));
    return E_DATA;
  }
}

// Parses libline: the record, or NULL after the error was shown (a line too
// long to be written whole has been refused with its own box already).
CommandRecord *parsed_line(int *err) {
  if (lib_command_overflowed()) {
    *err = E_TOOLONG;
    return nullptr;
  }
  *err = parse_lib_command();
  if (*err) {
    gui_errmsg(*err);
    return nullptr;
  }
  return get_lib_cmd();
}

// The end of a plot made from a parsed line: the error shown, or the plot
// shown and the line recorded.
void finish_recorded_plot(int err) {
  if (err == 0)
    real_record_lib_command(0);
  gui_graph_handler(err);
}

// Plots the line in libline by its command: 0 when it was drawn or its error was shown
// (*plot_err gets that error), 1 when the line does not parse or was refused (shown).
int plot_parsed_line(int *plot_err) {
  int err = 0;
  CommandRecord *cmd = parsed_line(&err);
  if (cmd == nullptr) {
    *plot_err = err;
    return 1;
  }
  *plot_err = plot_parsed_command(cmd);
  finish_recorded_plot(*plot_err);
  return 0;
}

// The selector's list without its leading blanks, or NULL when it is empty.
const char *plot_list(Selector *sr) {
  const char *list = selector_list(sr);
  while (list != nullptr && *list == ' ') {
    list++;
  }
  return list != nullptr && *list != '\0' ? list : nullptr;
}

// Writes "WORD LIST" and then the option words, each appended whole (a line
// that cannot hold them is refused, never recorded without them), and plots it
// (see plot_parsed_line); 1 when the list is empty.
int plot_selection(Selector *sr, const char *word, const char *suffix, int *plot_err) {
  const char *list = plot_list(sr);
  if (list == nullptr) {
    return 1;
  }
  lib_command_sprintf("%s %s", word, list);
  lib_command_strcat(suffix);
  return plot_parsed_line(plot_err);
}

// Writes "WORD LIST SUFFIX" for the selector's list and parses it: the record,
// or NULL (*ret 1) for an empty list or a line that does not parse (shown).
CommandRecord *parse_selection(Selector *sr, const char *word, const char *suffix) {
  const char *list = plot_list(sr);
  if (list == nullptr)
    return nullptr;
  lib_command_sprintf("%s %s", word, list);
  lib_command_strcat(suffix);
  int err = 0;
  return parsed_line(&err);
}

// "WORD LIST SUFFIX" for the selector's list, parsed and checked to hold n
// series, the last of them discrete when asked: the record, or NULL when the
// list is empty, does not parse (shown) or fails the check (refusal shown).
CommandRecord *checked_selection(Selector *sr, const char *word, const char *suffix, int n,
                                 bool last_discrete, const char *refusal) {
  CommandRecord *cmd = parse_selection(sr, word, suffix);
  if (cmd == nullptr)
    return nullptr;
  const int *l = cmd->list;
  bool ok = l != nullptr && l[0] == n;
  if (ok && last_discrete)
    ok = l[n] > 0 && accept_as_discrete(dataset, l[n], 0) != 0;
  if (!ok) {
    errbox(_(refusal));
    return nullptr;
  }
  return cmd;
}

// The interactive window, or the plot as an image, after a 3-D plot.
void show_3d_plot(int err, int interactive) {
  if (!err && interactive)
    gnuplot_view_3d(vemzo_plotfile());
  else
    gui_graph_handler(err);
}

} // namespace

int do_graph_from_selector(Selector *sr) {
  const int ci = selector_code(sr);
  const char *flags = ci == CMD_TSPLOT        ? " --time-series --with-lines"
                      : ci == CMD_IMPULSEPLOT ? " --with-impulses"
                                              : "";
  int err = 0;
  return plot_selection(sr, "gnuplot", flags, &err);
}

int do_multi_plots(Selector *sr) {
  int opt = selector_get_opts(sr);
  int err = 0;
  int ret = 0;
  if (opt & vemzo_opt('T')) {
    ret = plot_selection(sr, "tsplots", "", &err);
  } else {
    ret = plot_selection(sr, "scatters", (opt & vemzo_opt('O')) ? " --with-lines" : "", &err);
  }
  return ret != 0 ? (err != 0 ? err : ret) : err;
}

int do_regular_boxplot(Selector *sr) {
  bool notches = (selector_get_opts(sr) & vemzo_opt('O')) != 0;
  int err = 0;
  return plot_selection(sr, "boxplot", notches ? " --notches" : "", &err);
}

int do_qq_from_selector(Selector *sr) {
  int err = 0;
  return plot_selection(sr, "qqplot", "", &err);
}

int do_factorized_command(Selector *sr) {
  const char *text = plot_list(sr);
  if (text == nullptr)
    return 1;
  const char *need = N_("You must supply two variables, the second of which is discrete");
  if (selector_code(sr) == CMD_FSUMMARY) {
    gchar **words = g_strsplit_set(text, " \t", -1);
    std::vector<std::string> w;
    for (int i = 0; words[i] != nullptr; i++)
      if (*words[i] != '\0')
        w.emplace_back(words[i]);
    g_strfreev(words);
    if (w.size() != 2)
      return 1;
    int byvar = current_series_index(dataset, w[1].c_str());
    if (byvar <= 0 || !accept_as_discrete(dataset, byvar, 0)) {
      errbox(_(need));
      return 1;
    }
    bool simple = (selector_get_opts(sr) & vemzo_opt('S')) != 0;
    lib_command_sprintf(simple ? "summary %s --simple --by=%s" : "summary %s --by=%s", w[0].c_str(),
                        w[1].c_str());
    int err = 0;
    CommandRecord *cmd = parsed_line(&err);
    if (cmd == nullptr)
      return 1;
    set_optval_string(CMD_SUMMARY, vemzo_opt('B'), w[1].c_str());
    PrintBuffer *prn = nullptr;
    if (bufopen(&prn) != 0)
      return 0;
    err = summary_statistics_by(cmd->list, byvar, dataset, cmd->opt | vemzo_opt('B'), prn);
    if (err) {
      vemzo_print_destroy(prn);
      gui_errmsg(err);
      return 0;
    }
    real_record_lib_command(0);
    char *title = g_strdup_printf(_("vemzo: %s"), _("summary statistics"));
    view_buffer(prn, 78, 380, title, ROLE_PRINT, nullptr);
    g_free(title);
    return 0;
  }
  CommandRecord *cmd = checked_selection(sr, "boxplot", " --factorized", 2, true, need);
  if (cmd == nullptr)
    return 1;
  finish_recorded_plot(boxplots(cmd->list, nullptr, dataset, vemzo_opt('Z'), ""));
  return 0;
}

int do_dummy_graph(Selector *sr) {
  CommandRecord *cmd =
      checked_selection(sr, "gnuplot", " --dummy", 3, true,
                        N_("You must supply three variables, the last of which is discrete"));
  if (cmd == nullptr)
    return 1;
  finish_recorded_plot(gnuplot(cmd->list, nullptr, dataset, vemzo_opt('Z'), ""));
  return 0;
}

int do_xyz_graph(Selector *sr) {
  CommandRecord *cmd = checked_selection(sr, "gnuplot", " --control", 3, false,
                                         N_("You must supply three variables"));
  if (cmd == nullptr)
    return 1;
  finish_recorded_plot(xy_plot_with_control(cmd->list, nullptr, dataset, 0, ""));
  return 0;
}

int do_splot_from_selector(Selector *sr) {
  const char *text = plot_list(sr);
  if (text == nullptr)
    return 1;
  int err = 0;
  ListPtr list(generate_list(text, dataset, &err));
  if (!list) {
    gui_errmsg(err != 0 ? err : E_DATA);
    return err != 0 ? err : 1;
  }
  int interactive = (selector_get_opts(sr) & vemzo_opt('I')) != 0;
  err = gnuplot_3d(list.get(), nullptr, dataset, 0, &interactive);
  show_3d_plot(err, interactive);
  return err;
}

void gui_graph_handler(int err) {
  if (err) {
    gui_errmsg(err);
    return;
  }
  const char *f = vemzo_plotfile();
  // the graph hook has usually shown it already
  if (*f != '\0' && vemzo_plot_went_to_window() && !plotfile_was_shown(f))
    register_graph();
}

OptionFlags resid_time_plot_options(const Dataset *dset) {
  OptionFlags opt = vemzo_opt('T');
  if (is_time_series(dset) || dset->structure == DS_STACKED_TIME_SERIES)
    opt |= vemzo_opt('O');
  return opt;
}

OptionFlags fitted_time_plot_options(const Dataset *dset) {
  // panels are not joined by lines here: the line would run from one unit into the next
  return is_time_series(dset) ? vemzo_opt('T') | vemzo_opt('O') : vemzo_opt('T');
}

void resid_plot(GtkAction *action, gpointer data) {
  ViewerWindow *vwin = nullptr;
  Model *pmod = window_model(data, &vwin);
  if (pmod == nullptr || dataset == nullptr)
    return;
  const bool garch = pmod->command == CMD_GARCH;
  const bool stdresid = garch && (pmod->options & vemzo_opt('Z')) != 0;
  if (garch && !stdresid) {
    // residuals within their conditional standard deviations
    gui_graph_handler(garch_resid_plot(pmod, dataset, ""));
    return;
  }
  const char *aname = gtk_action_get_name(action);
  // a GARCH model's standardized residuals are always drawn as a line
  bool box = !garch && strcmp(aname, "r:box") == 0;
  int xvar = box ? 0 : action_xvar(aname);
  int err = 0;
  Dataset *dset = maybe_get_model_data(pmod, 0, &err);
  if (dset == nullptr)
    return;
  AddedSeries added(dset);
  int dv = vemzo_model_get_depvar(pmod);
  char *label = nullptr;
  if (dv > 0 && dv < dset->series_count)
    label = g_strdup_printf(_("residual for %s"), dset->series_names[dv]);
  int u = add_model_series(pmod, dset, MQ_UHAT, _("residual"), label,
                           stdresid ? _("standardized residual") : nullptr);
  g_free(label);
  if (u == 0)
    return;
  int dummy = vwin->active_var;
  OptionFlags opt = dummy > 0 ? vemzo_opt('Z') : 0;
  if (box) {
    if (dummy > 0) {
      // a box for each value of the separating dummy
      int list[] = {2, u, dummy};
      err = boxplots(list, nullptr, dset, vemzo_opt('Z'), "");
    } else {
      int list[] = {1, u};
      err = boxplots(list, nullptr, dset, panel_of_units(dset) ? vemzo_opt('P') : 0, "");
    }
  } else {
    int list[4];
    int n = 0;
    list[++n] = u;
    if (dummy > 0) {
      // the core separates y against an x by a dummy: observations (or their
      // dates) stand in for x when the plot is against time
      int x = xvar;
      if (x <= 0) {
        std::vector<double> tx(dset->obs_count);
        for (int t = 0; t < dset->obs_count; t++)
          tx[t] = plot_time_x(dset, t);
        x = add_plot_series(dset, tx.data(), "index", nullptr,
                            is_time_series(dset) ? _("time") : _("observation"));
        if (x == 0)
          return;
      }
      list[++n] = x;
      list[++n] = dummy;
    } else if (xvar > 0) {
      list[++n] = xvar;
    } else {
      opt |= resid_time_plot_options(dset);
    }
    list[0] = n;
    err = gnuplot(list, nullptr, dset, opt, "");
  }
  gui_graph_handler(err);
}

void fit_actual_plot(GtkAction *action, gpointer data) {
  ViewerWindow *vwin = nullptr;
  Model *pmod = window_model(data, &vwin);
  if (pmod == nullptr)
    return;
  const char *aname = gtk_action_get_name(action);
  bool theil = strcmp(aname, "f:theil") == 0;
  int xvar = theil ? -1 : action_xvar(aname);
  int err = 0;
  Dataset *dset = maybe_get_model_data(pmod, 0, &err);
  if (dset == nullptr)
    return;
  int dv = vemzo_model_get_depvar(pmod);
  if (dv <= 0 || dv >= dset->series_count) {
    vemzo_errmsg_set(_("The model has no dependent variable in the data"));
    gui_errmsg(E_DATA);
    return;
  }
  if (xvar > 0) {
    // a line the model's coefficients describe is drawn as a formula: no series needed
    char *formula = vemzo_model_get_fitted_formula(pmod, xvar, dset);
    if (formula != nullptr) {
      int list[] = {3, 0, dv, xvar};
      err = gnuplot(list, formula, dset, vemzo_opt('Y'), "");
      g_free(formula);
      gui_graph_handler(err);
      return;
    }
  }
  AddedSeries added(dset);
  char *display = g_strdup_printf(_("predicted %s"), dset->series_names[dv]);
  int f = add_model_series(pmod, dset, MQ_YHAT, _("fitted"), nullptr, display);
  g_free(display);
  if (f == 0)
    return;
  if (xvar < 0) {
    int list[] = {2, dv, f};
    err = theil_forecast_plot(list, dset, "");
  } else if (xvar > 0) {
    int list[] = {3, f, dv, xvar};
    err = gnuplot(list, nullptr, dset, vemzo_opt('Y'), "");
  } else {
    int list[] = {2, f, dv};
    err = gnuplot(list, nullptr, dset, fitted_time_plot_options(dset) | vemzo_opt('Y'), "");
  }
  gui_graph_handler(err);
}

void fit_actual_splot(GtkAction *, gpointer data) {
  ViewerWindow *vwin = nullptr;
  Model *pmod = window_model(data, &vwin);
  if (pmod == nullptr)
    return;
  int *xlist = vemzo_model_get_x_list(pmod);
  if (xlist == nullptr)
    return;
  int xs[2], k = 0;
  for (int i = 1; i <= xlist[0] && k < 2; i++)
    if (xlist[i] != 0)
      xs[k++] = xlist[i];
  g_free(xlist);
  int dv = vemzo_model_get_depvar(pmod);
  if (k < 2 || dv <= 0) {
    vemzo_errmsg_set(_("A 3-D plot needs two regressors besides the constant"));
    gui_errmsg(E_DATA);
    return;
  }
  int err = 0;
  Dataset *dset = maybe_get_model_data(pmod, 0, &err);
  if (dset == nullptr)
    return;
  int list[] = {3, xs[1], xs[0], dv};
  // gnuplot's own window lets the user turn the plot; a gnuplot without one
  // draws it into a plot window
  int interactive = 1;
  err = gnuplot_3d(list, nullptr, dset, 0, &interactive);
  show_3d_plot(err, interactive);
}

FitResid *get_fit_resid(const Model *pmod, const Dataset *dset, int *err) {
  *err = 0;
  int dv = vemzo_model_get_depvar(pmod);
  if (pmod->yhat == nullptr || pmod->full_obs != dset->obs_count || dv <= 0 ||
      dv >= dset->series_count) {
    vemzo_errmsg_set(_("The model's fitted values are not available"));
    *err = E_DATA;
    return nullptr;
  }
  auto *fr = new FitResid;
  int n = dset->obs_count;
  fr->actual.assign(n, NAN);
  fr->fitted.assign(n, NAN);
  fr->t1 = pmod->sample_first;
  fr->t2 = pmod->sample_last;
  fr->sigma = pmod->sigma;
  for (int t = fr->t1; t <= fr->t2 && t < n; t++) {
    fr->actual[t] = dset->values[dv][t];
    fr->fitted[t] = pmod->yhat[t];
  }
  g_strlcpy(fr->depvar, dset->series_names[dv], sizeof fr->depvar);
  return fr;
}

int text_print_fit_resid(const FitResid *fr, const Dataset *dset, PrintBuffer *prn) {
  char obs1[OBSLEN], obs2[OBSLEN];
  get_obs_string(obs1, fr->t1, dset);
  get_obs_string(obs2, fr->t2, dset);
  pprintf(prn, _("Model estimation range: %s - %s"), obs1, obs2);
  pputc(prn, '\n');
  if (std::isfinite(fr->sigma) && fr->sigma > 0)
    pprintf(prn, _("Standard error of the regression = %g\n"), fr->sigma);
  int w = std::max(8, max_obs_marker_length(dset) + 1);
  pprintf(prn, "\n%*s %13s %13s %13s\n\n", w, "", fr->depvar, _("fitted"), _("residual"));
  bool starred = false;
  for (int t = fr->t1; t <= fr->t2; t++) {
    char obs[OBSLEN];
    get_obs_string(obs, t, dset);
    double y = fr->actual[t], f = fr->fitted[t];
    pprintf(prn, "%*s", w, obs);
    if (std::isfinite(y))
      pprintf(prn, " %13.6g", y);
    else
      pprintf(prn, " %13s", "");
    if (std::isfinite(f))
      pprintf(prn, " %13.6g", f);
    else
      pprintf(prn, " %13s", "");
    if (std::isfinite(y) && std::isfinite(f)) {
      double u = y - f;
      bool star = fr->sigma > 0 && std::fabs(u) > 2.5 * fr->sigma;
      pprintf(prn, " %13.6g%s", u, star ? " *" : "");
      starred = starred || star;
    }
    pputc(prn, '\n');
  }
  if (starred)
    pprintf(prn, "\n%s\n", _("Note: * denotes a residual in excess of 2.5 standard errors"));
  return 0;
}

void display_fit_resid(GtkAction *, gpointer data) {
  ViewerWindow *vwin = nullptr;
  Model *pmod = window_model(data, &vwin);
  if (pmod == nullptr)
    return;
  int err = 0;
  Dataset *dset = maybe_get_model_data(pmod, 0, &err);
  if (dset == nullptr)
    return;
  FitResid *fr = get_fit_resid(pmod, dset, &err);
  if (fr == nullptr) {
    gui_errmsg(err);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0) {
    delete fr;
    return;
  }
  text_print_fit_resid(fr, dset, prn);
  if (dset != dataset) {
    // the model's own data: the record would name observations of another dataset
    delete fr;
    view_buffer_with_parent(vwin, prn, 78, 350, _("vemzo: display data"), ROLE_PRINT, nullptr);
  } else {
    view_buffer_with_parent(vwin, prn, 78, 350, _("vemzo: display data"), ROLE_FIT_RESID, fr);
  }
}

// ---- One series ------------------------------------------------------------

bool boxplot_panel_rule(const Dataset *dset, int v) {
  if (dset == nullptr || dset->structure != DS_STACKED_TIME_SERIES || dset->frequency <= 1 ||
      v <= 0 || v >= dset->series_count)
    return false;
  const int T = dset->frequency;
  const int n = dset->sample_last - dset->sample_first + 1;
  const int units = n / T;
  if (units <= 1)
    return false;
  const double *x = dset->values[v];
  for (int u = 0; u < units; u++) {
    const int t0 = dset->sample_first + u * T;
    bool varies = false;
    for (int t = t0 + 1; t < t0 + T && !varies; t++)
      varies = std::isnan(x[t]) || x[t] != x[t0];
    if (!varies)
      return false;
  }
  return true;
}

void do_boxplot_var(int v, OptionFlags flags) {
  if (v < 0 || dataset == nullptr || v >= dataset->series_count)
    return;
  const OptionFlags P = vemzo_opt('P');
  OptionFlags opt = 0;
  if (flags & P)
    opt = P;
  else if (!(flags & vemzo_opt('S')) && boxplot_panel_rule(dataset, v))
    opt = P;
  if (flags & vemzo_opt('O'))
    opt |= vemzo_opt('O');
  lib_command_sprintf("boxplot %s%s", dataset->series_names[v], print_flags(opt, CMD_BOXPLOT));
  int err = 0;
  CommandRecord *cmd = parsed_line(&err);
  if (cmd == nullptr)
    return;
  finish_recorded_plot(boxplots(cmd->list, nullptr, dataset, opt, ""));
}

namespace {

// A plot of a panel series over the units the user chose; the sample is
// narrowed to them while it is drawn.
void panel_series_plot(int v) {
  const int T = dataset->frequency;
  int u1 = dataset->sample_first / T, u2 = dataset->sample_last / T;
  int choice = panel_graph_dialog(&u1, &u2, dataset);
  if (choice < 0)
    return;
  SampleKeeper keep(dataset);
  dataset->sample_first = u1 * T;
  dataset->sample_last = std::min(u2 * T + T - 1, dataset->obs_count - 1);
  OptionFlags plot_opt = 0, logged = 0;
  switch (choice) {
  case PANEL_GRAPH_MEANS:
    plot_opt = logged = vemzo_opt('M');
    break;
  case PANEL_GRAPH_OVERLAY:
    logged = vemzo_opt('V');
    break;
  case PANEL_GRAPH_SEQUENCE:
    gui_graph_handler(regular_ts_plot(v));
    return;
  case PANEL_GRAPH_GRID:
    plot_opt = vemzo_opt('D');
    logged = vemzo_opt('G');
    break;
  case PANEL_GRAPH_STACK:
    plot_opt = logged = vemzo_opt('A');
    break;
  case PANEL_GRAPH_BOXPLOTS:
    do_boxplot_var(v, vemzo_opt('P'));
    return;
  default:
    do_boxplot_var(v, vemzo_opt('S'));
    return;
  }
  int err = vemzo_panel_ts_plot(v, dataset, plot_opt, "");
  if (err == 0) {
    std::string line =
        std::string("panplot ") + dataset->series_names[v] + print_flags(logged, CMD_PANPLOT);
    add_command_to_stack(line.c_str(), 0);
  }
  gui_graph_handler(err);
}

} // namespace

void do_graph_var(int v) {
  if (v < 1 || dataset == nullptr || v >= dataset->series_count)
    return;
  if (dataset->structure == DS_CROSS_SECTION) {
    do_freq_dist(v);
  } else if (!panel_of_units(dataset)) {
    gui_graph_handler(regular_ts_plot(v));
  } else {
    panel_series_plot(v);
  }
}

void ts_plot_callback(GtkAction *, gpointer) {
  do_graph_var(mdata_active_var());
}

// ---- The main window's selection ------------------------------------------------

namespace {

// The scatter of the selection: the x variable is asked (with the panel's
// choice of all data or group means, or for two series whether to leave out
// the fitted line). *means is set for a plot of group means; F in *opt for no
// fitted line. false when cancelled or refused (shown).
bool choose_scatter_x(std::string *names, int nsel, bool *means, OptionFlags *opt) {
  int ret = 0;
  if (panel_of_units(dataset)) {
    static const char *strs[] = {N_("Plot all data"), N_("Plot group means")};
    static const OptionFlags vals[] = {0, vemzo_opt('M')};
    OptionFlags chosen = 0;
    DialogOptions dopts{2, 0, &chosen, vals, strs};
    ret = maybe_reorder_list(names, &dopts);
    *means = (chosen & vemzo_opt('M')) != 0;
  } else if (nsel == 2) {
    static const char *strs[] = {N_("suppress fitted line")};
    static const OptionFlags vals[] = {vemzo_opt('F')};
    DialogOptions dopts{1, 2, opt, vals, strs};
    ret = maybe_reorder_list(names, &dopts);
  } else {
    ret = maybe_reorder_list(names, nullptr);
  }
  if (ret > 1)
    gui_errmsg(ret);
  return ret == 0;
}

} // namespace

void plot_from_selection(int code) {
  if (dataset == nullptr)
    return;
  ListPtr list(main_window_selection_as_list());
  if (!list)
    return;
  int err = 0;
  char *s = vemzo_list_to_string(list.get(), dataset, &err);
  std::string names = s != nullptr ? s : "";
  g_free(s);
  if (err || names.empty())
    return;
  OptionFlags opt = 0;
  bool means = false;
  if (code == CMD_SCATTERPLOT) {
    if (!choose_scatter_x(&names, list.get()[0], &means, &opt))
      return;
    lib_command_sprintf("gnuplot%s%s", names.c_str(), "");
    if (opt & vemzo_opt('F'))
      lib_command_strcat(" --fit=none");
  } else if (code == CMD_TSPLOT) {
    int separate = 0;
    if (mdata_selection_count() > 1) {
      const char *strs[] = {N_("on a single graph"), N_("in separate small graphs")};
      separate =
          radio_dialog(_("vemzo: define graph"), _("Plot the series"), strs, 2, 0, 0, nullptr);
      if (separate < 0)
        return;
    }
    if (separate) {
      // small plots against time: the line says so, so that it replays as drawn
      lib_command_sprintf("scatters %s --with-lines --time-series", names.c_str() + 1);
      opt = vemzo_opt('T') | vemzo_opt('O');
    } else {
      lib_command_sprintf("gnuplot%s%s", names.c_str(), " --time-series --with-lines");
      opt = vemzo_opt('T') | vemzo_opt('O');
    }
  } else {
    lib_command_sprintf("gnuplot%s%s", names.c_str(), "");
  }
  CommandRecord *cmd = parsed_line(&err);
  if (cmd == nullptr)
    return;
  if (means) {
    // a plot of the group means replays no command: nothing is recorded
    gui_graph_handler(panel_means_XY_scatter(cmd->list, nullptr, dataset, ""));
    return;
  }
  if (opt & vemzo_opt('F'))
    set_optval_string(CMD_GNUPLOT, vemzo_opt('F'), "none");
  if (cmd->ci == CMD_SCATTERS)
    err = multi_plots(cmd->list, dataset, opt, "");
  else
    err = gnuplot(cmd->list, nullptr, dataset, opt, "");
  finish_recorded_plot(err);
}

// ---- Value displays ------------------------------------------------------------------

namespace {

// Most values a display shows; more would take minutes to lay out.
constexpr long MAX_DISPLAY_VALUES = 1000000;

long sample_length(const Dataset *dset) {
  return static_cast<long>(dset->sample_last) - dset->sample_first + 1;
}

// Refuses a display of n values with the warning; true when it may go ahead.
bool display_size_ok(long n) {
  std::string msg = display_size_refusal(n);
  if (msg.empty())
    return true;
  warnbox(msg.c_str());
  return false;
}

} // namespace

std::string display_size_refusal(long nvalues) {
  if (nvalues <= MAX_DISPLAY_VALUES)
    return "";
  char *msg = g_strdup_printf(
      _("Too many data values (%ld) for display.\nYou might try limiting the sample range."),
      nvalues);
  std::string out = msg;
  g_free(msg);
  return out;
}

void display_var(void) {
  int v = mdata_active_var();
  if (dataset == nullptr || v < 1 || v >= dataset->series_count)
    return;
  bool in_sample = false, outside = false;
  for (int t = 0; t < dataset->obs_count; t++) {
    if (std::isfinite(dataset->values[v][t])) {
      (t >= dataset->sample_first && t <= dataset->sample_last ? in_sample : outside) = true;
    }
  }
  const char *name = dataset->series_names[v];
  if (!in_sample) {
    warnbox_printf(outside ? _("%s: no valid values in current sample") : _("%s: no valid values"),
                   name);
    return;
  }
  if (!display_size_ok(sample_length(dataset)))
    return;
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0)
    return;
  int list[] = {1, v};
  int err = printdata(list, nullptr, dataset, vemzo_opt('O'), prn);
  if (err) {
    vemzo_print_destroy(prn);
    gui_errmsg(err);
    return;
  }
  char *title = g_strdup_printf("vemzo: %s", name);
  ViewerWindow *vwin = view_buffer(prn, 36, 400, title, ROLE_SERIES_VIEW, nullptr);
  g_free(title);
  if (vwin != nullptr)
    series_view_connect(vwin, v);
}

void display_selected(GtkAction *, gpointer) {
  if (dataset == nullptr)
    return;
  ListPtr list(main_window_selection_as_list());
  if (!list || list.get()[0] < 1)
    return;
  const int n = list.get()[0];
  if (!display_size_ok(sample_length(dataset) * n))
    return;
  if (n == 1) {
    display_var();
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn) != 0)
    return;
  int err = printdata(list.get(), nullptr, dataset, vemzo_opt('O'), prn);
  if (err) {
    vemzo_print_destroy(prn);
    gui_errmsg(err);
    return;
  }
  SeriesView *sview = multi_series_view_new(list.get());
  preset_viewer_flag(VWIN_FLAG_SERIES_VIEW);
  if (view_buffer(prn, 78, 400, _("vemzo: display data"), ROLE_PRINT, sview) == nullptr)
    free_series_view(sview);
}

void midas_list_callback(const int *list, const char *name, char action) {
  if (list == nullptr)
    list = name != nullptr ? get_list_by_name(name) : nullptr;
  if (list == nullptr) {
    errbox(_("Couldn't find the specified MIDAS list"));
    return;
  }
  if (dataset == nullptr || list[0] < 1 || list[1] <= 0 || list[1] >= dataset->series_count)
    return;
  if (action == 'i') {
    PrintBuffer *prn = nullptr;
    if (bufopen(&prn) != 0)
      return;
    int err = printdata(list, nullptr, dataset, vemzo_opt('M'), prn);
    if (err) {
      vemzo_print_destroy(prn);
      gui_errmsg(err);
      return;
    }
    std::string title;
    if (name != nullptr && *name != '\0') {
      title = name;
    } else {
      // the members are named for the list: x_m3, x_m2, ... stand for x
      title = dataset->series_names[list[1]];
      size_t us = title.rfind('_');
      if (us != std::string::npos && us > 0)
        title.resize(us);
    }
    view_buffer(prn, 36, 400, ("vemzo: " + title).c_str(), ROLE_PRINT, nullptr);
  } else if (action == 'g') {
    gui_graph_handler(hf_plot(list, nullptr, dataset, vemzo_opt('O'), ""));
  } else {
    dummy_call();
  }
}

int max_untouchable_series_ID(void) {
  return std::max(
      {0, highest_numbered_var_in_use(), highest_numbered_var_in_saved_object(dataset)});
}
