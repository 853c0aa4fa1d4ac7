// The executor's commands on the last model: modtest, reset, chow, qlrtest,
// cusum, vif, bkw, leverage, add, omit, coeffsum, fcast and the restrict
// block. Tests run by a command are attached to the model.
#include "libvemzo/exec/exec_internal.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/objstack.h>
#include <vemzo/modeltests.h>
#include <vemzo/panelmodels.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/system.h>
#include <vemzo/uservar.h>
#include <vemzo/var.h>

namespace {

// Short form of vemzo_opt. In this code a letter stands for an option of the command at hand, so
// the same letter can mean different things to a command and to the test function it calls.
OptionFlags O(char c) {
  return vemzo_opt(c);
}

// Must stay in step with the switch in run_model_command. A command listed here without a case
// there would be reported as handled and return 0 without doing anything.
bool is_model_command(int ci) {
  switch (ci) {
  case CMD_MODTEST:
  case CMD_RESET:
  case CMD_CHOW:
  case CMD_QLRTEST:
  case CMD_CUSUM:
  case CMD_VIF:
  case CMD_BKW:
  case CMD_LEVERAGE:
  case CMD_ADD:
  case CMD_OMIT:
  case CMD_COEFFSUM:
  case CMD_FCAST:
  case CMD_PANSPEC:
    return true;
  default:
    return false;
  }
}

// Sets the message and gives back the error code, so that a caller can refuse an option in a
// single return statement.
int refuse(const char *word, const char *option, const char *why) {
  vemzo_errmsg_sprintf("%s --%s: %s", word, option, why);
  return E_NOTIMP;
}

// The options common to the tests: print (unless silent), attach.
OptionFlags test_opts(OptionFlags cmdopt, char silent) {
  // --quiet prints nothing (the test is still attached and recorded)
  OptionFlags o = O('S') | (cmdopt & O('Q'));
  // The letter of the silent option differs between commands, so the caller names it: 'I' for
  // modtest, 'S' for reset, 'Q' for cusum, qlrtest and chow. With 'Q' the result carries both Q
  // and I.
  if (cmdopt & O(silent)) {
    o |= O('I');
  }
  return o;
}

// U is the flag of --plot. run_cusum and run_qlr ask this before the test, because the path has to
// be collected while the test runs; leverage and fcast ask afterwards.
bool plot_wanted(const CommandRecord *cmd) {
  return (cmd->opt & O('U')) != 0;
}

// Sends the figure where --plot or --output says; a plot written to a file is
// named for the user, one for the window is the graph hook's to show.
int write_plot(const CommandRecord *cmd, const PlotFigure &fig, PrintBuffer *prn) {
  int err = plot_figure_write(fig, plot_output_option(cmd->ci, cmd->opt));
  // A null prn leaves out the message, which is what plot_test_path and plot_model_leverage rely
  // on. The message also needs a plot that was really written to a file, hence the two checks on
  // the plot state.
  if (!err && prn != nullptr && !vemzo_no_plots() && !vemzo_plot_went_to_window()) {
    pprintf(prn, "wrote %s\n", vemzo_plotfile());
  }
  return err;
}

// A panel over the given observations, on the time axis of the other plots
// (dates for time series).
PlotPanel obs_panel(const std::vector<int> &obs, const Dataset *dset, PlotFigure &fig) {
  PlotPanel p;
  for (int t : obs) {
    p.x.push_back(plot_time_x(dset, t));
  }
  // For dated series the frequency goes to the figure, not the panel, so that the x values are
  // read as dates. Other data get plain observation numbers and an axis label saying so.
  if (dset->structure == DS_TIME_SERIES && dset->frequency > 0) {
    fig.pd = dset->frequency;
  } else {
    p.xlabel = "observation";
  }
  return p;
}

// The plot of the CUSUM or CUSUMSQ path with its 5 per cent band.
int plot_cusum(const CommandRecord *cmd, const TestPath &path, const Dataset *dset,
               PrintBuffer *prn) {
  const bool squares = (cmd->opt & O('R')) != 0;
  PlotFigure fig;
  fig.type = PLOT_CUSUM;
  PlotPanel p = obs_panel(path.obs, dset, fig);
  p.title =
      squares ? "CUSUMSQ plot with 95% confidence band" : "CUSUM plot with 95% confidence band";
  p.bands.push_back({"95% band", path.lo, path.hi});
  p.curves.push_back({squares ? "CUSUMSQ" : "CUSUM", path.value});
  // The CUSUM wanders around zero when the coefficients are stable, so a zero line helps there.
  // The CUSUMSQ climbs from 0 to 1 and gets no such line.
  if (!squares) {
    p.hlines.push_back({0.0, ""});
  }
  fig.panels.push_back(std::move(p));
  return write_plot(cmd, fig, prn);
}

// The Chow F of each break date with the 5 per cent critical value of the
// largest.
int plot_qlr(const CommandRecord *cmd, const TestPath &path, const Dataset *dset,
             PrintBuffer *prn) {
  PlotFigure fig;
  fig.type = PLOT_QLRTEST;
  PlotPanel p = obs_panel(path.obs, dset, fig);
  p.title = "Chow F-test for break";
  p.curves.push_back({"Chow F-test for break", path.value});
  // The critical value may be missing (not finite). The F values are then plotted without the
  // line.
  if (std::isfinite(path.crit)) {
    p.hlines.push_back({path.crit, "5% QLR critical value"});
  }
  fig.panels.push_back(std::move(p));
  return write_plot(cmd, fig, prn);
}

int run_cusum(const CommandRecord *cmd, Model *pmod, Dataset *dset, PrintBuffer *prn) {
  TestPath path;
  const bool plot = plot_wanted(cmd);
  // The test fills the path only when it is given one, so a null pointer is passed when no plot is
  // wanted. R selects the CUSUMSQ variant here and again in plot_cusum, and both must see the same
  // flag.
  int err = cusum_test(pmod, dset, test_opts(cmd->opt, 'Q') | (cmd->opt & O('R')), prn,
                       plot ? &path : nullptr);
  return err || !plot ? err : plot_cusum(cmd, path, dset, prn);
}

int run_qlr(const CommandRecord *cmd, Model *pmod, Dataset *dset, PrintBuffer *prn) {
  TestPath path;
  const bool plot = plot_wanted(cmd);
  int err = QLR_test(pmod, dset, test_opts(cmd->opt, 'Q') | (cmd->opt & O('L')), prn,
                     plot ? &path : nullptr);
  // The condition reads as (err || !plot): a failed test returns its own error and draws nothing,
  // since its path may be incomplete.
  return err || !plot ? err : plot_qlr(cmd, path, dset, prn);
}

// Leverage and influence (u h / (1 - h)) over the model's observations, one
// panel each.
int plot_leverage(const CommandRecord *cmd, const std::vector<int> &obs,
                  const std::vector<double> &lev, const std::vector<double> &infl,
                  const Dataset *dset, PrintBuffer *prn) {
  PlotFigure fig;
  fig.type = PLOT_LEVERAGE;
  PlotPanel p = obs_panel(obs, dset, fig);
  // The copy is taken while p holds only the x values and the axis settings. Copied any later, the
  // influence panel would also carry the leverage title and curve.
  PlotPanel q = p;
  p.title = "leverage";
  p.curves.push_back({"leverage", lev, "impulses"});
  q.title = "influence";
  q.curves.push_back({"influence", infl, "impulses"});
  fig.panels.push_back(std::move(p));
  fig.panels.push_back(std::move(q));
  return write_plot(cmd, fig, prn);
}

// The observations of the model with their leverage h and influence
// u h / (1 - h), from the first column of model_leverage's matrix.
void leverage_series(const Model *pmod, const Matrix *m, std::vector<int> &obs,
                     std::vector<double> &lev, std::vector<double> &infl) {
  // The matrix has one row for each observation with a finite residual, so r moves on only for
  // those. With sample 0..4 and a missing residual at 2, observation 3 takes row 2 and observation
  // 4 takes row 3.
  for (int t = pmod->sample_first, r = 0; t <= pmod->sample_last; t++) {
    if (std::isfinite(pmod->uhat[t])) {
      const double h = m->val[r++];
      obs.push_back(t);
      lev.push_back(h);
      // For example a residual of 2 with leverage 0.2 gives 2 * 0.2 / 0.8 = 0.5.
      infl.push_back(pmod->uhat[t] * h / (1 - h));
    }
  }
}

// The forecast over t1..t2 (with the record's pre-forecast observations
// before it) with the actual values and the interval of the record's level
// around it.
int plot_forecast(const CommandRecord *cmd, const FitResid *fr, const Dataset *dset,
                  PrintBuffer *prn) {
  std::vector<int> obs;
  // The earlier observations come first to lead into the forecast. With t1 = 80, t2 = 89 and pre_n
  // = 10 the plot covers 70..89. The arrays of the record are indexed by dataset observation, not
  // by position in obs.
  for (int t = fr->t1 - fr->pre_n; t <= fr->t2; t++) {
    obs.push_back(t);
  }
  PlotFigure fig;
  fig.type = PLOT_FORECAST;
  PlotPanel p = obs_panel(obs, dset, fig);
  std::vector<double> y, f, lo, hi;
  // The multiplier for half the interval. With alpha 0.05 the normal case takes the 0.975
  // quantile, about 1.96; with 20 degrees of freedom the Student value is about 2.09. The normal
  // is also the fallback when df is zero or negative.
  const double c = fr->asymptotic != 0 || fr->df <= 0 ? normal_cdf_inverse(1 - fr->alpha / 2)
                                                      : student_critval(fr->df, fr->alpha / 2);
  bool have_se = false;
  for (int t : obs) {
    y.push_back(fr->actual[t]);
    f.push_back(fr->fitted[t]);
    // A missing standard error becomes NAN and makes both limits NAN at that observation, which
    // keeps lo and hi as long as the x values.
    const double se = fr->std_errors.empty() ? NAN : fr->std_errors[t];
    have_se = have_se || std::isfinite(se);
    lo.push_back(fr->fitted[t] - c * se);
    hi.push_back(fr->fitted[t] + c * se);
  }
  // One finite standard error is enough to draw the band. Without any, the band is left out and
  // only the actual and forecast curves remain.
  if (have_se) {
    char title[64];
    snprintf(title, sizeof title, "%g percent interval", 100 * (1 - fr->alpha));
    p.bands.push_back({title, lo, hi});
  }
  p.curves.push_back({fr->depvar, y});
  p.curves.push_back({"forecast", f});
  fig.panels.push_back(std::move(p));
  return write_plot(cmd, fig, prn);
}

int do_modtest(const CommandRecord *cmd, Model *pmod, Dataset *dset, PrintBuffer *prn) {
  const OptionFlags o = cmd->opt;
  const OptionFlags tests = O('A') | O('H') | O('N') | O('L') | O('S') | O('W') | O('X') | O('B') |
                            O('C') | O('D') | O('P');
  int n = 0;
  // Counts the test options given, one bit at a time. This relies on the flags of the option
  // letters lying in the lowest 26 bits. With --white and --autocorr together n is 2 and the
  // command is refused.
  for (int b = 0; b < 26; b++) {
    n += (o & tests & (OptionFlags(1) << b)) ? 1 : 0;
  }
  if (n != 1) {
    vemzo_errmsg_set(n == 0 ? "modtest: one test option is needed (--white, --autocorr...)"
                            : "modtest: only one test can be asked for at a time");
    return E_BADOPT;
  }
  if ((o & O('R')) && !(o & O('B'))) {
    vemzo_errmsg_set("modtest --robust: applies to --breusch-pagan only");
    return E_BADOPT;
  }
  OptionFlags t = test_opts(o, 'I');
  // The lag order is the one given, else the data frequency, else 1: with no order, monthly data
  // (frequency 12) use 12 lags and annual data 1. Only autocorr_test and arch_test receive it.
  int order = cmd->order > 0 ? cmd->order : (dset->frequency > 1 ? dset->frequency : 1);
  if (o & O('W')) {
    return whites_test(pmod, dset, t, prn);
  }
  if (o & O('X')) {
    return whites_test(pmod, dset, t | O('X'), prn);
  }
  if (o & O('B')) {
    return whites_test(pmod, dset, t | O('B') | (o & O('R')), prn);
  }
  if (o & O('S')) {
    return nonlinearity_test(pmod, dset, 1, t, prn);
  }
  if (o & O('L')) {
    return nonlinearity_test(pmod, dset, 2, t, prn);
  }
  if (o & O('A')) {
    // A panel model, or OLS on panel data, goes to the panel version of the test, which is not
    // passed a lag order. Other models on panel data still get the ordinary test.
    if (dataset_is_panel(dset) && (pmod->command == CMD_PANEL || pmod->command == CMD_OLS)) {
      return panel_autocorr_test(pmod, dset, t, prn);
    }
    return autocorr_test(pmod, order, dset, t, prn);
  }
  if (o & O('H')) {
    return arch_test(pmod, order, dset, t, prn);
  }
  if (o & O('N')) {
    return residual_normality_test(pmod, dset, t, prn);
  }
  if (o & O('C')) {
    return comfac_test(pmod, dset, t, prn);
  }
  if (o & O('P')) {
    return groupwise_hetero_test(pmod, dset, t, prn);
  }
  // Only D can be left here: n == 1 guarantees exactly one test option, and each of the others has
  // returned above. A new letter in tests needs its own branch before this line.
  return panel_xdepend_test(pmod, dset, t, prn);
}

int do_chow(const CommandRecord *cmd, Model *pmod, Dataset *dset, PrintBuffer *prn) {
  if (cmd->param == nullptr || *cmd->param == '\0') {
    vemzo_errmsg_set("chow: a break observation (or with --dummy a dummy series) is needed");
    return E_ARGS;
  }
  std::string arg = cmd->param;
  // Keeps the first word only, so anything after a space or tab is ignored. Without a blank
  // find_first_of gives npos and substr keeps the whole text.
  arg = arg.substr(0, arg.find_first_of(" \t"));
  const OptionFlags t = test_opts(cmd->opt, 'Q') | (cmd->opt & O('L'));
  if (cmd->opt & O('D')) {
    const int v = current_series_index(dset, arg.c_str());
    // Index 0 is refused along with negative ones, so a dummy has to be a series with a positive
    // index.
    if (v <= 0 || v >= dset->series_count) {
      vemzo_errmsg_sprintf("chow --dummy: no series named '%s'", arg.c_str());
      return E_UNKVAR;
    }
    return chow_test_from_dummy(v, pmod, dset, t, prn);
  }
  const int obs = merge_dateton(arg.c_str(), dset);
  if (obs < 0) {
    vemzo_errmsg_sprintf("chow: '%s' is not an observation of the dataset", arg.c_str());
    return E_DATA;
  }
  return chow_test(obs, pmod, dset, t, prn);
}

// The new model of add or omit takes the place of an estimated one: the
// last-model store takes it over.
int install_model(ExecState *s, vemzo::ModelPtr nm, Dataset *dset, OptionFlags opt) {
  // Done first, while nm still owns the model: on failure the model is freed on return, the
  // previous last model stays in place and no model number is used up.
  int err = attach_subsample_to_model(nm.get(), dset);
  if (err) {
    return err;
  }
  nm->id = model_count_plus();
  if (!(opt & O('Q')) && s->out != nullptr) {
    err = printmodel(nm.get(), dset, 0, s->out);
  }
  // From here the last-model store owns the model and nm is empty, so stored is only borrowed
  // below. A printing error does not undo this: the model is installed and the error is returned
  // at the end.
  Model *stored = nm.release();
  set_last_model(stored);
  if (s->cmd != nullptr && s->cmd->save_name[0] != '\0' && err == 0) {
    // "m3 <- omit x": named and stacked before the program hears of it
    err = vemzo_stack_object_as(stored, VEMZO_OBJ_MODEL, s->cmd->save_name);
  }
  if (s->model != nullptr) {
    // The state's model is filled from a separate copy, because stored belongs to the last-model
    // store and must not have two owners.
    vemzo::ModelPtr copy(vemzo_model_copy(stored));
    if (copy != nullptr) {
      model_take_over(s->model, copy.get());
    }
  }
  if (s->callback != nullptr) {
    s->callback(s, stored, EXEC_CB_MODEL);
  }
  return err;
}

int do_add_omit(ExecState *s, const CommandRecord *cmd, Model *pmod, Dataset *dset) {
  const bool add = cmd->ci == CMD_ADD;
  const OptionFlags o = cmd->opt;
  const char *word = add ? "add" : "omit";
  if (o & O('B')) {
    return refuse(word, "both", "not available yet");
  }
  if (o & O('O')) {
    return refuse(word, "vcv", "not available yet");
  }
  if (!add && (o & (O('T') | O('E')))) {
    return refuse(word, (o & O('T')) ? "trend" : "seasonals", "applies to VAR models only");
  }
  // Tells a pure test from an estimation: L or A for add, W for omit. A pure test returns below
  // without making a new model, so the last model stays as it was.
  const bool test_only = add ? (o & (O('L') | O('A'))) != 0 : (o & O('W')) != 0;
  OptionFlags t = O('S') | (o & (O('A') | O('X') | O('Q')));
  if (o & O('I')) {
    t |= O('I') | O('Q');
  }
  const int *list = cmd->list;
  if (test_only) {
    return add ? add_test(pmod, list, dset, t, s->out) : omit_test(pmod, list, dset, t, s->out);
  }
  vemzo::ModelPtr nm(vemzo_model_new());
  if (nm == nullptr) {
    return E_ALLOC;
  }
  // the test is printed after the new model, as it speaks of both
  vemzo::PrintPtr tp(vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr));
  int err = add ? add_test_full(pmod, nm.get(), list, dset, t, tp.get())
                : omit_test_full(pmod, nm.get(), list, dset, t, tp.get());
  // A result without coefficients is not installed. The last model then stays and nm frees the
  // empty one on return.
  if (!err && nm->n_coeffs >= 1) {
    const char *text = vemzo_print_get_buffer(tp.get());
    // the old model may go with its last reference once the new one is in
    const int old_id = pmod->id;
    // Taken before the move, since nm is empty afterwards. The pointer may be used only when
    // install_model returned 0, because an early failure there frees the model.
    Model *installed = nm.get();
    err = install_model(s, std::move(nm), dset, o);
    if (!err && s->out != nullptr && text != nullptr && *text != '\0' && !(o & O('I'))) {
      pprintf(s->out, "Comparison of Model %d and Model %d:\n\n", old_id, installed->id);
      pputs(s->out, text);
    }
  }
  return err;
}

// The range of a forecast: the observations given on the line, else those
// after the estimation sample first..last when the dataset's sample runs on,
// else the estimation sample (refused with --out-of-sample).
int fcast_range(const CommandRecord *cmd, const Dataset *dset, int first, int last, int *t1,
                int *t2) {
  const OptionFlags o = cmd->opt;
  int err = 0;
  *t1 = *t2 = -1;
  if (cmd->param != nullptr) {
    gchar **w = g_strsplit_set(cmd->param, " \t", -1);
    int nw = 0;
    // Runs of blanks give empty words, which are skipped. A third date would overwrite the second,
    // but nw is then 3 and the count check below refuses the line.
    for (int i = 0; w[i] != nullptr; i++) {
      if (*w[i] == '\0') {
        continue;
      }
      int t = merge_dateton(w[i], dset);
      if (t < 0) {
        vemzo_errmsg_sprintf("fcast: '%s' is not an observation", w[i]);
        err = E_DATA;
        break;
      }
      (nw++ == 0 ? *t1 : *t2) = t;
    }
    // The words are freed before err is looked at, so that a bad date leaves by the same way as a
    // good one and nothing is leaked.
    g_strfreev(w);
    if (err) {
      return err;
    }
    if (nw != 2) {
      vemzo_errmsg_set("fcast: give both the first and the last observation of the range");
      return E_ARGS;
    }
  } else if (last < dset->sample_last) {
    *t1 = last + 1;
    *t2 = dset->sample_last;
  } else if (o & O('O')) {
    vemzo_errmsg_set("fcast --out-of-sample: there are no observations after the estimation "
                     "sample; add some with \"dataset addobs\" or estimate on a shorter sample");
    return E_DATA;
  } else {
    *t1 = first;
    *t2 = last;
  }
  // Checked for every way the range was chosen, so dates typed by the user are covered too. If
  // estimation ended at observation 79, a range from 79 is refused and one from 80 passes.
  if ((o & O('O')) && *t1 <= last) {
    vemzo_errmsg_set("fcast --out-of-sample: the range starts inside the estimation sample");
    return E_DATA;
  }
  return 0;
}

int do_fcast(const CommandRecord *cmd, Model *pmod, Dataset *dset, PrintBuffer *prn) {
  const OptionFlags o = cmd->opt;
  if (o & O('L')) {
    return refuse("fcast", "rolling", "not available yet");
  }
  if (o & O('I')) {
    return refuse("fcast", "integrate", "not available yet");
  }
  int t1 = -1, t2 = -1;
  int err = fcast_range(cmd, dset, pmod->sample_first, pmod->sample_last, &t1, &t2);
  if (err) {
    return err;
  }
  // The recursive forecast takes no D or S flags; only get_forecast receives them. The caller owns
  // the record and deletes it once it has been saved, printed and plotted.
  FitResid *fr = (o & O('R')) ? recursive_OLS_k_step_fcast(pmod, dset, t1, t2, 1, 0, &err)
                              : get_forecast(pmod, t1, t2, 0, dset, o & (O('D') | O('S')), &err);
  if (err) {
    return err;
  }
  if (cmd->param2 != nullptr) {
    const int v = current_series_index(dset, cmd->param2);
    if (v > 0) {
      // An existing series is overwritten over the whole dataset, not just t1..t2, so its old
      // values outside the range are lost. The record's fitted values must therefore cover all
      // obs_count observations.
      for (int t = 0; t < dset->obs_count; t++) {
        dset->values[v][t] = fr->fitted[t];
      }
    } else {
      err = dataset_add_named_series(dset, cmd->param2, fr->fitted.data());
    }
  }
  if (!err && !(o & O('Q')) && prn != nullptr) {
    err = text_print_forecast(fr, dset, o & (O('N') | O('T')), prn);
  }
  if (!err && plot_wanted(cmd)) {
    err = plot_forecast(cmd, fr, dset, prn);
  }
  delete fr;
  return err;
}

} // namespace

// Forecasts each equation of a system in turn and prints the results one after the other. sys must
// match ci: a VarSystem for CMD_VAR and CMD_VECM, an EquationSystem for anything else, as it is
// cast without a check. Options that cannot apply are refused before any work is done; first and
// last bound the estimation sample.
int vexec::exec_system_fcast(ExecState *s, Dataset *dset, void *sys, int ci, int first, int last) {
  const CommandRecord *cmd = s->cmd;
  const OptionFlags o = cmd->opt;
  const bool var = ci == CMD_VAR || ci == CMD_VECM;
  const char *what = var ? (ci == CMD_VAR ? "a VAR" : "a VECM") : "an equation system";
  for (char c : {'R', 'L', 'I'}) {
    if (o & O(c)) {
      vemzo_errmsg_sprintf("fcast --%s: not available for %s", vemzo_option_word(CMD_FCAST, O(c)),
                           what);
      return E_BADOPT;
    }
  }
  if (!var && (o & O('D'))) {
    vemzo_errmsg_set("fcast --dynamic: not available for an equation system (the system does not "
                     "know which series are lags of its endogenous variables)");
    return E_BADOPT;
  }
  if (cmd->param2 != nullptr) {
    vemzo_errmsg_set("fcast: a system's forecasts are not saved as one series; save them from "
                     "the system's window");
    return E_BADOPT;
  }
  if (plot_wanted(cmd)) {
    vemzo_errmsg_sprintf("fcast --plot: not available for %s yet", what);
    return E_BADOPT;
  }
  if (dset == nullptr || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  int t1 = -1, t2 = -1;
  int err = fcast_range(cmd, dset, first, last, &t1, &t2);
  const int nv = var ? vemzo_VAR_get_n_equations(static_cast<VarSystem *>(sys))
                     : equation_system_n_endog(static_cast<EquationSystem *>(sys));
  // An error from fcast_range is caught by the loop condition, so no forecast is tried with a bad
  // range. Inside the loop the first error ends the run, and equations already printed stay
  // printed.
  for (int i = 0; i < nv && !err; i++) {
    FitResid *fr = get_system_forecast(sys, ci, i, t1, t2, 0, dset, o & (O('D') | O('S')), &err);
    if (err) {
      break;
    }
    if (!(o & O('Q')) && s->out != nullptr) {
      err = text_print_forecast(fr, dset, o & (O('N') | O('T')), s->out);
    }
    delete fr;
  }
  return err;
}

namespace {

int run_model_command(ExecState *s, Dataset *dset) {
  CommandRecord *cmd = s->cmd;
  const int ci = cmd->ci;
  const char *word = vemzo_command_word(ci);
  Model *pmod = get_last_model();
  if (pmod == nullptr) {
    vemzo_errmsg_sprintf("%s: no model has been estimated yet", word);
    return E_NOMODEL;
  }
  if (dset == nullptr || dset->obs_count <= 0) {
    vemzo_errmsg_set("No dataset is in place");
    return E_NODATA;
  }
  PrintBuffer *prn = s->out;
  int err = 0;
  switch (ci) {
  case CMD_MODTEST:
    return do_modtest(cmd, pmod, dset, prn);
  case CMD_RESET:
    if ((cmd->opt & O('R')) && (cmd->opt & O('C'))) {
      vemzo_errmsg_set("reset: --squares-only and --cubes-only exclude each other");
      return E_BADOPT;
    }
    // The option letters of the command are not those of reset_test: R (--squares-only) is passed
    // as U, and H is passed as R. Handing cmd->opt over unchanged would select the wrong variant.
    return reset_test(pmod, dset,
                      test_opts(cmd->opt, 'S') | ((cmd->opt & O('R')) ? O('U') : 0) |
                          (cmd->opt & O('C')) | ((cmd->opt & O('H')) ? O('R') : 0),
                      prn);
  case CMD_CHOW:
    return do_chow(cmd, pmod, dset, prn);
  case CMD_QLRTEST:
    return run_qlr(cmd, pmod, dset, prn);
  case CMD_CUSUM:
    return run_cusum(cmd, pmod, dset, prn);
  case CMD_VIF:
    return compute_vifs(pmod, dset, cmd->opt & O('Q'), prn);
  case CMD_BKW:
    return compute_bkw(pmod, dset, cmd->opt & O('Q'), prn);
  case CMD_LEVERAGE: {
    vemzo::UserMatrixPtr m(model_leverage(pmod, dset, cmd->opt & O('Q'), prn, &err));
    if (!err && plot_wanted(cmd)) {
      std::vector<int> obs;
      std::vector<double> lev, infl;
      leverage_series(pmod, m.get(), obs, lev, infl);
      err = plot_leverage(cmd, obs, lev, infl, dset, prn);
    }
    if (!err && (cmd->opt & O('S'))) {
      // the three columns as series over the model's observations
      const char *names[] = {"lever", "influ", "dffits"};
      for (int j = 0; j < 3 && !err; j++) {
        // Starts as all NAN, so that observations outside the model's sample, or without a
        // residual, stay missing in the saved series.
        std::vector<double> x(dset->obs_count, NAN);
        int i = 0;
        for (int t = pmod->sample_first; t <= pmod->sample_last; t++) {
          if (std::isfinite(pmod->uhat[t])) {
            // The matrix is stored column by column. With 50 rows, column j = 2 starts at element
            // 100, and i counts the used observations within it.
            x[t] = m->val[static_cast<size_t>(j) * m->rows + i++];
          }
        }
        if (j == 1) {
          // influence u h / (1 - h), from the residual and the leverage
          for (int t = pmod->sample_first, r = 0; t <= pmod->sample_last; t++) {
            if (std::isfinite(pmod->uhat[t])) {
              const double h = m->val[r++];
              x[t] = pmod->uhat[t] * h / (1 - h);
            }
          }
        }
        const int v = current_series_index(dset, names[j]);
        if (v > 0) {
          std::copy(x.begin(), x.end(), dset->values[v]);
        } else {
          err = dataset_add_named_series(dset, names[j], x.data());
        }
      }
    }
    return err;
  }
  case CMD_ADD:
  case CMD_OMIT:
    return do_add_omit(s, cmd, pmod, dset);
  case CMD_COEFFSUM:
    return vemzo_sum_test(cmd->list, pmod, dset, cmd->opt & O('Q'), prn);
  case CMD_FCAST:
    return do_fcast(cmd, pmod, dset, prn);
  case CMD_PANSPEC:
    // Quiet is expressed by a null printer here, unlike the commands above, which pass the Q flag.
    return panel_diagnostics(pmod, dset, cmd->opt, (cmd->opt & O('Q')) ? nullptr : prn);
  default:
    return 0;
  }
}

// The restriction set of an open "restrict" block.
RestrictionSet *open_set = nullptr;
// The options of the line that opened the block. They have to be kept because the tests run at the
// end line, when s->cmd already holds the end command.
OptionFlags open_opts = 0;
// a block whose start line failed: its lines and its end pass quietly
bool block_refused = false;

} // namespace

// Draws a path computed elsewhere, without a command line. The empty record carries just the
// command and the R flag, so no output option is passed on, and the null printer keeps the file
// message away.
int plot_test_path(int ci, OptionFlags opt, const TestPath &path, const Dataset *dset) {
  CommandRecord cmd{};
  cmd.ci = ci;
  cmd.opt = opt & O('R');
  return ci == CMD_QLRTEST ? plot_qlr(&cmd, path, dset, nullptr)
                           : plot_cusum(&cmd, path, dset, nullptr);
}

// As plot_test_path, for a leverage matrix already computed. The matrix must come from this very
// model, since its rows are matched to the finite residuals.
int plot_model_leverage(const Model *pmod, const Matrix *m, const Dataset *dset) {
  CommandRecord cmd{};
  cmd.ci = CMD_LEVERAGE;
  std::vector<int> obs;
  std::vector<double> lev, infl;
  leverage_series(pmod, m, obs, lev, infl);
  return plot_leverage(&cmd, obs, lev, infl, dset, nullptr);
}

// A return of 0 alone does not tell success from a command that is not one of these; the caller
// has to look at *handled.
int vexec::exec_model_test_command(ExecState *s, Dataset *dset, bool *handled) {
  *handled = s->cmd != nullptr && is_model_command(s->cmd->ci);
  return *handled ? run_model_command(s, dset) : 0;
}

// Runs a restrict block over several calls: the start line opens a set, inner lines add
// restrictions to it and the end line tests them. Returns true when the line belonged to a block,
// with the result in *err, and false to let other code deal with it. The open set is shared by all
// states, so there is one block at a time.
bool vexec::exec_restrict_block_line(ExecState *s, Dataset *dset, int *err) {
  CommandRecord *cmd = s->cmd;
  *err = 0;
  const bool start = cmd->ci == CMD_RESTRICT && !(cmd->flags & CMD_FLAG_INNER);
  const bool inner = cmd->ci == CMD_RESTRICT && (cmd->flags & CMD_FLAG_INNER);
  const bool end = cmd->ci == CMD_END && cmd->param != nullptr &&
                   std::strcmp(cmd->param, "restrict") == 0 && open_set != nullptr;
  const bool end_refused = cmd->ci == CMD_END && cmd->param != nullptr &&
                           std::strcmp(cmd->param, "restrict") == 0 && block_refused;
  if (end_refused || (inner && block_refused)) {
    // Inner lines of a refused block leave the flag set; its end line clears it, so that the next
    // block starts afresh.
    block_refused = block_refused && !end_refused;
    return true;
  }
  if (!start && !inner && !end) {
    return false;
  }
  if (start) {
    // A start line drops a set left open by an earlier block, so restrictions never carry over
    // from one block to the next.
    destroy_restriction_set(open_set);
    open_set = nullptr;
    if (cmd->save_name[0] != '\0') {
      // the block tests restrictions and keeps no restricted model
      vemzo_errmsg_sprintf("%s <- restrict: this command makes nothing that can be kept under a "
                           "name",
                           cmd->save_name);
      *err = E_PARSE;
    } else if (cmd->param != nullptr && *cmd->param != '\0') {
      vemzo_errmsg_sprintf("restrict: restrictions on the named object '%s' are not available yet",
                           cmd->param);
      *err = E_NOTIMP;
    } else if (get_last_model() == nullptr && get_last_var() != nullptr) {
      // restrictions on the last VECM's alpha and beta
      for (char c : {'B', 'W', 'L'}) {
        // Stops at the first unsuitable option, so that the message names that one and is not
        // overwritten by a later one.
        if ((cmd->opt & O(c)) && !*err) {
          vemzo_errmsg_sprintf("restrict --%s: not available for a VECM",
                               vemzo_option_word(CMD_RESTRICT, O(c)));
          *err = E_BADOPT;
        }
      }
      if (!*err) {
        open_set = var_restriction_set_start(nullptr, get_last_var(), err);
        open_opts = cmd->opt;
      }
    } else {
      open_set = eqn_restriction_set_start(nullptr, get_last_model(), dset, cmd->opt, err);
      open_opts = cmd->opt;
    }
    if (*err) {
      // a script stops at the error; a console skips the block's lines
      if (s->mode_flags & EXEC_SCRIPT) {
        vemzo_cmd_destroy_context(cmd);
      } else {
        block_refused = true;
      }
    }
    return true;
  }
  if (inner) {
    if (open_set == nullptr) {
      return false; // a refused block: its lines pass
    }
    *err = restriction_set_parse_line(open_set, cmd->param, dset);
    if (*err) {
      // One bad restriction discards the whole set; the good lines before it are not tested on
      // their own.
      destroy_restriction_set(open_set);
      open_set = nullptr;
      if (s->mode_flags & EXEC_SCRIPT) {
        vemzo_cmd_destroy_context(cmd);
      } else {
        block_refused = true;
      }
    }
    return true;
  }
  RestrictionSet *rs = open_set;
  // Cleared before the tests run, so the block counts as closed whatever they return.
  open_set = nullptr;
  // The full option acts only on a VECM's restrictions; for a single equation it is ignored and
  // the tests below are run.
  if (restriction_set_is_vecm(rs) && (open_opts & O('F'))) {
    // --full: the restricted VECM replaces the last system
    VarSystem *nv =
        vemzo_restricted_vecm(rs, dset, open_opts & (O('Q') | O('S') | O('V')), s->out, err);
    if (nv != nullptr) {
      keep_var_system(s, nv);
    }
    return true;
  }
  OptionFlags o = open_opts & (O('Q') | O('V') | O('W'));
  // The final test is not passed S, so silent is turned into quiet for it. The VECM branch above
  // passes S on as it is.
  if (open_opts & O('S')) {
    o |= O('Q'); // silent
  }
  *err = vemzo_restriction_finalize(rs, dset, o, s->out);
  return true;
}
