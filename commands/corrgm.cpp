// Correlograms and periodograms of series and residuals, and the Chow test
// limited to some regressors.
#include "commands/corrgm.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/calendar.h>
#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/modeltests.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "dialogs/pergmdlg.h"
#include "dialogs/selectdlg.h"
#include "selector/selector.h"
#include "windows/viewers.h"

namespace {

// A (no partial autocorrelations) and B (Bartlett standard errors), as the
// user left them in the last correlogram dialog.
OptionFlags corrgm_opt = 0;

// Both sample bounds are included in the count, hence the 1 added: a sample running from index 4
// to index 23 has 20 observations. Observations outside the current sample don't count, so lag
// limits follow the sample and not the whole dataset.
int sample_length(const Dataset *dset) {
  return dset->sample_last - dset->sample_first + 1;
}

// The series the main window has chosen, as a name for a command line.
const char *active_series_name(const Dataset *dset) {
  const int v = mdata != nullptr ? mdata->active_var : 0;
  // A missing main window gives 0 above, so it ends here together with series 0 and with an index
  // past the end of the dataset. The name returned belongs to the dataset and must not be freed.
  if (v < 1 || v >= dset->series_count) {
    return nullptr;
  }
  return dset->series_names[v];
}

// Runs one menu line through the parser: the parsed series, or -1 after the
// error was shown.
int parsed_series(void) {
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return -1;
  }
  const CommandRecord *cmd = get_lib_cmd();
  // The first element of a list is its length and the series numbers follow, so a list holding
  // just series 7 is {1, 7}. An empty or missing list is refused before list[1] is read.
  if (cmd->list == nullptr || cmd->list[0] < 1) {
    gui_errmsg(E_DATA);
    return -1;
  }
  return cmd->list[1];
}

// Runs a menu's command on the main window's chosen series: line(name) writes the command line
// for it, run(v) does the work on the parsed series, and the line goes to the command log when
// that succeeds. The run's error (E_DATA when no series is chosen), or -1 after the parser's
// error was shown.
template <typename Line, typename Run>
int run_on_active_series(const Dataset *dset, Line line, Run run) {
  const char *vname = active_series_name(dset);
  if (vname == nullptr) {
    return E_DATA;
  }
  line(vname);
  // The series number is taken from the parsed line instead of from active_var, so the work is
  // done on exactly what the recorded line says.
  int v = parsed_series();
  if (v < 0) {
    // A caller must tell the two failures apart: -1 has had its message, so a second box would
    // repeat it, while an error from run(v), or E_DATA for no series, is still to be shown.
    return -1;
  }
  int err = run(v);
  if (!err) {
    real_record_lib_command(0);
  }
  return err;
}

// Shows the printout in a text window, or the error (and drops the printout).
void show_printout(int err, PrintBuffer *prn, int hsize, int vsize, const char *title, int role) {
  // The printout is given up here in both cases, destroyed on an error and handed to the viewer
  // otherwise, so callers must not touch prn afterwards. The title stays theirs to free.
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
  } else {
    view_buffer(prn, hsize, vsize, title, role, nullptr);
  }
}

} // namespace

int do_xcorrgm(Selector *sr) {
  std::string list;
  if (sr != nullptr) {
    const char *l = selector_list(sr);
    list = l != nullptr ? l : "";
  } else if (char *l = main_window_selection_as_string()) {
    list = l;
    g_free(l);
  }
  if (list.empty() || dataset == nullptr) {
    return 1;
  }
  // The highest lag is a quarter of the sample, rounded down: 50 observations allow lags up to 12,
  // and 3 observations give 0, which leaves no valid order and ends below with E_TOOFEW.
  const int maxorder = sample_length(dataset) / 4;
  if (maxorder < 1) {
    gui_errmsg(E_TOOFEW);
    return 0;
  }
  // The default order may exceed the quarter-sample limit in a short sample, so it is cut down to
  // lie inside the range the spin dialog offers.
  int order = std::min(auto_acf_order(sample_length(dataset)), maxorder);
  char *title = vemzo_window_title(_("cross-correlogram"));
  GtkWidget *parent = sr != nullptr ? selector_get_window(sr) : nullptr;
  if (spin_dialog(title, nullptr, &order, _("Lag order:"), 1, maxorder, 0, parent) < 0) {
    g_free(title);
    return 0;
  }
  // There is no blank between the command word and the list, so the list text has to bring its
  // own: " x y" with order 12 gives "xcorrgm x y 12".
  lib_command_sprintf("xcorrgm%s %d", list.c_str(), order);
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    g_free(title);
    return 1;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    g_free(title);
    return 0;
  }
  // the plot goes to the program's graph window
  err = xcorrgram(get_lib_cmd()->list, order, dataset, vemzo_opt('U'), prn);
  if (!err) {
    real_record_lib_command(0);
  }
  show_printout(err, prn, 60, 300, title, ROLE_XCORRGM);
  g_free(title);
  return 0;
}

OptionFlags corrgm_options(void) {
  return corrgm_opt;
}

void real_do_corrgm(Dataset *dset, int resid, int nparam, GtkWidget *parent) {
  if (dset == nullptr) {
    return;
  }
  const int T = sample_length(dset);
  // The dialog offers lags from 1 to T - 1, a range that is empty below two observations.
  if (T < 2) {
    gui_errmsg(E_TOOFEW);
    return;
  }
  int order = auto_acf_order(T);
  const char *labels[] = {N_("Show partial autocorrelations"), N_("Use Bartlett standard errors")};
  // The first box is the reverse of its option, since A means that partial autocorrelations are
  // left out: with A and B both set the boxes start as {0, 1}. The assignment to corrgm_opt after
  // the dialog turns the first one round again.
  int active[2] = {(corrgm_opt & vemzo_opt('A')) ? 0 : 1, (corrgm_opt & vemzo_opt('B')) ? 1 : 0};
  char *title = vemzo_window_title(_("correlogram"));
  int ret = checks_dialog(title, nullptr, labels, 2, active, 0, 0, 0, nullptr, &order,
                          _("Maximum lag:"), 1, T - 1, CMD_CORRGM, parent);
  if (ret < 0) {
    g_free(title);
    return;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    g_free(title);
    return;
  }
  // The choices are stored once the dialog has been accepted, so cancelling leaves the earlier
  // ones in force. U is added to the local copy alone, which keeps corrgm_options() down to A and
  // B.
  corrgm_opt = (active[0] ? 0 : vemzo_opt('A')) | (active[1] ? vemzo_opt('B') : 0);
  // the plot goes to the program's graph window
  const OptionFlags opt = corrgm_opt | vemzo_opt('U');
  int err = 0;
  // A residual is the last series of dset and has no command line of its own, so this branch calls
  // the core directly and records nothing.
  if (resid) {
    err = corrgram(dset->series_count - 1, order, nparam, dset, opt | vemzo_opt('R'), prn);
  } else {
    err = run_on_active_series(
        dset, [order](const char *vname) { lib_command_sprintf("corrgm %s %d", vname, order); },
        [&](int v) { return corrgram(v, order, 0, dset, opt, prn); });
    // The parser's error has been shown already, so the printout is dropped here; passing -1 on to
    // show_printout would bring up a second box.
    if (err < 0) {
      vemzo_print_destroy(prn);
      g_free(title);
      return;
    }
  }
  show_printout(err, prn, 78, 360, title, ROLE_CORRGM);
  g_free(title);
}

void corrgm_callback(GtkAction *, gpointer) {
  // The check comes before the dialog opens. Without it run_on_active_series would discover the
  // missing series after the user had already chosen a lag order.
  if (dataset == nullptr || active_series_name(dataset) == nullptr) {
    errbox(_("Please select a series first"));
    return;
  }
  real_do_corrgm(dataset, 0, 0, nullptr);
}

void real_do_pergm(Dataset *dset, int resid, GtkWidget *parent) {
  if (dset == nullptr) {
    return;
  }
  const int T = sample_length(dset);
  // The dialog takes widths from 2 to T / 2, so 4 observations are the fewest that leave a choice
  // (2 to 2); with 3 the upper end would be 1.
  if (T < 4) {
    gui_errmsg(E_TOOFEW);
    return;
  }
  OptionFlags opt = 0;
  int order = auto_spectrum_order(T, vemzo_opt('O'));
  if (pergm_dialog(&opt, &order, 2, T / 2, parent) < 0) {
    return;
  }
  if (!(opt & vemzo_opt('O'))) {
    order = 0; // a window width goes only with the Bartlett window
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  int err = 0;
  if (resid) {
    const int v = dset->series_count - 1;
    // The function gets a bare array and a length, not the dataset, so the pointer is moved to the
    // first observation of the sample by hand.
    err = residual_periodogram(dset->values[v] + dset->sample_first, T, order, opt | vemzo_opt('U'),
                               prn);
  } else {
    const std::string flags = print_flags(opt, CMD_PERGM);
    err = run_on_active_series(
        dset,
        [&](const char *vname) {
          // Order 0 means that no window width applies, and it is then left out of the line: width
          // 8 gives "pergm x 8" and 0 gives "pergm x", each followed by the flags.
          if (order > 0) {
            lib_command_sprintf("pergm %s %d%s", vname, order, flags.c_str());
          } else {
            lib_command_sprintf("pergm %s%s", vname, flags.c_str());
          }
        },
        [&](int v) {
          // The options come back from the parsed line, so the run matches what is logged. U is
          // added at this point and therefore doesn't appear in the recorded command.
          return periodogram(v, order, dset, get_lib_cmd()->opt | vemzo_opt('U'), prn);
        });
    if (err < 0) {
      vemzo_print_destroy(prn);
      return;
    }
  }
  char *title = vemzo_window_title(_("periodogram"));
  show_printout(err, prn, 60, 400, title, ROLE_PERGM);
  g_free(title);
}

int real_limited_chow(Selector *sr) {
  auto *vwin = static_cast<ViewerWindow *>(selector_get_data(sr));
  if (vwin == nullptr || vwin->data == nullptr || dataset == nullptr) {
    return 0;
  }
  auto *pmod = static_cast<Model *>(vwin->data);
  GObject *top = G_OBJECT(vwin_toplevel(vwin));
  const char *text = selector_list(sr);
  // This test has to stay ahead of the stealing of "chowparms": returning 1 keeps the selector
  // open, and the next attempt still needs them on the window.
  if (text == nullptr || *text == '\0') {
    warnbox(_("You must select at least one regressor"));
    return 1;
  }
  // Stealing takes the array off the widget without running its destroy function, so it belongs to
  // this function now and is freed as soon as both numbers are read.
  auto *parms = static_cast<int *>(g_object_steal_data(top, "chowparms"));
  if (parms == nullptr) {
    gui_errmsg(E_DATA);
    return 0;
  }
  const int obs = parms[0], dummy = parms[1];
  g_free(parms);
  int err = 0;
  int *list = vemzo_list_from_varnames(text, dataset, &err);
  if (!err) {
    err = remember_list(list, "chow_args_", nullptr);
  }
  if (!err) {
    err = push_option_param(CMD_CHOW, vemzo_opt('L'), g_strdup("chow_args_"));
  }
  if (err) {
    gui_errmsg(err);
    vemzo_list_free(list);
    return 0;
  }
  // The text may or may not start with a blank; either way one blank follows the equals sign, as
  // in "list chow_args_ = x y". This line is stacked before the chow line, which refers to the
  // list by name.
  char *lline = g_strdup_printf("list chow_args_ =%s%s", *text == ' ' ? "" : " ", text);
  add_command_to_stack(lline, 0);
  g_free(lline);

  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    vemzo_list_free(list);
    return 0;
  }
  char *line = nullptr;
  // A valid dummy series decides the split by itself; with 0 the break observation is used
  // instead, and the log then gets its label, not its index.
  if (dummy > 0 && dummy < dataset->series_count) {
    line = g_strdup_printf("chow %s --dummy --limit-to=chow_args_", dataset->series_names[dummy]);
    err = chow_test_from_dummy(dummy, pmod, dataset,
                               vemzo_opt('L') | vemzo_opt('S') | vemzo_opt('D'), prn);
  } else {
    char lab[OBSLEN];
    ntolabel(lab, obs, dataset);
    line = g_strdup_printf("chow %s --limit-to=chow_args_", lab);
    err = chow_test(obs, pmod, dataset, vemzo_opt('L') | vemzo_opt('S'), prn);
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
  } else {
    update_model_tests(vwin);
    add_model_command_to_stack(line, pmod->id, 0);
    view_buffer_with_parent(vwin, prn, 78, 400, _("vemzo: Chow test output"), ROLE_CHOW, nullptr);
  }
  g_free(line);
  vemzo_list_free(list);
  return 0;
}

int regular_ts_plot(int v) {
  if (dataset == nullptr || v < 1 || v >= dataset->series_count) {
    return E_DATA;
  }
  const int list[2] = {1, v};
  int err = gnuplot(list, nullptr, dataset, vemzo_opt('O') | vemzo_opt('T'), "");
  if (!err) {
    char *line = g_strdup_printf("gnuplot %s --time-series --with-lines", dataset->series_names[v]);
    add_command_to_stack(line, 0);
    g_free(line);
  }
  return err;
}

int maybe_reorder_list(std::string *list, DialogOptions *opts) {
  int err = 0;
  int *ids = vemzo_list_from_varnames(list->c_str(), dataset, &err);
  if (err) {
    vemzo_list_free(ids);
    return err;
  }
  const int n = ids != nullptr ? ids[0] : 0;
  if (n == 0) {
    vemzo_list_free(ids);
    return E_DATA;
  }
  const int xv = select_var_from_list_with_opt(ids, _("X-axis variable"), opts, 0, nullptr);
  if (xv < 0) {
    vemzo_list_free(ids);
    return 1;
  }
  // If the chosen series is last already, *list keeps its text untouched. Otherwise the two trade
  // places: for a, b, c with a chosen, the result is " c b a", so the order of the others can
  // change too.
  if (ids[n] != xv) {
    for (int i = 1; i < n; i++) {
      if (ids[i] == xv) {
        std::swap(ids[i], ids[n]);
        break;
      }
    }
    list->clear();
    for (int i = 1; i <= n; i++) {
      *list += ' ';
      *list += dataset->series_names[ids[i]];
    }
  }
  vemzo_list_free(ids);
  return 0;
}
