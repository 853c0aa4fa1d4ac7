// The model window's plots (residuals, fitted against actual, the 3-D view)
// and its table of actual and fitted values, drawn by the core's plotting
// routines from series added for the plot and dropped again afterwards.
#include "commands/gui_plots.h"

#include "commands/library.h"
#include "commands/model_cmds.h"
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
#include "vemzo/model.h"
#include "vemzo/modeltests.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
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
bool multi_unit_panel_sample(const Dataset *dset) {
  if (dset->structure != DS_STACKED_TIME_SERIES || dset->frequency <= 0)
    return false;
  int n = dset->sample_last - dset->sample_first + 1;
  return n / dset->frequency > 1;
}

// Drops what a plot added to the data.
void drop_added(Dataset *dset, int nv) {
  if (dset->series_count > nv)
    dataset_drop_last_variables(dset, dset->series_count - nv);
}

Model *window_model(gpointer data, ViewerWindow **pvwin) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  *pvwin = vwin;
  return vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
}

// Plots the list of the line in libline by its command: 0 when it was drawn or its error was
// shown (*plot_err gets that error), 1 when the line does not parse (shown).
int plot_parsed_line(int *plot_err) {
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return 1;
  }
  CommandRecord *cmd = get_lib_cmd();
  switch (cmd->ci) {
  case CMD_GNUPLOT:
    err = gnuplot(cmd->list, nullptr, dataset, cmd->opt, "");
    break;
  case CMD_TSPLOTS:
  case CMD_SCATTERS:
    err = multi_plots(cmd->list, dataset, cmd->opt, "");
    break;
  case CMD_BOXPLOT:
    err = boxplots(cmd->list, nullptr, dataset, cmd->opt, "");
    break;
  case CMD_QQPLOT:
    err = qq_plot(cmd->list, dataset, cmd->opt, "");
    break;
  default:
    err = E_DATA;
    break;
  }
  *plot_err = err;
  if (err == 0) {
    real_record_lib_command(0);
  }
  gui_graph_handler(err);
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

// Writes "WORD LIST SUFFIX" for the selector's list and plots it (see plot_parsed_line);
// 1 when the list is empty.
int plot_selection(Selector *sr, const char *word, const char *suffix, int *plot_err) {
  const char *list = plot_list(sr);
  if (list == nullptr) {
    return 1;
  }
  lib_command_sprintf("%s %s%s", word, list, suffix);
  return plot_parsed_line(plot_err);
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
  return ret != 0 ? ret : err;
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

void resid_plot(GtkAction *action, gpointer data) {
  ViewerWindow *vwin = nullptr;
  Model *pmod = window_model(data, &vwin);
  if (pmod == nullptr)
    return;
  if (pmod->command == CMD_GARCH) {
    not_available_yet(_("The residual plot of a GARCH model"));
    return;
  }
  const char *aname = gtk_action_get_name(action);
  bool box = strcmp(aname, "r:box") == 0;
  int xvar = box ? 0 : action_xvar(aname);
  int err = 0;
  Dataset *dset = maybe_get_model_data(pmod, 0, &err);
  if (dset == nullptr)
    return;
  int nv = dset->series_count;
  int dv = vemzo_model_get_depvar(pmod);
  char *label = nullptr;
  if (dv > 0 && dv < dset->series_count)
    label = g_strdup_printf(_("residual for %s"), dset->series_names[dv]);
  int u = add_model_series(pmod, dset, MQ_UHAT, _("residual"), label, nullptr);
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
      err = boxplots(list, nullptr, dset, multi_unit_panel_sample(dset) ? vemzo_opt('P') : 0, "");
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
        if (x == 0) {
          drop_added(dset, nv);
          return;
        }
      }
      list[++n] = x;
      list[++n] = dummy;
    } else if (xvar > 0) {
      list[++n] = xvar;
    } else {
      opt |= vemzo_opt('T');
      if (is_time_series(dset) || dset->structure == DS_STACKED_TIME_SERIES)
        opt |= vemzo_opt('O');
    }
    list[0] = n;
    err = gnuplot(list, nullptr, dset, opt, "");
  }
  gui_graph_handler(err);
  drop_added(dset, nv);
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
  int nv = dset->series_count;
  char *display = g_strdup_printf(_("predicted %s"), dset->series_names[dv]);
  int f = add_model_series(pmod, dset, MQ_YHAT, _("fitted"), nullptr, display);
  g_free(display);
  if (f == 0)
    return;
  if (xvar < 0) {
    // actual against fitted: the least-squares line through the points is
    // the line of perfect prediction for a model with a constant
    int list[] = {2, dv, f};
    err = gnuplot(list, nullptr, dset, 0, "");
  } else if (xvar > 0) {
    int list[] = {3, f, dv, xvar};
    err = gnuplot(list, nullptr, dset, vemzo_opt('Y'), "");
  } else {
    int list[] = {2, f, dv};
    OptionFlags opt = vemzo_opt('T') | vemzo_opt('Y');
    if (is_time_series(dset))
      opt |= vemzo_opt('O');
    err = gnuplot(list, nullptr, dset, opt, "");
  }
  gui_graph_handler(err);
  drop_added(dset, nv);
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
  if (!err && interactive)
    gnuplot_view_3d(vemzo_plotfile());
  else
    gui_graph_handler(err);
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
