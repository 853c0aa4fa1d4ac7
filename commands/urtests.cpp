// Unit-root tests of the active series from the Variable menu and the
// cointegration tests from the Model menu: their options dialogs, the
// choices remembered for the run, the core calls and the recorded lines.
#include "commands/urtests.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/print.h>
#include <vemzo/tsa.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "selector/selector.h"
#include "windows/viewers.h"

namespace {

// Runs unit-root tests on the active series and cointegration tests on a chosen list, then shows
// and records the result. A unit-root run builds a UrDialog from the remembered choices, lets the
// user edit it, stores it back, turns it into option letters and calls the core test. The
// module-wide memory is read when a dialog is built and written when it closes; the lag order is
// written only after a successful run. The cointegration path keeps no memory here: it composes a
// command line, has the core parse it and works from the parsed record.
constexpr OptionFlags O(char c) {
  return vemzo_opt(c);
}

// What the user left in the dialogs, kept for the run.
struct UrMemory {
  // Positions in these arrays are the positions of the check boxes that ur_dialog_for lists for
  // the same test and kind of data, and ur_dialog_options reads them by index. Reordering or
  // adding a box means changing all three places together.
  std::array<int, 7> adf_ts{1, 0, 1, 1, 0, 0, 0};
  std::array<int, 3> adf_panel{0, 0, 1};
  std::array<int, 4> gls_ts{1, 1, 0, 0};
  std::array<int, 3> gls_panel{0, 0, 1};
  std::array<int, 3> kpss_ts{0, 0, 0};
  std::array<int, 3> kpss_panel{0, 0, 1};
  std::array<int, 1> llc{1};
  // Index into the three Levin-Lin-Chu radio entries, so 1 starts at the case with a constant.
  int llc_case = 1;
  int adf_crit = 0;  // AIC, BIC, t-statistic
  int gls_crit = 0;  // modified AIC, modified BIC
  // While negative, ur_dialog_for works out a starting order from the series length; 0 is a real
  // remembered order and must stay distinct from it.
  int ts_order = -1; // none yet
  int panel_order = 0;
};

UrMemory mem;

bool is_panel(const Dataset *dset) {
  return dset != nullptr && dset->structure == DS_STACKED_TIME_SERIES;
}

// The remembered boxes of the dialog for ci on this kind of data.
std::vector<int> remembered_boxes(int ci, bool panel) {
  // Copies the fixed array into a vector, so edits in the dialog leave the memory alone until
  // ur_dialog_keep stores them.
  auto v = [](const auto &a) { return std::vector<int>(a.begin(), a.end()); };
  switch (ci) {
  case CMD_ADF:
    return panel ? v(mem.adf_panel) : v(mem.adf_ts);
  case CMD_DFGLS:
    return panel ? v(mem.gls_panel) : v(mem.gls_ts);
  case CMD_KPSS:
    return panel ? v(mem.kpss_panel) : v(mem.kpss_ts);
  default:
    return v(mem.llc);
  }
}

// Entries beyond the shorter of the two sequences are ignored. A negative state marks a disabled
// box and is skipped; storing it would lose the user's earlier choice and leave the box disabled
// for later data that could use it.
template <size_t N> void store_boxes(std::array<int, N> &a, const std::vector<int> &v) {
  for (size_t i = 0; i < N && i < v.size(); i++) {
    if (v[i] >= 0) {
      a[i] = v[i] != 0;
    }
  }
}

// The valid span of series v within the sample: last minus first plus one
// (0 without any valid value).
int valid_span(const Dataset *dset, int v) {
  // Series 0 is refused along with numbers out of range, so the array access below stays within
  // the dataset.
  if (dset == nullptr || v < 1 || v >= dset->series_count) {
    return 0;
  }
  const double *x = dset->values[v];
  int a = dset->sample_first, b = dset->sample_last;
  // Trims missing values from both ends only; gaps inside still count. With a sample of 0 to 9 and
  // values missing at 0, 4 and 9, a stops at 1 and b at 8, giving 8. If everything is missing, a
  // ends one past b and the result is 0.
  while (a <= b && !std::isfinite(x[a])) {
    a++;
  }
  while (b >= a && !std::isfinite(x[b])) {
    b--;
  }
  return b >= a ? b - a + 1 : 0;
}

// Truncates scale times the fourth root of T/100. For T = 200 the root is about 1.189, so scale 12
// gives 14 and scale 4 gives 4. A T of 0 gives 0.
int power_quarter_order(double scale, double T) {
  return T > 0 ? static_cast<int>(scale * std::pow(T / 100.0, 0.25)) : 0;
}

// Maps the entry picked in adf_test_down_selector to the word the core receives, so the cases must
// follow the order of that list. Entries without a case of their own, including -1 for no
// selection, fall back to AIC.
const char *crit_word(int ci, int crit) {
  if (ci == CMD_DFGLS) {
    return crit == 1 ? "BIC" : "AIC";
  }
  return crit == 1 ? "BIC" : crit == 2 ? "tstat" : "AIC";
}

// The core's code of the recorded command word (ADF-GLS is adf --gls).
int word_code(int ci) {
  return ci == CMD_DFGLS ? CMD_ADF : ci;
}

// The data pointer is the int given to adf_test_down_selector; in unit_root_test that is the crit
// field of the dialog on its stack.
void switch_test_down_opt(GtkComboBox *combo, gpointer data) {
  *static_cast<int *>(data) = gtk_combo_box_get_active(combo);
}

} // namespace

GtkWidget *adf_test_down_selector(int ci, int *active) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = gtk_label_new(_("criterion"));
  GtkWidget *combo = gtk_combo_box_text_new();
  if (ci == CMD_DFGLS) {
    combo_box_append_text(combo, _("modified AIC"));
    combo_box_append_text(combo, _("modified BIC"));
  } else {
    combo_box_append_text(combo, _("AIC"));
    combo_box_append_text(combo, _("BIC"));
    combo_box_append_text(combo, _("t-statistic"));
  }
  // The starting entry is set before the handler is connected, so setting it does not write back
  // into *active.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), *active);
  atk_object_set_name(gtk_widget_get_accessible(combo), _("Test-down criterion"));
  g_signal_connect(combo, "changed", G_CALLBACK(switch_test_down_opt), active);
  gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 25);
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 0);
  return hbox;
}

// Only reads the remembered choices, never changes them. A null dset is treated as a time series
// of span 0, which leaves an order of 0 as the only one allowed.
UrDialog ur_dialog_for(int ci, const Dataset *dset, int v) {
  UrDialog d;
  d.ci = ci;
  d.panel = is_panel(dset);
  const bool kpss = ci == CMD_KPSS;
  d.spin_label = kpss ? N_("Lag order for KPSS test:") : N_("Lag order for ADF test:");

  // the lag order's range and start
  if (d.panel) {
    // The floor of 0 keeps the maximum from falling below order_min, which std::clamp requires
    // further down.
    d.order_max = std::max(dset->frequency / 2, 0);
    d.order = kpss ? power_quarter_order(4, dset->frequency) : mem.panel_order;
  } else {
    const int T = valid_span(dset, v);
    d.order_max = std::max(T / 2, 0);
    if (kpss) {
      // KPSS starts from the rule for the series at hand each time and ignores any remembered
      // order.
      d.order = power_quarter_order(4, T);
    } else {
      d.order = mem.ts_order >= 0 ? mem.ts_order : power_quarter_order(12, T);
    }
  }
  // A remembered or computed order can exceed what this series allows. With 10 valid observations
  // the ADF rule gives 6 but the maximum is 5, so the dialog starts at 5; an order of 20 kept from
  // a longer series is cut the same way.
  d.order = std::clamp(d.order, d.order_min, d.order_max);

  static const char *level_diff[] = {N_("use level of variable"),
                                     N_("use first difference of variable")};
  // panel ADF-GLS and KPSS; their help is kept above the dialog (code 0)
  static const std::vector<const char *> panel_trend_checks = {
      N_("include a trend"), N_("use first difference of variable"),
      N_("show individual test results")};
  // The vector must have one state per entry of checks, because the dialog receives the number of
  // checks together with this vector's data.
  d.active = remembered_boxes(ci, d.panel);
  switch (ci) {
  case CMD_ADF:
    d.title = _("vemzo: ADF test");
    d.criterion = true;
    d.crit = mem.adf_crit;
    if (d.panel) {
      d.checks = {N_("test down from maximum lag order"), N_("use first difference of variable"),
                  N_("show individual test results")};
      d.radios = {N_("with constant"), N_("with constant and trend")};
      // Changes only the order in which labels are shown; the states in active still follow
      // checks.
      d.radios_first = true;
      d.help = 0;
    } else {
      d.checks = {N_("test down from maximum lag order"),
                  N_("test without constant"),
                  N_("with constant"),
                  N_("with constant and trend"),
                  N_("with constant, trend and trend squared"),
                  N_("include seasonal dummies"),
                  N_("show regression results")};
      d.radios = {level_diff[0], level_diff[1]};
      d.group_min = 1;
      d.group_max = 5;
      d.seasonal_box = 5;
      d.help = CMD_ADF;
    }
    break;
  case CMD_DFGLS:
    d.title = _("vemzo: ADF-GLS test");
    if (d.panel) {
      d.checks = panel_trend_checks;
    } else {
      d.checks = {N_("test down from maximum lag order"), N_("use Perron-Qu method"),
                  N_("include a trend"), N_("show regression results")};
      d.radios = {level_diff[0], level_diff[1]};
      d.criterion = true;
      d.crit = mem.gls_crit;
      d.help = CMD_DFGLS;
    }
    break;
  case CMD_KPSS:
    d.title = _("vemzo: KPSS test");
    if (d.panel) {
      d.checks = panel_trend_checks;
    } else {
      d.checks = {N_("include a trend"), N_("include seasonal dummies"),
                  N_("show regression results")};
      d.radios = {level_diff[0], level_diff[1]};
      d.seasonal_box = 1;
      d.help = CMD_KPSS;
    }
    break;
  default:
    d.title = _("vemzo: Levin-Lin-Chu test");
    d.checks = {N_("show individual results")};
    d.radios = {N_("test without constant"), N_("with constant"), N_("with constant and trend")};
    d.radio = mem.llc_case;
    d.help = CMD_LEVINLIN;
    break;
  }
  // data without seasons cannot take seasonal dummies
  if (d.seasonal_box >= 0 && dset != nullptr && dset->frequency < 2) {
    // The negative state disables the box, counts as unticked in ur_dialog_options and is passed
    // over by store_boxes.
    d.active[d.seasonal_box] = -1;
  }
  return d;
}

void ur_dialog_keep(const UrDialog &d) {
  switch (d.ci) {
  case CMD_ADF:
    d.panel ? store_boxes(mem.adf_panel, d.active) : store_boxes(mem.adf_ts, d.active);
    mem.adf_crit = d.crit;
    break;
  case CMD_DFGLS:
    d.panel ? store_boxes(mem.gls_panel, d.active) : store_boxes(mem.gls_ts, d.active);
    // The panel form shows no criterion list, so its crit is just the default 0 and saving it
    // would overwrite the time-series choice.
    if (!d.panel) {
      mem.gls_crit = d.crit;
    }
    break;
  case CMD_KPSS:
    d.panel ? store_boxes(mem.kpss_panel, d.active) : store_boxes(mem.kpss_ts, d.active);
    break;
  default:
    store_boxes(mem.llc, d.active);
    mem.llc_case = d.radio;
    break;
  }
}

OptionFlags ur_dialog_options(const UrDialog &d) {
  // Disabled boxes hold a negative state and so count as off, as does an index past the end.
  auto on = [&d](int i) { return i < static_cast<int>(d.active.size()) && d.active[i] > 0; };
  OptionFlags opt = 0;
  auto set = [&opt](bool b, char c) {
    if (b) {
      opt |= O(c);
    }
  };
  switch (d.ci) {
  case CMD_ADF:
    if (d.panel) {
      set(on(0), 'E');
      set(on(1), 'F');
      set(on(2), 'V');
      set(d.radio == 1, 'T');
    } else {
      set(on(0), 'E');
      set(on(1), 'N');
      set(on(2), 'C');
      set(on(3), 'T');
      set(on(4), 'R');
      set(on(5), 'D');
      set(on(6), 'V');
      set(d.radio == 1, 'F');
    }
    break;
  case CMD_DFGLS:
    // Marks the run as ADF-GLS, since it shares the adf command. With the first-run time-series
    // boxes the letters are G, E, U and C: C is added whenever no trend is chosen, and U needs
    // testing down as well.
    opt |= O('G');
    if (d.panel) {
      set(on(0), 'T');
      set(on(1), 'F');
      set(on(2), 'V');
    } else {
      set(on(0), 'E');
      set(on(0) && on(1), 'U');
      set(on(2), 'T');
      set(on(3), 'V');
      set(d.radio == 1, 'F');
    }
    set(!(opt & O('T')), 'C');
    break;
  case CMD_KPSS:
    set(on(0), 'T');
    if (d.panel) {
      set(on(1), 'F');
      set(on(2), 'V');
    } else {
      set(on(1), 'D');
      set(on(2), 'V');
      set(d.radio == 1, 'F');
    }
    break;
  default:
    set(d.radio == 0, 'N');
    set(d.radio == 2, 'T');
    set(on(0), 'V');
    break;
  }
  if (opt & O('E')) {
    // Stored under the adf command for ADF-GLS too, because word_code records both tests as adf
    // and unit_root_test reads the value back from there.
    set_optval_string(CMD_ADF, O('E'), crit_word(d.ci, d.crit));
    if (d.order == 0) {
      // nothing to test down from; Perron-Qu goes only with testing down
      opt &= ~(O('E') | O('U'));
    }
  }
  return opt;
}

std::string ur_command_line(int ci, int order, const char *vname, OptionFlags opt) {
  const int wci = word_code(ci);
  // There is no blank between the series name and the options, so the text from print_flags has to
  // bring its own.
  char *line =
      g_strdup_printf("%s %d %s%s", vemzo_command_word(wci), order, vname, print_flags(opt, wci));
  std::string s = line;
  g_free(line);
  return s;
}

void ur_keep_order(int ci, bool panel, int order) {
  if (panel) {
    // A panel KPSS run also changes this, so a later panel ADF dialog starts from the order used
    // there, although KPSS itself never reads it.
    mem.panel_order = order;
  } else if (ci == CMD_ADF || ci == CMD_DFGLS) {
    mem.ts_order = order;
  }
}

void ur_forget_choices(void) {
  mem = UrMemory();
}

int unit_root_test(int ci) {
  const int v = mdata_active_var();
  if (dataset == nullptr || v < 1 || v >= dataset->series_count) {
    errbox(_("Please select a series first"));
    return E_DATA;
  }
  UrDialog d = ur_dialog_for(ci, dataset, v);

  std::vector<const char *> labels;
  if (d.radios_first) {
    labels.insert(labels.end(), d.radios.begin(), d.radios.end());
    labels.insert(labels.end(), d.checks.begin(), d.checks.end());
  } else {
    labels.insert(labels.end(), d.checks.begin(), d.checks.end());
    labels.insert(labels.end(), d.radios.begin(), d.radios.end());
  }
  if (d.criterion) {
    // Must come before checks_dialog, which shows the extra widget beside box 0. The list writes
    // straight into d.crit, so d must stay in place while the dialog is open.
    set_checks_dialog_extra(0, adf_test_down_selector(ci, &d.crit));
  }
  // A negative count tells checks_dialog that the radio labels come first, matching the order in
  // which labels was just filled.
  const int nradios = static_cast<int>(d.radios.size());
  int ret =
      checks_dialog(d.title.c_str(), nullptr, labels.data(), static_cast<int>(d.checks.size()),
                    d.active.data(), d.group_min, d.group_max, d.radios_first ? -nradios : nradios,
                    &d.radio, &d.order, _(d.spin_label), d.order_min, d.order_max, d.help, nullptr);
  // Comes before the test for cancelling, so ticked boxes survive a cancel; the lag order is kept
  // only further down, after success.
  ur_dialog_keep(d);
  if (ret < 0) {
    return -1;
  }
  const OptionFlags opt = ur_dialog_options(d);

  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return E_ALLOC;
  }
  // Core lists carry their length in element 0, so this is a list of one series.
  const int list[2] = {1, v};
  int err = 0;
  if (ci == CMD_KPSS) {
    err = kpss_test(d.order, list, dataset, opt, prn);
  } else if (ci == CMD_LEVINLIN) {
    const int orders[2] = {1, d.order};
    err = levin_lin_test(v, orders, dataset, opt, prn);
  } else {
    // Reads back the criterion that ur_dialog_options stored. At order 0 that function has dropped
    // E, and the test gets no criterion.
    const char *crit = (opt & O('E')) ? get_optval_string(CMD_ADF, O('E')) : nullptr;
    err = adf_test(d.order, list, dataset, opt, crit, prn);
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return err;
  }
  // Recording and keeping the order wait until the test has succeeded, so a failed run leaves
  // neither a line in the log nor a new starting order.
  add_command_to_stack(ur_command_line(ci, d.order, dataset->series_names[v], opt).c_str(), 0);
  ur_keep_order(ci, d.panel, d.order);
  view_buffer(prn, 78, 350, d.title.c_str(), ci, nullptr);
  return 0;
}

void ur_callback(GtkAction *action, gpointer) {
  const char *name = action != nullptr ? gtk_action_get_name(action) : "";
  // ADF-GLS is matched by its action name because its command word is adf, which would select the
  // plain ADF test.
  const int ci = strcmp(name, "dfgls") == 0 ? CMD_DFGLS : vemzo_command_number(name);
  if (ci == CMD_ADF || ci == CMD_DFGLS || ci == CMD_KPSS || ci == CMD_LEVINLIN) {
    unit_root_test(ci);
  }
}

int do_coint(Selector *sr) {
  const char *list = selector_list(sr);
  // Skips leading blanks, so a selection made up only of blanks counts as empty below.
  while (list != nullptr && *list == ' ') {
    list++;
  }
  const int ci = selector_code(sr);
  const OptionFlags opt = selector_get_opts(sr);
  if (list == nullptr || *list == '\0' || dataset == nullptr) {
    return 1;
  }
  get_lib_cmd()->opt = opt;
  if (ci == CMD_COINT) {
    const auto *crit = static_cast<const char *>(selector_get_extra_data(sr));
    if ((opt & O('E')) && crit != nullptr) {
      // The option receives its own copy of the criterion, which is not freed here.
      push_option_param(CMD_COINT, O('E'), g_strdup(crit));
    } else if (opt & O('E')) {
      // a criterion left from an earlier run must not come back
      set_optval_string(CMD_COINT, O('E'), nullptr);
    }
    lib_command_sprintf("coint %s%s", list, print_flags(opt, CMD_COINT));
  } else {
    lib_command_sprintf("johansen %s%s", list, print_flags(opt, CMD_COINT2));
  }
  int err = parse_lib_command();
  if (err) {
    gui_errmsg(err);
    return 1;
  }
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return 1;
  }
  // The order and list come from the parsed line, so the test uses exactly what will be recorded.
  const CommandRecord *cmd = get_lib_cmd();
  VarSystem *jvar = nullptr; // the Johansen window's data
  if (ci == CMD_COINT) {
    const char *crit = (cmd->opt & O('E')) ? get_optval_string(CMD_COINT, O('E')) : nullptr;
    err = engle_granger_test(cmd->order, cmd->list, dataset, cmd->opt, crit, prn);
  } else {
    jvar = johansen_test(cmd->order, cmd->list, dataset, cmd->opt, prn);
    // Johansen failures arrive in two forms, a null result or an error code inside the returned
    // system; both become err.
    err = jvar == nullptr ? E_DATA : jvar->error;
    if (err) {
      vemzo_var_free(jvar);
    }
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
    return err;
  }
  real_record_lib_command(0);
  // The window takes over the output and, for Johansen, the system used by its menus; for
  // Engle-Granger jvar is still null.
  if (view_buffer(prn, 78, 400, _("vemzo: cointegration test"),
                  ci == CMD_COINT ? static_cast<int>(CMD_COINT) : static_cast<int>(ROLE_COINT2),
                  jvar) == nullptr) {
    vemzo_var_free(jvar); // no window took it
  }
  return 0;
}
