// Forecasts and the bootstrap of a coefficient, run from a model window's Analysis menu.
#include "commands/forecasts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "dialogs/rangedlg.h"
#include "dialogs/testdlg.h"
#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/model.h"
#include "vemzo/modeltests.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// Each option letter is one bit of the mask, and this value comes back whenever the forecast
// dialog is dismissed without a forecast.
constexpr OptionFlags FCAST_GOPT_DEFAULT = 0x8080; // H and P

// Shared by every model window: the forecast dialog edits it in place, so the plot choices made
// for one forecast are the starting point of the next.
OptionFlags fcast_gopt = FCAST_GOPT_DEFAULT;
int original_n = 0;

// Bit 0 stands for 'A', so 'H' gives 1 << 7 = 0x80 and 'P' gives 1 << 15 = 0x8000. The letter must
// be an upper-case one.
OptionFlags bit(char c) {
  return OptionFlags(1) << (c - 'A');
}

bool time_series(const Dataset *dset) {
  return dset->structure == DS_TIME_SERIES || dset->structure == DS_SPECIAL_TIME_SERIES;
}

// The model's sample problem as a forecast sees it: observations appended since the model was
// estimated (for an out-of-sample forecast) leave the model's own sample as it was.
bool forecast_sample_problem(const Model *pmod, const Dataset *dset) {
  // Appending counts only while neither the model nor the dataset is subsampled. A model with
  // full_obs 100 in a dataset grown to 112 observations passes; in every other case
  // model_sample_problem decides.
  const bool appended = pmod->sample_mask == nullptr && dset->subsample_mask == nullptr &&
                        pmod->full_obs > 0 && pmod->full_obs < dset->obs_count;
  return !appended && model_sample_problem(pmod, dset);
}

void show_sample_problem(void) {
  vemzo_errmsg_set(_("The model's sample differs from the current one: restore the sample the "
                     "model was estimated on"));
  gui_errmsg(E_DATA);
}

// One finite value between t1 and t2 is enough. With an empty vector the loop condition fails at
// once, so nothing is indexed and the answer is false.
bool has_std_errors(const FitResid *fr) {
  for (int t = fr->t1; t <= fr->t2 && !fr->std_errors.empty(); t++) {
    if (std::isfinite(fr->std_errors[t])) {
      return true;
    }
  }
  return false;
}

// The critical value for a two-sided interval: with alpha 0.05 each tail holds 0.025, which gives
// about 1.96 from the normal distribution. Student's t needs positive degrees of freedom, so the
// normal is used when there are none.
double fcast_critval(const FitResid *fr) {
  return fr->asymptotic != 0 || fr->df <= 0 ? normal_critval(fr->alpha / 2)
                                            : student_critval(fr->df, fr->alpha / 2);
}

// The forecast over time: actual values, forecasts (and, with H, the fitted values of the
// pre-forecast range) and the interval drawn as the options ask: F a shaded area, L low and
// high lines, neither the interval's ends marked at each observation.
int plot_fcast_errs(const FitResid *fr, const Dataset *dset, OptionFlags gopt) {
  PlotFigure fig;
  fig.type = PLOT_FORECAST;
  PlotPanel p;
  if (time_series(dset) && dset->frequency > 0) {
    fig.pd = dset->frequency;
  } else {
    p.xlabel = "observation";
  }
  const double c = fcast_critval(fr);
  std::vector<double> y, f, lo, hi;
  bool have_se = false;
  // The arrays of fr are indexed by dataset observation, not from the start of the forecast, so t1
  // - pre_n must not fall below zero.
  for (int t = fr->t1 - fr->pre_n; t <= fr->t2; t++) {
    p.x.push_back(plot_time_x(dset, t));
    y.push_back(fr->actual[t]);
    const bool pre = t < fr->t1;
    f.push_back(pre && !(gopt & bit('H')) ? NAN : fr->fitted[t]);
    // A NAN here carries through the arithmetic into both lo and hi, so the interval starts at t1
    // and has gaps where no standard error exists. have_se stays false if that holds throughout,
    // and the interval is then left out.
    const double se = pre || fr->std_errors.empty() ? NAN : fr->std_errors[t];
    have_se = have_se || std::isfinite(se);
    lo.push_back(fr->fitted[t] - c * se);
    hi.push_back(fr->fitted[t] + c * se);
  }
  p.curves.push_back({fr->depvar, y});
  p.curves.push_back({_("forecast"), f});
  if (have_se) {
    char title[64];
    snprintf(title, sizeof title, _("%g percent interval"), 100 * (1 - fr->alpha));
    if (gopt & bit('F')) {
      p.bands.push_back({title, lo, hi});
    } else if (gopt & bit('L')) {
      p.curves.push_back({title, lo, "lines", 3});
      p.curves.push_back({"", hi, "lines", 3});
    } else {
      p.curves.push_back({title, lo, "points pt 2", 3});
      p.curves.push_back({"", hi, "points pt 2", 3});
    }
  }
  fig.panels.push_back(std::move(p));
  return plot_figure_write(fig, "");
}

// A regression on one regressor and a constant over cross-section data: the forecasts and
// their interval against the regressor.
int plot_simple_fcast_bands(const Model *pmod, const FitResid *fr, const Dataset *dset,
                            OptionFlags gopt) {
  // The element at index 0 holds the last position to look at, and the search starts at 2, past
  // the dependent variable. The constant is series 0, so the test for a positive number skips it:
  // the list 3, 4, 0, 2 gives xv = 2.
  int xv = -1;
  for (int i = 2; i <= pmod->var_list[0]; i++) {
    if (pmod->var_list[i] > 0) {
      xv = pmod->var_list[i];
    }
  }
  // Without a regressor there is nothing to plot against, which counts as success rather than an
  // error.
  if (xv < 0) {
    return 0;
  }
  std::vector<int> obs;
  for (int t = fr->t1; t <= fr->t2; t++) {
    if (std::isfinite(dset->values[xv][t]) && std::isfinite(fr->fitted[t])) {
      obs.push_back(t);
    }
  }
  // Observations are put in order of the regressor because the forecast line and the interval join
  // successive points; in dataset order they would run back and forth across the plot.
  std::sort(obs.begin(), obs.end(),
            [dset, xv](int a, int b) { return dset->values[xv][a] < dset->values[xv][b]; });
  PlotFigure fig;
  fig.type = PLOT_FORECAST;
  PlotPanel p;
  p.xlabel = dset->series_names[xv];
  const double c = fcast_critval(fr);
  std::vector<double> y, f, lo, hi;
  for (int t : obs) {
    p.x.push_back(dset->values[xv][t]);
    y.push_back(fr->actual[t]);
    f.push_back(fr->fitted[t]);
    const double se = fr->std_errors.empty() ? NAN : fr->std_errors[t];
    lo.push_back(fr->fitted[t] - c * se);
    hi.push_back(fr->fitted[t] + c * se);
  }
  char title[64];
  snprintf(title, sizeof title, _("%g percent interval"), 100 * (1 - fr->alpha));
  p.curves.push_back({fr->depvar, y, "points"});
  p.curves.push_back({_("forecast"), f, "lines"});
  if (gopt & bit('F')) {
    p.bands.push_back({title, lo, hi});
  } else {
    p.curves.push_back({title, lo, "lines", 3});
    p.curves.push_back({"", hi, "lines", 3});
  }
  fig.panels.push_back(std::move(p));
  return plot_figure_write(fig, "");
}

// Sets *pmod to null when there is no window or the window has no data, so callers test *pmod
// before using either.
ViewerWindow *model_window(gpointer data, Model **pmod) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  *pmod = vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
  return vwin;
}

// Options of the forecast dialog the core cannot honour yet are refused by name.
bool unsupported_fcast_option(OptionFlags opt) {
  if (opt & bit('I')) {
    vemzo_errmsg_set(_("Forecasting the level of a differenced dependent variable is not "
                       "available yet"));
    return true;
  }
  if (opt & bit('M')) {
    vemzo_errmsg_set(_("A forecast interval for mean Y is not available yet"));
    return true;
  }
  return false;
}

} // namespace

OptionFlags forecast_plot_options(void) {
  return fcast_gopt;
}

void set_original_n(int n) {
  original_n = n;
}

int get_original_n(void) {
  return original_n;
}

// When n observations are added, *t2 moves with the end of the data: 99 becomes 111 for n = 12. An
// answer of zero also returns 0 but leaves *t2 alone, so the caller must compare *t2 with the
// model's sample to tell the two apart.
int out_of_sample_info(int add_ok, int *t2) {
  if (!add_ok) {
    infobox(_("There are no observations available for forecasting\n"
              "out of sample.  If you wish, you can add observations\n"
              "(Data menu, Add observations), or you can shorten the sample\n"
              "range over which the model is estimated (Sample menu)."));
    return 0;
  }
  const int n = add_obs_dialog(_("There are no observations available for forecasting\n"
                                 "out of sample.  You can add some observations now\n"
                                 "if you wish."),
                               0, nullptr, nullptr);
  if (n < 0) {
    return 1;
  }
  if (n == 0) {
    return 0;
  }
  // Read before the call below, which changes obs_count.
  const int old_n = dataset->obs_count;
  const int err = dataset_add_observations(dataset, n, vemzo_opt('A'));
  if (err) {
    gui_errmsg(err);
    return err;
  }
  set_original_n(old_n);
  // Logged only once the observations have really been added, so a failed attempt leaves no
  // command behind.
  lib_command_sprintf("dataset addobs %d", n);
  record_command_verbatim();
  mark_dataset_as_modified();
  drop_obs_state(TRUE);
  *t2 += n;
  return 0;
}

void gui_do_forecast(GtkAction *, gpointer data) {
  Model *pmod = nullptr;
  ViewerWindow *vwin = model_window(data, &pmod);
  if (pmod == nullptr || dataset == nullptr) {
    return;
  }
  const bool ts = time_series(dataset);
  int t2 = dataset->obs_count - 1;
  int premax = t2, pre_n = 0, t1 = 0, t1min = 0, k = 1;
  double conf = 0.95;

  if (forecast_sample_problem(pmod, dataset)) {
    show_sample_problem();
    return;
  }
  int dt2max = 0, st2max = 0;
  const int flags = forecast_options_for_model(pmod, dataset, &dt2max, &st2max);
  t2 = (flags & (FC_AUTO_OK | FC_DYNAMIC_OK)) ? dt2max : st2max;

  // Sets up a forecast that starts just after the model's sample. It works on the handler's
  // variables by reference, and when observations have just been added it reads the enlarged
  // obs_count.
  auto after_sample = [&]() {
    t1 = pmod->sample_last + 1;
    if (ts) {
      // About half the sample is shown before the forecast, up to 100 observations: a sample_last
      // of 79 gives 39, 201 gives 100, and anything larger stays at 100.
      pre_n = pmod->sample_last > 201 ? 100 : pmod->sample_last / 2;
      // For GARCH the earliest start offered is the first observation after the sample; other
      // models may also be forecast from observation 0.
      t1min = pmod->command == CMD_GARCH ? pmod->sample_last + 1 : 0;
      premax = dataset->obs_count - 1;
    } else {
      pre_n = 0;
      t1min = 0;
      premax = 0;
    }
  };

  if (pmod->sample_last < t2) {
    after_sample();
  } else if (ts) {
    if (flags & FC_ADDOBS_OK) {
      if (out_of_sample_info(1, &t2) != 0) {
        return;
      }
    } else {
      out_of_sample_info(0, &t2);
    }
    // True only if observations were added above. Otherwise the dialog is offered a range within
    // the existing data, starting at 0.
    if (t2 > pmod->sample_last) {
      after_sample();
    } else {
      t1 = 0;
      pre_n = 0;
      premax = 0;
    }
  }

  // The dialog writes the chosen range, plot options and confidence level back through these
  // pointers. Where FC_INTEGRATE_OK is set it gets no pointer for k, which then stays 1.
  const int kind =
      forecast_dialog(t1min, t2, &t1, 0, t2, &t2, (flags & FC_INTEGRATE_OK) ? nullptr : &k, 0,
                      premax, &pre_n, flags, &fcast_gopt, &conf, pmod, vwin_toplevel(vwin));
  if (kind < 0) {
    fcast_gopt = FCAST_GOPT_DEFAULT;
    return;
  }

  OptionFlags opt = 0;
  if (kind == FC_DYNAMIC) {
    opt = bit('D');
  } else if (kind == FC_STATIC) {
    opt = bit('S');
  }
  // This bit is moved out of the remembered options at once, so that it does not carry over to the
  // next forecast.
  if (fcast_gopt & bit('I')) {
    fcast_gopt &= ~bit('I');
    opt |= bit('I');
  }
  if (fcast_gopt & bit('M')) {
    opt |= bit('M');
  }
  if (unsupported_fcast_option(opt)) {
    gui_errmsg(E_NOTIMP);
    // Dropped as well, or the refused choice would come back already set the next time the dialog
    // opens.
    fcast_gopt &= ~bit('M');
    return;
  }

  int err = 0;
  FitResid *fr = nullptr;
  PrintBuffer *prn = nullptr;
  int width = 78;
  // Here the plot depends on P, while the other kinds of forecast below draw theirs without
  // testing it.
  if (kind == FC_KSTEP) {
    fr = recursive_OLS_k_step_fcast(pmod, dataset, t1, t2, k, pre_n, &err);
    if (err) {
      gui_errmsg(err);
      return;
    }
    if (bufopen(&prn)) {
      delete fr;
      return;
    }
    fr->alpha = 1 - conf;
    text_print_forecast(fr, dataset, 0, prn);
    if (fcast_gopt & bit('P')) {
      err = plot_fcast_errs(fr, dataset, fcast_gopt);
    }
  } else {
    char obs1[OBSLEN], obs2[OBSLEN];
    // The command takes observation labels, while t1 and t2 are zero-based indices.
    ntolabel(obs1, t1, dataset);
    ntolabel(obs2, t2, dataset);
    lib_command_sprintf("fcast %s %s%s", obs1, obs2, print_flags(opt, CMD_FCAST));
    err = parse_lib_command();
    if (err) {
      gui_errmsg(err);
      return;
    }
    fr = get_forecast(pmod, t1, t2, pre_n, dataset, opt, &err);
    if (err) {
      gui_errmsg(err);
      return;
    }
    // The line was parsed before the forecast was computed but is recorded only now, so a forecast
    // that fails does not reach the command log.
    real_record_lib_command(0);
    if (bufopen(&prn)) {
      delete fr;
      return;
    }
    fr->alpha = 1 - conf;
    const int ci = pmod->command;
    // One regressor plus a constant, unweighted: only then can a cross-section forecast be drawn
    // against its regressor.
    const bool simple =
        ci == CMD_OLS && pmod->has_const && pmod->n_coeffs == 2 && pmod->weight_var == 0;
    if (ci == CMD_INTREG || ci == CMD_TOBIT || ci == CMD_LOGIT || ci == CMD_PROBIT ||
        (simple && dataset->structure == DS_CROSS_SECTION)) {
      // P is off while the table is printed and is set again at the end of the branch, so it is on
      // in the remembered options.
      fcast_gopt &= ~bit('P');
      err = text_print_forecast(fr, dataset, 0, prn);
      if (!err && simple && dataset->structure == DS_CROSS_SECTION) {
        err = plot_simple_fcast_bands(pmod, fr, dataset, fcast_gopt);
      }
      fcast_gopt |= bit('P');
    } else {
      fcast_gopt |= bit('P');
      err = text_print_forecast(fr, dataset, 0, prn);
      if (!err) {
        err = plot_fcast_errs(fr, dataset, fcast_gopt);
      }
    }
    width = has_std_errors(fr) ? 78 : 60;
  }
  if (err) {
    // the table is there even when its plot could not be drawn
    gui_errmsg(err);
  }
  // From here fr belongs to the window, which is why only the earlier exits delete it.
  view_buffer_with_parent(vwin, prn, width, 400, _("vemzo: forecasts"), ROLE_FCAST, fr);
  fcast_gopt &= ~bit('M');
}

int plot_forecast_errors(const FitResid *fr, const Dataset *dset, OptionFlags gopt) {
  return plot_fcast_errs(fr, dset, gopt);
}

void do_bootstrap(GtkAction *, gpointer data) {
  Model *pmod = nullptr;
  ViewerWindow *vwin = model_window(data, &pmod);
  if (pmod == nullptr || dataset == nullptr) {
    return;
  }
  // Stricter than the forecast handler: no allowance is made here for observations appended since
  // estimation.
  if (model_sample_problem(pmod, dataset)) {
    show_sample_problem();
    return;
  }
  int cnum = 0, reps = 1000;
  OptionFlags opt = 0;
  if (bootstrap_dialog(vwin, &cnum, &reps, &opt) != 0) {
    return;
  }
  // what the core's bootstrap does not do yet is refused by name
  const struct {
    char letter;
    const char *what;
  } missing[] = {{'T', N_("The studentized bootstrap interval")},
                 {'X', N_("Resampling data pairs")},
                 {'N', N_("Simulating normal errors")},
                 {'G', N_("The graph of the bootstrap distribution")},
                 {'A', N_("Saving bootstrap data")}};
  // The first refused letter ends the handler, so only one is named even if several were chosen.
  // The table holds untranslated text, and the translation is looked up when the message is built.
  for (const auto &m : missing) {
    if (opt & bit(m.letter)) {
      char *msg = g_strdup_printf(_("%s is not available yet"), _(m.what));
      errbox(msg);
      g_free(msg);
      return;
    }
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  // Only P and W are passed on from the dialog's options, and alpha is fixed at 0.05. On failure
  // the buffer is destroyed here; otherwise it goes to the new window.
  const int err =
      bootstrap_analysis(pmod, cnum, reps, 0.05, dataset, opt & (bit('P') | bit('W')), prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  view_buffer_with_parent(vwin, prn, 78, 300, _("vemzo: bootstrap analysis"), ROLE_PRINT, nullptr);
}
