// The Tests and Analysis handlers of the model window: one shape for all of
// them (exact-fit check, parameters, the core's test, the result window, the
// command recorded under the model's number, stored tests appended to the
// model window).
#include "commands/diagnostics.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeltests.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/statistics.h>

#include "commands/cmdstack.h"
#include "commands/corrgm.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "dialogs/rangedlg.h"
#include "dialogs/testdlg.h"
#include "selector/simple_sel.h"
#include "windows/viewers.h"

namespace {

// Being constexpr, it can be used in constant tables such as modtest_kinds as well as at run time.
constexpr OptionFlags O(char c) {
  return vemzo_opt(c);
}

ViewerWindow *as_vwin(gpointer data) {
  return static_cast<ViewerWindow *>(data);
}

// Gives NULL for a missing window as well as for one without data, so a handler needs only one
// check. The cast is unchecked: the window must be one whose data is a Model.
Model *vwin_model_of(ViewerWindow *vwin) {
  return vwin != nullptr ? static_cast<Model *>(vwin->data) : nullptr;
}

// A model with a perfect fit leaves nothing for a residual-based test.
bool exact_fit(const Model *pmod) {
  // The comparison is exact: an R-squared of 0.999999 still goes on to the test, and so does NaN,
  // which equals nothing. The message is shown here, so a caller that gets true just returns.
  if (pmod->r_squared == 1.0) {
    infobox(_("The model exhibits an exact linear fit"));
    return true;
  }
  return false;
}

// Shows its own message on refusal, so the caller returns without adding another.
bool ols_only(const Model *pmod) {
  if (pmod->command != CMD_OLS) {
    errbox(_("This test only implemented for OLS models"));
    return false;
  }
  return true;
}

// The end of a stored test: appended to the model window, recorded under the
// model's number, shown as the model window's child.
void show_stored_test(ViewerWindow *vwin, Model *pmod, PrintBuffer *prn, const char *line,
                      const char *title, int role) {
  // Expects a test that has already succeeded and was run with option S, which leaves its result
  // on the model for this call to append. The viewer takes prn from here on; callers destroy the
  // buffer only on their error paths.
  update_model_tests(vwin);
  add_model_command_to_stack(line, pmod->id, 0);
  view_buffer_with_parent(vwin, prn, 78, 400, title, role, nullptr);
}

// The model's own copy of its data is let go once a test has used it (a
// between-groups model keeps its group means).
void release_model_data(Model *pmod) {
  // Call this after the last use of the Dataset pointer obtained for the test, since that may be
  // this very copy. Clearing the field makes a second call harmless.
  if (pmod->estimation_dataset != nullptr && !vemzo_is_between_model(pmod)) {
    destroy_dataset(pmod->estimation_dataset);
    pmod->estimation_dataset = nullptr;
  }
}

// The output buffer in *pprn and the data a test of the model runs on; NULL
// (nothing left open, the reason shown) when either cannot be had.
Dataset *open_test_data(Model *pmod, PrintBuffer **pprn) {
  if (bufopen(pprn)) {
    return nullptr;
  }
  int err = 0;
  Dataset *dset = maybe_get_model_data(pmod, 0, &err);
  if (err) {
    // The buffer was opened first, so it has to go when the data cannot be had. Clearing the
    // caller's pointer keeps it from holding a freed buffer.
    vemzo_print_destroy(*pprn);
    *pprn = nullptr;
    return nullptr;
  }
  return dset;
}

// Half the observations of the model, the most a lag order may be.
int max_lag_order(const Model *pmod) {
  // Without a stored count the model's range is used, both ends included: observations 0 to 99
  // give n = 100 and a limit of 50. The result never falls below 1, so the dialog's range from 1
  // to the limit is valid even for n = 1.
  int n = pmod->n_used_obs > 0 ? pmod->n_used_obs : pmod->sample_last - pmod->sample_first + 1;
  return n / 2 > 1 ? n / 2 : 1;
}

// The lag order the command line takes when none is given: the data's
// frequency for time series, else 1.
int default_lag_order(const Dataset *dset, int maxlag) {
  // Frequency 12 with a limit of 50 gives 12, but with a limit of 8 it gives 8. No dataset, or a
  // frequency of 1, gives 1.
  int k = dset != nullptr && dset->frequency > 1 ? dset->frequency : 1;
  return k < maxlag ? k : maxlag;
}

std::string lm_title(const char *what) {
  return std::string(_("vemzo: LM test ")) + what;
}

// Ties a menu action to its test: action is matched against the GTK action's name, line is what
// the log receives, test picks the branch in do_modtest, and opt is added to option S for the
// core's call.
struct ModtestKind {
  const char *action;
  const char *line;
  int test; // 0 White family, 1 squares, 2 logs, 3 comfac, 4 groupwise, 5 xdepend
  OptionFlags opt;
};

// The log line and the pair of test and opt are kept in step by hand. The test runs from test and
// opt alone, so changing one side only would log a command other than the one that was run.
const ModtestKind modtest_kinds[] = {
    {"White", "modtest --white", 0, 0},
    {"WhiteSquares", "modtest --white-nocross", 0, O('X')},
    {"BreuschPagan", "modtest --breusch-pagan", 0, O('B')},
    {"Koenker", "modtest --breusch-pagan --robust", 0, O('B') | O('R')},
    {"Groupwise", "modtest --panel", 4, O('P')},
    {"modtest:s", "modtest --squares", 1, 0},
    {"modtest:l", "modtest --logs", 2, 0},
    {"modtest:c", "modtest --comfac", 3, 0},
    {"modtest:d", "modtest --xdepend", 5, 0},
};

} // namespace

// Looks the action up in modtest_kinds, runs the matching core test on the model's data, and
// either shows, stores and logs the result or reports the error.
void do_modtest(GtkAction *action, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  const char *name = gtk_action_get_name(action);
  const ModtestKind *kind = nullptr;
  for (const ModtestKind &k : modtest_kinds) {
    // The scan does not stop at a match, so with duplicate action names the last entry would win;
    // the names in the table are all different.
    if (strcmp(k.action, name) == 0) {
      kind = &k;
    }
  }
  if (pmod == nullptr || kind == nullptr) {
    errbox_printf(_("Unknown test: %s"), name);
    return;
  }
  if (exact_fit(pmod)) {
    return;
  }
  // Kinds 4 and 5 must leave before the switch below, whose default branch would run the common
  // factor test for them. Leaving here also means that no buffer or data has been opened yet.
  if (kind->test == 4 || kind->test == 5) {
    // these need a panel estimator, which the core does not offer yet
    not_available_yet(kind->test == 4 ? _("The groupwise heteroskedasticity test")
                                      : _("The cross-sectional dependence test"));
    return;
  }
  PrintBuffer *prn = nullptr;
  Dataset *dset = open_test_data(pmod, &prn);
  if (dset == nullptr) {
    return;
  }
  int err = 0;
  // Option S makes the core keep the result on the model, which is what show_stored_test then
  // appends to the window.
  const OptionFlags opt = O('S') | kind->opt;
  std::string title;
  switch (kind->test) {
  case 0:
    err = whites_test(pmod, dset, opt, prn);
    title = lm_title(_("(heteroskedasticity)"));
    break;
  case 1:
  case 2:
    // The table's test number is itself the argument: 1 asks for squares and 2 for logs, so these
    // two values cannot be renumbered freely.
    err = nonlinearity_test(pmod, dset, kind->test, opt, prn);
    title = lm_title(_("(non-linearity)"));
    break;
  default:
    err = comfac_test(pmod, dset, opt, prn);
    title = _("vemzo: common factor test");
    break;
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
  } else {
    show_stored_test(vwin, pmod, prn, kind->line, title.c_str(), ROLE_MODTEST);
  }
  // Reached after success and failure alike, because the data were opened in both cases.
  release_model_data(pmod);
}

namespace {

// ARCH and autocorrelation: a lag order from 1 to half the observations,
// starting at the command line's default.
void lag_order_test(ViewerWindow *vwin, Model *pmod, bool arch) {
  const char *title = arch ? _("vemzo: ARCH test") : _("vemzo: autocorrelation");
  int maxlag = max_lag_order(pmod);
  int order = default_lag_order(dataset, maxlag);
  // The order is both the starting value and the answer, written back through the pointer. A
  // negative return means that the user cancelled, and nothing has been opened by then.
  if (spin_dialog(title, nullptr, &order,
                  arch ? _("Lag order for ARCH test:") : _("Lag order for test:"), 1, maxlag,
                  CMD_MODTEST, vwin_toplevel(vwin)) < 0) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  // Both tests work on the dataset in use, not on a copy fetched for the model, so there is no
  // model data to release on any path.
  int err = arch ? arch_test(pmod, order, dataset, O('S'), prn)
                 : autocorr_test(pmod, order, dataset, O('S'), prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  char line[64];
  // The two forms place the order differently: 4 lags give "modtest 4 --arch" but "modtest
  // --autocorr 4".
  if (arch) {
    snprintf(line, sizeof line, "modtest %d --arch", order);
  } else {
    snprintf(line, sizeof line, "modtest --autocorr %d", order);
  }
  show_stored_test(vwin, pmod, prn, line, title, ROLE_MODTEST);
}

} // namespace

void do_arch(GtkAction *, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  if (pmod != nullptr && !exact_fit(pmod)) {
    lag_order_test(vwin, pmod, true);
  }
}

void do_autocorr(GtkAction *, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  if (pmod == nullptr || exact_fit(pmod)) {
    return;
  }
  // Checked before lag_order_test so that the user is not asked for a lag order that would then go
  // unused.
  if (dataset != nullptr && dataset_is_panel(dataset)) {
    // the panel form (order 1 within each unit) asks for no lag order; the
    // core has no panel estimator nor its test yet
    not_available_yet(_("The autocorrelation test for panel data"));
    return;
  }
  lag_order_test(vwin, pmod, false);
}

// Serves two menu actions: "bds" opens the BDS dialog on the residuals, while any other name runs
// the normality test with its frequency table and plot. Both work on a temporary residual series
// added to the data.
void do_resid_freq(GtkAction *action, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  if (pmod == nullptr || exact_fit(pmod)) {
    return;
  }
  const bool bds = strcmp(gtk_action_get_name(action), "bds") == 0;
  const int ci = pmod->command;
  // Only the normality test is held back for these four estimators; the BDS action goes on with
  // them.
  if (!bds && (ci == CMD_TOBIT || ci == CMD_INTREG || ci == CMD_LOGIT || ci == CMD_PROBIT)) {
    not_available_yet(_("The normality test of this model's latent error"));
    return;
  }
  int err = 0;
  Dataset *dset = maybe_get_model_data(pmod, O('G'), &err);
  if (err) {
    return;
  }
  // True when the test runs on the user's own dataset. Its sample range is then changed for a
  // while and must be put back at the end.
  const bool own = dset == dataset;
  const int save_t1 = dset->sample_first, save_t2 = dset->sample_last;
  // Taken before the residual is added, as the count to trim back to. With 5 series the residual
  // becomes number 5, and trimming to 5 removes just that one.
  const int orig_v = dset->series_count;
  if (own) {
    // From here on there is no early return: each failure falls through to the end, where the
    // added series is dropped and the user's sample restored. A return in between would leave the
    // model's range in force.
    set_sample_range(dset, pmod->sample_first, pmod->sample_last);
  }
  char vname[VNAMELEN] = "";
  char *label = nullptr;
  double *uhat = get_fit_or_resid(pmod, dset, MQ_UHAT, vname, &label, &err);
  g_free(label);
  if (!err) {
    // The new series goes last, which is why the code below refers to it as series_count - 1.
    err = dataset_add_named_series(dset, "residual", uhat);
  }
  g_free(uhat);
  if (err) {
    gui_errmsg(err);
  } else if (bds) {
    // the dialog runs the test and records it, on the series just made
    bdstest_dialog(dset->series_count - 1, vwin_toplevel(vwin));
  } else {
    PrintBuffer *prn = nullptr;
    FreqDist *freq = nullptr;
    if (!bufopen(&prn)) {
      freq = get_freq(dset->series_count - 1, dset, NAN, NAN, 0, pmod->n_coeffs, O('Z'), &err);
      // Run only for the record it leaves on the model: there is no print buffer, as the visible
      // output comes from print_freq below.
      if (!err) {
        // the same record as "modtest --normality" attaches
        err = residual_normality_test(pmod, dset, O('S') | O('Q'), nullptr);
      }
      if (err) {
        gui_errmsg(err);
        vemzo_print_destroy(prn);
      } else {
        update_model_tests(vwin);
        add_model_command_to_stack("modtest --normality", pmod->id, 0);
        // with the series and data, so that the heading names the sample
        print_freq(freq, dset->series_count - 1, dset, prn);
        view_buffer_with_parent(vwin, prn, 78, 300, _("vemzo: residual dist."), ROLE_MODTEST,
                                nullptr);
        std::vector<double> mid(freq->midpt, freq->midpt + freq->numbins);
        std::vector<double> count(freq->f, freq->f + freq->numbins);
        // The bins' width is the distance between the first two midpoints, so 0.5 and 1.0 give
        // 0.5. A single bin has no neighbour to measure from and takes 1.0.
        double width = freq->numbins > 1 ? freq->midpt[1] - freq->midpt[0] : 1.0;
        int perr =
            plot_freq(freq->varname, mid, count, width, freq->n, 1, freq->xbar, freq->sdx, "");
        // A failed plot is only reported; the test is already logged and its window open.
        if (perr) {
          gui_errmsg(perr);
        }
      }
      free_freq(freq);
    }
  }
  // the residual series goes again, and the sample is the user's again
  trim_dataset(pmod, orig_v);
  if (own) {
    set_sample_range(dataset, save_t1, save_t2);
  }
}

void do_dwpval(GtkAction *, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  if (pmod == nullptr) {
    return;
  }
  int err = 0;
  // Computed before the buffer is opened, so a failure has nothing to clean up.
  double pv = get_DW_pvalue_for_model(pmod, dataset, &err);
  if (err) {
    gui_errmsg(err);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  pprintf(prn, "%s = %g\n", _("Durbin-Watson statistic"), pmod->durbin_watson);
  if (vemzo_model_get_int(pmod, "ldepvar") >= 1) {
    pputs(prn, _("Warning: the model contains a lagged dependent variable so DW is biased"));
    pputs(prn, "\n\n");
  } else {
    pputc(prn, '\n');
  }
  // A p-value that is not finite is replaced by a sentence, since neither it nor its complement
  // could be printed as a number.
  if (!std::isfinite(pv)) {
    pputs(prn, _("p-value is \"very small\" (the Imhof integral could not\n"
                 "be evaluated so a definite value is not available)"));
  } else {
    pputs(prn, _("H1: positive autocorrelation\n"));
    pprintf(prn, "   %s = %g\n", _("p-value"), pv);
    pputs(prn, _("H1: negative autocorrelation\n"));
    // The other tail is the complement: 0.03 against positive autocorrelation gives 0.97 against
    // negative.
    pprintf(prn, "   %s = %g\n", _("p-value"), 1.0 - pv);
  }
  char *title = vemzo_window_title(_("Durbin-Watson"));
  view_buffer_with_parent(vwin, prn, 78, 200, title, ROLE_PRINT, nullptr);
  g_free(title);
}

void do_reset(GtkAction *, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  if (pmod == nullptr || exact_fit(pmod)) {
    return;
  }
  // The position of each entry is the choice number used below for both the logged line and the
  // option, so reordering the list means reordering those too. N_ only marks the texts for
  // translation.
  const char *opts[] = {N_("squares and cubes"), N_("squares only"), N_("cubes only"),
                        N_("all variants")};
  int choice = radio_dialog(_("vemzo: RESET test"), _("RESET specification test"), opts, 4, 0,
                            CMD_RESET, vwin_toplevel(vwin));
  if (choice < 0) {
    return;
  }
  PrintBuffer *prn = nullptr;
  Dataset *dset = open_test_data(pmod, &prn);
  if (dset == nullptr) {
    return;
  }
  int err = 0;
  // Choices 0 and 3 both log a plain "reset": running all variants has no command line of its own
  // here.
  const char *line = choice == 1   ? "reset --squares-only"
                     : choice == 2 ? "reset --cubes-only"
                                   : "reset";
  if (choice < 3) {
    // Indexed by choice, which is 0 to 2 in this branch: 1 selects option U for squares only, 2
    // option C for cubes only.
    const OptionFlags variant[] = {0, O('U'), O('C')};
    err = reset_test(pmod, dset, O('S') | variant[choice], prn);
    if (err) {
      gui_errmsg(err);
      vemzo_print_destroy(prn);
    } else {
      show_stored_test(vwin, pmod, prn, line, _("vemzo: RESET test"), ROLE_RESET);
    }
  } else {
    // the three variants side by side, printed in full and kept out of the model
    for (OptionFlags v : {OptionFlags(0), O('U'), O('C')}) {
      // Without option S nothing is stored on the model. The first failure ends the loop, and the
      // shared buffer is then discarded together with any variants already printed.
      err = reset_test(pmod, dset, v, prn);
      if (err) {
        break;
      }
    }
    if (err) {
      gui_errmsg(err);
      vemzo_print_destroy(prn);
    } else {
      add_model_command_to_stack(line, pmod->id, 0);
      view_buffer_with_parent(vwin, prn, 60, 320, _("vemzo: RESET test"), ROLE_RESET, nullptr);
    }
  }
  release_model_data(pmod);
}

namespace {

// The Chow test from its dialog: a break observation or a dummy series.
void chow_from_dialog(ViewerWindow *vwin, Model *pmod) {
  // The dialog starts at the middle of the model's range: observations 10 to 50 give 10 + 40 / 2 =
  // 30.
  int brk = pmod->sample_first + (pmod->sample_last - pmod->sample_first) / 2;
  int dummy = 0;
  OptionFlags opt = 0;
  // The break must lie strictly inside the range. With two coefficients or fewer the dialog gets
  // no place to put an option, so opt stays 0 and the limited form below cannot be reached.
  if (chow_dialog(pmod->sample_first + 1, pmod->sample_last - 1, &brk, &dummy,
                  pmod->n_coeffs > 2 ? &opt : nullptr, vwin_toplevel(vwin)) < 0) {
    return;
  }
  if (opt & O('L')) {
    // the selection's callback runs the test with these, and takes them
    int *parms = g_new(int, 2);
    // Filled in and attached before the selection opens, because its callback looks them up on the
    // window. The window owns the array and frees it with g_free when the data are replaced or the
    // window goes.
    parms[0] = brk;
    parms[1] = dummy;
    g_object_set_data_full(G_OBJECT(vwin_toplevel(vwin)), "chowparms", parms, g_free);
    simple_selection_for_viewer(CMD_CHOW, _("vemzo: chow test"), real_limited_chow, vwin);
    return;
  }
  std::string line;
  // A positive series number means that a dummy was chosen and brk is ignored; otherwise the break
  // is logged by its observation label, not its index.
  if (dummy > 0) {
    line = std::string("chow ") + dataset->series_names[dummy] + " --dummy";
  } else {
    char obs[OBSLEN];
    line = std::string("chow ") + ntolabel(obs, brk, dataset);
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = dummy > 0 ? chow_test_from_dummy(dummy, pmod, dataset, O('S') | O('D'), prn)
                      : chow_test(brk, pmod, dataset, O('S'), prn);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  show_stored_test(vwin, pmod, prn, line.c_str(), _("vemzo: Chow test output"), ROLE_CHOW);
}

} // namespace

void do_chow_cusum(GtkAction *action, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  // The order matters for the messages: a model that is not OLS gets only the first refusal, and
  // an exact fit is looked at only for OLS models.
  if (pmod == nullptr || !ols_only(pmod) || exact_fit(pmod)) {
    return;
  }
  const std::string name = gtk_action_get_name(action);
  if (name == "chow") {
    chow_from_dialog(vwin, pmod);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  // Filled by the test and read again by plot_test_path after the result window is open.
  TestPath path;
  int err = 0;
  const char *line, *title;
  int role;
  if (name == "qlrtest") {
    err = QLR_test(pmod, dataset, O('S'), prn, &path);
    line = "qlrtest";
    title = _("vemzo: QLR test output");
    role = ROLE_QLRTEST;
  } else {
    // Every action name other than "chow" and "qlrtest" ends here, and only "cusum:r" selects the
    // squares form.
    const bool sq = name == "cusum:r";
    err = cusum_test(pmod, dataset, O('S') | (sq ? O('R') : 0), prn, &path);
    line = sq ? "cusum --squares" : "cusum";
    title = sq ? _("vemzo: CUSUMSQ test output") : _("vemzo: CUSUM test output");
    role = sq ? ROLE_CUSUMSQ : ROLE_CUSUM;
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  show_stored_test(vwin, pmod, prn, line, title, role);
  // The plot's command and option are worked out from role, so a new test added above needs its
  // own role handled here. A failed plot leaves the test stored and logged.
  err = plot_test_path(role == ROLE_QLRTEST ? CMD_QLRTEST : CMD_CUSUM,
                       role == ROLE_CUSUMSQ ? O('R') : 0, path, dataset);
  if (err) {
    gui_errmsg(err);
  }
}

void do_panel_tests(GtkAction *, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  if (vwin_model_of(vwin) == nullptr) {
    return;
  }
  // the fixed- and random-effects estimators these tests compare are not in the core yet
  not_available_yet(_("Panel model specification tests"));
}

void do_collin(GtkAction *, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  if (pmod == nullptr) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = 0;
  Dataset *dset = maybe_get_model_data(pmod, 0, &err);
  // Starts as a failure so that a VIF test that is skipped, because the data or the model do not
  // allow it, counts as not done in the checks below.
  int vif_err = err ? err : E_NOTIMP;
  int bkw_err = E_NOTIMP;
  if (!err && model_test_ok(CMD_VIF, 0, pmod, dset)) {
    vif_err = compute_vifs(pmod, dset, O('G'), prn);
    if (!vif_err) {
      add_model_command_to_stack("vif", pmod->id, 0);
    }
  }
  if (!err) {
    // Runs whatever became of the VIFs and prints into the same buffer, so one window can show
    // both. Each part is logged only if it succeeded.
    bkw_err = compute_bkw(pmod, dset, O('G'), prn);
    if (!bkw_err) {
      add_model_command_to_stack("bkw", pmod->id, 0);
    }
  }
  // One success is enough to open the window. When both fail, the VIF error is shown unless it is
  // E_NOTIMP, in which case the BKW error is shown instead.
  if (!vif_err || !bkw_err) {
    view_buffer_with_parent(vwin, prn, 78, 400, _("vemzo: collinearity"), ROLE_PRINT, nullptr);
  } else {
    if (!err) {
      gui_errmsg(vif_err != E_NOTIMP ? vif_err : bkw_err);
    }
    vemzo_print_destroy(prn);
  }
  // The model's data are released only if they were obtained, and after both computations have
  // finished with them.
  if (!err) {
    release_model_data(pmod);
  }
}

void do_leverage(GtkAction *, gpointer data) {
  ViewerWindow *vwin = as_vwin(data);
  Model *pmod = vwin_model_of(vwin);
  if (pmod == nullptr || exact_fit(pmod)) {
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = 0;
  // The matrix feeds two things: it is handed to the result window as its data and then read again
  // for the plot, so it must still exist when plot_model_leverage runs.
  Matrix *m = model_leverage(pmod, dataset, 0, prn, &err);
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return;
  }
  ViewerWindow *child = view_buffer_with_parent(
      vwin, prn, 78, 400, _("vemzo: leverage and influence"), ROLE_LEVERAGE, m);
  if (child != nullptr) {
    g_object_set_data(G_OBJECT(vwin_toplevel(child)), "model_ID", GINT_TO_POINTER(pmod->id));
  }
  // Logged directly and not through show_stored_test, because the analysis is run without option S
  // and adds no test to the model.
  add_model_command_to_stack("leverage", pmod->id, 0);
  err = plot_model_leverage(pmod, m, dataset);
  if (err) {
    gui_errmsg(err);
  }
}
