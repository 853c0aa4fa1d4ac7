// The Chow-test, forecast and add-observations dialogs, on one range record and one pair of
// observation spin buttons that show observation labels.
#include "dialogs/rangedlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <glib/gi18n.h>

#include "commands/genr_cmds.h"
#include "commands/library.h"
#include "commands/subsample.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/varlist.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "dialogs/dialogs.h"
#include "dialogs/selectdlg.h"
#include "models/session.h"
#include "windows/menustate.h"
#include "vemzo/calendar.h"
#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/model.h"
#include "vemzo/panel.h"
#include "vemzo/sample.h"
#include "vemzo/statistics.h"
#include "vemzo/uservar.h"

namespace {

// Maps a capital letter to its own bit, so 'A' gives 1, 'B' gives 2 and 'L' gives 1 << 11 = 2048.
// The letter must be a capital, because a lower-case one would shift by 32 or more.
OptionFlags opt_bit(char c) {
  return OptionFlags(1) << (c - 'A');
}

// False with no dataset loaded and also for panel data, so callers need no null check of their own
// before offering time-series choices.
bool time_series_data() {
  return dataset != nullptr &&
         (dataset->structure == DS_TIME_SERIES || dataset->structure == DS_SPECIAL_TIME_SERIES);
}

// A null label gives a bare box around the widget, so the untranslated marker strings of the
// callers pass through _() only when there is something to translate.
GtkWidget *labelled(GtkWidget *w, const char *label) {
  GtkWidget *vb = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  if (label != nullptr) {
    gtk_box_pack_start(GTK_BOX(vb), gtk_label_new(_(label)), FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(vb), w, FALSE, FALSE, 0);
  return vb;
}

// The start button and, unless t2_min and t2_max are both 0, the end button. Layout 1: the
// blurb above the box; layout 2: the blurb at the left inside it.
GtkWidget *obs_spinbox(RangeSetting *rs, const char *blurb, const char *slabel, const char *elabel,
                       int t1_min, int t1_max, int t1, int t2_min, int t2_max, int t2, int layout) {
  // pd is the page increment of both buttons, and in a panel also the step. The fallback to 1
  // keeps it usable with no dataset or a zero frequency.
  const int pd = dataset != nullptr && dataset->frequency > 0 ? dataset->frequency : 1;
  const bool panel = dataset != nullptr && dataset->structure == DS_STACKED_TIME_SERIES;
  // Decided before the panel adjustment below, which can raise t2_min above 0. The Chow dialog
  // passes zeros for the whole end range, and testing afterwards could make an unwanted end button
  // appear.
  const bool two = !(t2_min == 0 && t2_max == 0);
  int step = 1;
  // In a panel the buttons move by whole units, and equal limits are pulled apart by one unit so
  // that the range keeps at least one. With pd = 10, 50 observations and 0..49 for both ends, the
  // start gets 0..39 and the end 10..49. The max and the obs_count test keep both limits inside
  // the data when it holds a single unit.
  if (panel) {
    if (t1_max == t2_max) {
      t1_max = std::max(t1_max - pd, 0);
    }
    step = pd;
    if (t1_min == t2_min) {
      t2_min = t2_min + pd < dataset->obs_count ? t2_min + pd : dataset->obs_count - 1;
    }
  }
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(rs->dialog));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  if (blurb != nullptr && layout == 1) {
    gtk_box_pack_start(GTK_BOX(ca), gtk_label_new(_(blurb)), FALSE, FALSE, 5);
  } else if (blurb != nullptr && layout == 2) {
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_(blurb)), FALSE, FALSE, 5);
  }
  // Equal widths suit a row that holds only the buttons; with the blurb packed into the same row
  // they would stretch each button to the width of the text.
  if (layout != 2 || blurb == nullptr) {
    gtk_box_set_homogeneous(GTK_BOX(hbox), TRUE);
  }
  // The page size of 0 matters: GTK stops the value at upper minus page size, so any other number
  // would make the last observation unreachable. The button takes over the adjustment, which means
  // rs->start_adj is valid only as long as the dialog lives.
  rs->start_adj = gtk_adjustment_new(t1, t1_min, t1_max, step, pd, 0);
  rs->start_button = obs_button_new(rs->start_adj, dataset, two ? OBS_BUTTON_START : 0);
  gtk_widget_set_name(rs->start_button, "obs-start");
  gtk_box_pack_start(GTK_BOX(hbox), labelled(rs->start_button, slabel), FALSE, FALSE, 5);
  if (two) {
    rs->end_adj = gtk_adjustment_new(t2, t2_min, t2_max, step, pd, 0);
    rs->end_button = obs_button_new(rs->end_adj, dataset, OBS_BUTTON_END);
    gtk_widget_set_name(rs->end_button, "obs-end");
    gtk_box_pack_start(GTK_BOX(hbox), labelled(rs->end_button, elabel), FALSE, FALSE, 5);
    // Linked in both directions, and only after both buttons hold their opening values, so
    // building the row does not make one push the other.
    obs_button_set_partner(rs->start_button, rs->end_button);
    obs_button_set_partner(rs->end_button, rs->start_button);
  }
  return hbox;
}

// OK of a range dialog: the chosen start and end go to the caller; the dialog closes.
void set_obs_from_dialog(GtkWidget *, RangeSetting *rs) {
  // A dialog with a single button leaves end_adj null, and a caller that wants no result passes a
  // null pointer; either way that end is skipped. The update call first turns text still being
  // typed into the adjustment's value, which would otherwise be the old one.
  if (rs->start_adj != nullptr && rs->t1_out != nullptr) {
    gtk_spin_button_update(GTK_SPIN_BUTTON(rs->start_button));
    *rs->t1_out = static_cast<int>(gtk_adjustment_get_value(rs->start_adj));
  }
  if (rs->end_adj != nullptr && rs->t2_out != nullptr) {
    gtk_spin_button_update(GTK_SPIN_BUTTON(rs->end_button));
    *rs->t2_out = static_cast<int>(gtk_adjustment_get_value(rs->end_adj));
  }
  // Has to come last, since the adjustments read above go away with the dialog. The record itself
  // belongs to the function that opened the dialog, so it is not freed here.
  gtk_widget_destroy(rs->dialog);
}

// The 0/1 series of the current sample, by ID; *active_pos gets the main window's active
// series' position when it is one of them.
std::vector<int> get_dummy_list(int *active_pos) {
  // The caller must preset *active_pos, as it stays untouched when the active series is not in the
  // list. The position is the list's size before the push: with dummies 3 and 7 and series 7
  // active, one entry is already there and the position is 1. Series 0 is skipped by starting at
  // 1.
  std::vector<int> out;
  const int active = mdata_active_var();
  for (int v = 1; dataset != nullptr && v < dataset->series_count; v++) {
    if (vemzo_isdummy(v, dataset->sample_first, dataset->sample_last, dataset)) {
      if (v == active) {
        *active_pos = static_cast<int>(out.size());
      }
      out.push_back(v);
    }
  }
  return out;
}

// ---- Chow dialog -----------------------------------------------------------------

struct ChowState {
  RangeSetting rs;
  // Runs parallel to the combo's rows: row i shows the name of series dummies[i]. Both are filled
  // once in chow_dialog, so neither may be sorted or filtered alone.
  std::vector<int> dummies;
  // Points at the caller's variable, which the handlers write directly. 0 means that the split is
  // by observation.
  int *dummy_id;
  GtkWidget *dummy_radio = nullptr;
};

// A change in the combo counts only while the dummy radio is on; otherwise the split observation
// is in force and the id must stay 0. The lower bound guards against -1, which GTK returns when no
// row is active.
void chow_dumv_callback(GtkComboBox *box, ChowState *cs) {
  const int i = gtk_combo_box_get_active(box);
  if (i >= 0 && i < static_cast<int>(cs->dummies.size()) &&
      gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(cs->dummy_radio))) {
    *cs->dummy_id = cs->dummies[i];
  }
}

// Connected to the dummy radio alone, which is enough because a radio button also emits "toggled"
// when its partner switches it off. Turning it on stores the row already showing in the combo, so
// the user need not touch the combo for the choice to count.
void configure_chow_dlg(GtkToggleButton *b, ChowState *cs) {
  const bool on = gtk_toggle_button_get_active(b);
  gtk_widget_set_sensitive(cs->rs.start_button, !on);
  gtk_widget_set_sensitive(cs->rs.combo, on);
  if (on) {
    const int i = gtk_combo_box_get_active(GTK_COMBO_BOX(cs->rs.combo));
    *cs->dummy_id = i >= 0 ? cs->dummies[i] : 0;
  } else {
    *cs->dummy_id = 0;
  }
}

// Works on the caller's flags at the moment of the toggle, not at OK, so the flag follows the
// check box however the dialog is then closed.
void set_chow_subset(GtkToggleButton *b, OptionFlags *opt) {
  if (gtk_toggle_button_get_active(b)) {
    *opt |= opt_bit('L');
  } else {
    *opt &= ~opt_bit('L');
  }
}

// ---- Forecast dialog ---------------------------------------------------------------

struct FcastState {
  RangeSetting rs;
  // Same numbers as the radios made by method_radio: 0 automatic, 1 dynamic, 2 static, 3 recursive
  // k-step. It stays 0 when the data are not a time series and no radios are shown.
  int method = 0;
  int *k = nullptr;
  OptionFlags *gopt = nullptr;
  double *conf = nullptr;
  int *pre_n = nullptr;
  // These widgets stay null when their part of the dialog is not built, and the handlers test for
  // that or compare against them.
  GtkWidget *static_radio = nullptr;
  GtkWidget *kstep_radio = nullptr;
  GtkWidget *kspin = nullptr;
  GtkWidget *fitvals = nullptr;
  ComboOptions ci_opts{};
  // Parallel to ci_strs: row 0, error bars, has no flag, and forecast_dialog fills rows 1 and 2
  // with the L and F bits. The arrays live here because ci_opts keeps pointers to them for as long
  // as the dialog is open.
  OptionFlags ci_vals[3] = {0, 0, 0};
  const char *ci_strs[4] = {N_("error bars"), N_("low and high lines"), N_("shaded area"), nullptr};
};

// Changing a radio group emits "toggled" twice, once for the button going off and once for the one
// coming on. Only the second may store its number.
void method_toggled(GtkToggleButton *b, FcastState *fs) {
  if (gtk_toggle_button_get_active(b)) {
    fs->method = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "method"));
  }
}

// k-step forecasts need the model's coefficients estimated before the first forecast; the
// static choice gives back the start the caller proposed.
void adjust_fcast_t1(GtkToggleButton *b, FcastState *fs) {
  if (fs->rs.model == nullptr || !gtk_toggle_button_get_active(b)) {
    return;
  }
  GtkAdjustment *adj = fs->rs.start_adj;
  if (GTK_WIDGET(b) == fs->kstep_radio) {
    // The first observation with at least n_coeffs sample observations before it. With
    // sample_first = 0 and 3 coefficients, m is 3, as observations 0 to 2 are needed for
    // estimation. A start already at or past m is left as the user set it.
    const int m = fs->rs.model->sample_first + fs->rs.model->n_coeffs;
    if (gtk_adjustment_get_value(adj) < m) {
      gtk_adjustment_set_lower(adj, m);
      gtk_adjustment_set_value(adj, m);
    }
  } else if (gtk_adjustment_get_lower(adj) > fs->rs.proposed_t1) {
    // Only the lower bound comes down again; the start that is showing stays until the user moves
    // it.
    gtk_adjustment_set_lower(adj, fs->rs.proposed_t1);
  }
}

// The pre-forecast count can reach back no further than the start.
void sync_pre_forecast(GtkAdjustment *start, FcastState *fs) {
  GtkAdjustment *pre = fs->rs.pre_adj;
  // The handler is connected to the start button before the pre-forecast spinner is built, and
  // that spinner never appears for data that are not a time series, so a null here is normal.
  if (pre == nullptr) {
    return;
  }
  // The start's index equals the number of observations before it: a start at 20 has observations
  // 0 to 19 in front, so at most 20 can be graphed.
  const double s = gtk_adjustment_get_value(start);
  if (gtk_adjustment_get_upper(pre) != s) {
    gtk_adjustment_set_upper(pre, s);
  }
  // Lowering an adjustment's upper bound does not bring its value down, so a count now too large
  // has to be cut by hand.
  if (gtk_adjustment_get_value(pre) > s) {
    gtk_adjustment_set_value(pre, s);
  }
}

// Connected to the level radio when dynamic forecasts are not allowed for the model. Switching
// back from the level to the differenced series disables the dynamic choice, and going to static
// keeps a disabled radio from remaining the chosen method.
void snap_to_static(GtkToggleButton *b, FcastState *fs) {
  if (!gtk_toggle_button_get_active(b) && fs->static_radio != nullptr) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fs->static_radio), TRUE);
  }
}

void toggle_opt_I(GtkToggleButton *b, OptionFlags *gopt) {
  if (gtk_toggle_button_get_active(b)) {
    *gopt |= opt_bit('I');
  } else {
    *gopt &= ~opt_bit('I');
  }
}

// Row 1 is "mean Y" and sets M; row 0, "actual Y", clears it. The rows appended in forecast_dialog
// must keep this order.
void fcast_toggle_scope(GtkComboBox *box, OptionFlags *gopt) {
  if (gtk_combo_box_get_active(box) == 1) {
    *gopt |= opt_bit('M');
  } else {
    *gopt &= ~opt_bit('M');
  }
}

// Fitted values can be shown only over some pre-forecast observations.
void toggle_activate_fitvals(GtkAdjustment *adj, FcastState *fs) {
  if (fs->fitvals != nullptr) {
    gtk_widget_set_sensitive(fs->fitvals, gtk_adjustment_get_value(adj) > 0);
  }
}

void set_k_from_spin(GtkSpinButton *b, int *k) {
  *k = gtk_spin_button_get_value_as_int(b);
}

// A dependent variable that is a plain first difference: its parent series.
int is_standard_diff(int v, const Dataset *dset, int *parent) {
  if (v <= 0 || dset == nullptr || v >= dset->series_count) {
    return 0;
  }
  const int p = series_get_parent_id(dset, v);
  if (series_get_transform(dset, v) == CMD_DIFF && p > 0 && p < dset->series_count) {
    *parent = p;
    return 1;
  }
  return 0;
}

// Two coefficients of which one is the constant leave a single regressor, and weight_var must be
// 0, so weighted estimates do not count.
int simple_ols(const Model *pmod) {
  return pmod != nullptr && pmod->command == CMD_OLS && pmod->has_const && pmod->n_coeffs == 2 &&
         pmod->weight_var == 0;
}

// Adds one radio to the group and to the given box. The group has to be read back after each
// button, because GTK puts the new member at the head of the list and the old pointer no longer
// names the whole group. "toggled" is connected after creation, so the first button, which GTK
// makes active by itself, does not report its method.
GtkWidget *method_radio(GSList **group, const char *label, int method, FcastState *fs,
                        GtkWidget *box) {
  GtkWidget *b = gtk_radio_button_new_with_label(*group, _(label));
  *group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
  g_object_set_data(G_OBJECT(b), "method", GINT_TO_POINTER(method));
  gtk_widget_set_name(b, (std::string("fcast-method-") + std::to_string(method)).c_str());
  g_signal_connect(b, "toggled", G_CALLBACK(method_toggled), fs);
  gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  return b;
}

// ---- Add-observations dialog -------------------------------------------------------------

void set_add_obs(GtkButton *b, int *ret) {
  GtkWidget *spin = GTK_WIDGET(g_object_get_data(G_OBJECT(b), "add-spin"));
  gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
  *ret = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(b)));
}

// Only the time radio carries a "dim" value of 1. The cross-sectional one has none, and the null
// that comes back converts to 0, which is its number.
void set_panel_dim(GtkToggleButton *b, int *dim) {
  if (gtk_toggle_button_get_active(b)) {
    *dim = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "dim"));
  }
}

} // namespace

int chow_dialog(int t1_min, int t1_max, int *split_obs, int *dummy_id, OptionFlags *opt,
                GtkWidget *parent) {
  // Nothing is built when maybe_raise_dialog answers true, and the caller sees the same -1 as
  // after Cancel.
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  // On the stack, with the handlers holding its address. That works because showing the dialog
  // blocks until it is closed; without DLG_BLOCKING the handlers would use a dead frame.
  ChowState cs;
  cs.dummy_id = dummy_id;
  cs.rs.dialog = vemzo_dialog_new(_("vemzo: Chow test"), parent, DLG_MODAL | DLG_BLOCKING);
  cs.rs.t1_out = split_obs;
  int active = 0;
  cs.dummies = get_dummy_list(&active);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(cs.rs.dialog));
  // With dummies in the sample the user picks between an observation and a dummy, so two radios
  // are needed. The first is active from the start, which is why the combo begins insensitive.
  // With no dummies there is only the split button, and dummy_radio and combo stay null with no
  // handler connected that would use them.
  if (!cs.dummies.empty()) {
    GtkWidget *r1 =
        gtk_radio_button_new_with_label(nullptr, _("Observation at which to split the sample:"));
    gtk_widget_set_name(r1, "chow-split-radio");
    gtk_box_pack_start(GTK_BOX(ca), r1, FALSE, FALSE, 0);
    GtkWidget *hb =
        obs_spinbox(&cs.rs, nullptr, nullptr, nullptr, t1_min, t1_max, *split_obs, 0, 0, 0, 0);
    gtk_box_pack_start(GTK_BOX(ca), hb, FALSE, FALSE, 0);
    cs.dummy_radio = gtk_radio_button_new_with_label_from_widget(
        GTK_RADIO_BUTTON(r1), _("Name of dummy variable to use:"));
    gtk_widget_set_name(cs.dummy_radio, "chow-dummy-radio");
    gtk_box_pack_start(GTK_BOX(ca), cs.dummy_radio, FALSE, FALSE, 0);
    cs.rs.combo = gtk_combo_box_text_new();
    gtk_widget_set_name(cs.rs.combo, "chow-dummy-combo");
    for (int v : cs.dummies) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(cs.rs.combo), dataset->series_names[v]);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(cs.rs.combo), active);
    gtk_widget_set_sensitive(cs.rs.combo, FALSE);
    pack_in_hbox(cs.rs.combo, ca, 5);
    g_signal_connect(cs.dummy_radio, "toggled", G_CALLBACK(configure_chow_dlg), &cs);
    g_signal_connect(cs.rs.combo, "changed", G_CALLBACK(chow_dumv_callback), &cs);
  } else {
    GtkWidget *hb = obs_spinbox(&cs.rs, "Observation at which to split the sample:", nullptr,
                                nullptr, t1_min, t1_max, *split_obs, 0, 0, 0, 1);
    gtk_box_pack_start(GTK_BOX(ca), hb, FALSE, FALSE, 5);
  }
  if (opt != nullptr) {
    GtkWidget *chk = gtk_check_button_new_with_label(_("Test a subset of regressors"));
    gtk_widget_set_name(chk, "chow-subset");
    // Set before the handler is connected, so showing the flag's present state does not count as a
    // change.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(chk), (*opt & opt_bit('L')) != 0);
    g_signal_connect(chk, "toggled", G_CALLBACK(set_chow_subset), opt);
    gtk_box_pack_start(GTK_BOX(ca), chk, FALSE, FALSE, 5);
  }
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(cs.rs.dialog));
  cancel_delete_button(aa, cs.rs.dialog);
  GtkWidget *ok = ok_button(aa);
  // Handlers of one signal run in the order they were connected: ret is set first, then
  // set_obs_from_dialog copies the split observation and destroys the dialog. Closing it in any
  // other way leaves ret at -1.
  g_signal_connect(ok, "clicked", G_CALLBACK(set_ret_yes), &ret);
  g_signal_connect(ok, "clicked", G_CALLBACK(set_obs_from_dialog), &cs.rs);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(cs.rs.dialog);
  return ret;
}

int forecast_dialog(int t1_min, int t1_max, int *t1, int t2_min, int t2_max, int *t2, int *k,
                    int pre_min, int pre_max, int *pre_n, int flags, OptionFlags *gopt,
                    double *conf, Model *pmod, GtkWidget *parent) {
  // Returns -1 when nothing was opened or the user cancelled. The range reaches *t1 and *t2 only
  // at OK, whereas gopt and *k are changed by their widgets while the dialog is open.
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  FcastState fs;
  fs.k = k;
  fs.gopt = gopt;
  fs.conf = conf;
  fs.pre_n = pre_n;
  fs.rs.model = pmod;
  fs.rs.t1_out = t1;
  fs.rs.t2_out = t2;
  // Kept apart from the adjustment because the k-step choice may raise the lower bound;
  // adjust_fcast_t1 takes this value to bring it down again.
  fs.rs.proposed_t1 = *t1;
  fs.rs.dialog = vemzo_dialog_new(_("vemzo: forecast"), parent, DLG_BLOCKING);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(fs.rs.dialog));

  GtkWidget *hb = obs_spinbox(&fs.rs, "Forecast range:", "Start", "End", t1_min, t1_max, *t1,
                              t2_min, t2_max, *t2, 2);
  gtk_box_pack_start(GTK_BOX(ca), hb, FALSE, FALSE, 5);
  g_signal_connect(fs.rs.start_adj, "value-changed", G_CALLBACK(sync_pre_forecast), &fs);

  if (time_series_data()) {
    vbox_add_hsep(ca);
    GtkWidget *level = nullptr;
    int nmeth = 3;
    // The level choice and the k-step method exclude each other: the fourth radio is offered only
    // for an OLS model whose flags lack FC_INTEGRATE_OK. level stays null unless the dependent
    // variable is a plain difference, and the code below tests it for that.
    if (flags & FC_INTEGRATE_OK) {
      int parent_v = 0;
      const int dv = pmod != nullptr ? vemzo_model_get_depvar(pmod) : 0;
      if (pmod != nullptr && is_standard_diff(dv, dataset, &parent_v)) {
        GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
        gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Produce forecast for")), FALSE, FALSE, 5);
        GtkWidget *r1 = gtk_radio_button_new_with_label(nullptr, dataset->series_names[dv]);
        gtk_widget_set_name(r1, "fcast-depvar");
        level = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r1),
                                                            dataset->series_names[parent_v]);
        gtk_widget_set_name(level, "fcast-level");
        // Done before the handler is connected; *gopt already agrees with the button, so there is
        // nothing to report.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(level), (*gopt & opt_bit('I')) != 0);
        g_signal_connect(level, "toggled", G_CALLBACK(toggle_opt_I), gopt);
        gtk_box_pack_start(GTK_BOX(row), r1, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), level, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 0);
        vbox_add_hsep(ca);
      }
    } else if (pmod != nullptr && pmod->command == CMD_OLS) {
      nmeth = 4;
    }
    // Also an index into radios[] below, so the order of that array and the numbers given to
    // method_radio must stay in step with FC_AUTO and FC_STATIC.
    const int deflt = (flags & (FC_AUTO_OK | FC_DYNAMIC_OK)) ? FC_AUTO : FC_STATIC;
    fs.method = deflt;
    GSList *group = nullptr;
    GtkWidget *autob =
        method_radio(&group, N_("automatic forecast (dynamic out of sample)"), 0, &fs, ca);
    GtkWidget *dynb = method_radio(&group, N_("dynamic forecast"), 1, &fs, ca);
    fs.static_radio = method_radio(&group, N_("static forecast"), 2, &fs, ca);
    g_signal_connect(fs.static_radio, "toggled", G_CALLBACK(adjust_fcast_t1), &fs);
    if (nmeth == 4) {
      GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
      fs.kstep_radio =
          method_radio(&group, N_("recursive k-step ahead forecasts: k = "), 3, &fs, row);
      g_signal_connect(fs.kstep_radio, "toggled", G_CALLBACK(adjust_fcast_t1), &fs);
      // *k starts at 1, the lowest value and so the one the new spinner shows, because
      // set_k_from_spin runs only once the user changes it.
      if (k != nullptr) {
        *k = 1;
        fs.kspin = gtk_spin_button_new_with_range(1, 50, 1);
        gtk_widget_set_name(fs.kspin, "fcast-k");
        g_signal_connect(fs.kspin, "value-changed", G_CALLBACK(set_k_from_spin), k);
        gtk_box_pack_start(GTK_BOX(row), fs.kspin, FALSE, FALSE, 0);
        sensitize_conditional_on(fs.kspin, fs.kstep_radio);
        // The call above ties the spinner to its radio for later toggles; the opening state has to
        // be set by hand, as the k-step method is not the default.
        gtk_widget_set_sensitive(fs.kspin, FALSE);
      }
      gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 0);
    }
    GtkWidget *radios[] = {autob, dynb, fs.static_radio, fs.kstep_radio};
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radios[deflt]), TRUE);
    // Needed in addition to the line above: when the default is the first radio it is active
    // already, no "toggled" is emitted and method_toggled does not run.
    fs.method = deflt;
    const bool auto_ok = (flags & (FC_AUTO_OK | FC_DYNAMIC_OK)) != 0;
    const bool dyn_ok = (flags & FC_DYNAMIC_OK) != 0;
    // an unavailable choice is sensitive only while the level series is chosen
    const bool level_on =
        level != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(level));
    if (!auto_ok) {
      if (level != nullptr) {
        sensitize_conditional_on(autob, level);
      }
      gtk_widget_set_sensitive(autob, level_on);
    }
    if (!dyn_ok) {
      if (level != nullptr) {
        sensitize_conditional_on(dynb, level);
      }
      gtk_widget_set_sensitive(dynb, level_on);
    }
    // Without a level radio nothing can switch the two dynamic methods on or off later, so there
    // is nothing to snap back from.
    if (level != nullptr && !dyn_ok) {
      g_signal_connect(level, "toggled", G_CALLBACK(snap_to_static), &fs);
    }

    vbox_add_hsep(ca);
    GtkWidget *row = option_spinbox(pre_n, _("Number of pre-forecast observations to graph"),
                                    pre_min, pre_max, 0, &fs.rs.pre_adj);
    gtk_widget_set_name(GTK_WIDGET(g_object_get_data(G_OBJECT(row), "spin-button")), "fcast-pre");
    gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 0);
    // The start has not moved, but pre_adj exists only from here on. Emitting the signal by hand
    // runs sync_pre_forecast once, so that the count is limited by the opening start as well.
    g_signal_emit_by_name(fs.rs.start_adj, "value-changed");

    fs.fitvals = vemzo_option_check_button(_("Show fitted values for pre-forecast range"), gopt,
                                           opt_bit('H'));
    gtk_widget_set_name(fs.fitvals, "fcast-fitvals");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fs.fitvals), (*gopt & opt_bit('H')) != 0);
    // The handler reacts only to later changes of the count, so the check box gets its first state
    // from *pre_n here.
    gtk_widget_set_sensitive(fs.fitvals, *pre_n > 0);
    g_signal_connect(fs.rs.pre_adj, "value-changed", G_CALLBACK(toggle_activate_fitvals), &fs);
    gtk_box_pack_start(GTK_BOX(ca), fs.fitvals, FALSE, FALSE, 0);
  }

  // No interval widgets for logit and probit, for NLS with a nonzero "dynamic" entry, or for
  // MIDASREG whose "umidas" entry is 0. With no model at all they are shown.
  bool intervals = true;
  if (pmod != nullptr) {
    const int ci = pmod->command;
    intervals = !(ci == CMD_LOGIT || ci == CMD_PROBIT ||
                  (ci == CMD_NLS && vemzo_model_get_int(pmod, "dynamic") != 0) ||
                  (ci == CMD_MIDASREG && vemzo_model_get_int(pmod, "umidas") == 0));
  }
  if (intervals) {
    int start = 0;
    // Taken from the range as it is on opening: 40 to 40 gives 0 and counts as single, 40 to 41
    // gives 1 and does not. For a single point the L and F bits are cleared, so the combo starts
    // at error bars and is locked there.
    const bool single = *t2 - *t1 < 1;
    if (single) {
      *gopt &= ~(opt_bit('L') | opt_bit('F'));
    } else if (*gopt & opt_bit('L')) {
      start = 1;
    } else if (*gopt & opt_bit('F')) {
      start = 2;
    }
    vbox_add_hsep(ca);
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Plot confidence interval using")), FALSE,
                       FALSE, 5);
    fs.ci_vals[1] = opt_bit('L');
    fs.ci_vals[2] = opt_bit('F');
    fs.ci_opts = ComboOptions{gopt, fs.ci_vals, fs.ci_strs};
    GtkWidget *combo = vemzo_opts_combo(&fs.ci_opts, start);
    gtk_widget_set_name(combo, "fcast-ci-style");
    gtk_widget_set_sensitive(combo, !single);
    gtk_box_pack_start(GTK_BOX(row), combo, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 0);
    if (conf != nullptr) {
      dialog_add_confidence_selector(fs.rs.dialog, conf, nullptr);
      // The scope choice needs both a range and the caller's permission in FC_MEAN_OK, and it is
      // reached only when conf is given.
      if (!single && (flags & FC_MEAN_OK)) {
        GtkWidget *mrow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
        gtk_box_pack_start(GTK_BOX(mrow), gtk_label_new(_("Show interval for")), FALSE, FALSE, 5);
        GtkWidget *mc = gtk_combo_box_text_new();
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mc), _("actual Y"));
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mc), _("mean Y"));
        gtk_combo_box_set_active(GTK_COMBO_BOX(mc), 0);
        gtk_widget_set_name(mc, "fcast-scope");
        g_signal_connect(mc, "changed", G_CALLBACK(fcast_toggle_scope), gopt);
        gtk_box_pack_start(GTK_BOX(mrow), mc, FALSE, FALSE, 5);
        gtk_box_pack_start(GTK_BOX(ca), mrow, FALSE, FALSE, 0);
        // With a constant and one regressor the style is fixed to row 1, the low and high lines.
        // Setting the row before disabling the combo shows the user which style will be used.
        if (simple_ols(pmod)) {
          gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
          gtk_widget_set_sensitive(combo, FALSE);
        }
      }
    }
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(fs.rs.dialog));
  cancel_delete_button(aa, fs.rs.dialog);
  // Gets the address of fs.method rather than its value, since the radios may change the method
  // right up to the click.
  GtkWidget *ok = ok_validate_button(aa, &ret, &fs.method);
  g_signal_connect(ok, "clicked", G_CALLBACK(set_obs_from_dialog), &fs.rs);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_FCAST);
  gtk_widget_show_all(fs.rs.dialog);
  return ret;
}

int simple_forecast_dialog(int *t1, int *t2, GtkWidget *parent) {
  if (dataset == nullptr) {
    return -1;
  }
  // The sample already runs to the last observation, for example 100 observations with sample_last
  // = 99. The question then takes the place of the range dialog: Yes returns 0 with the sample
  // itself as the range, any other answer returns -1.
  if (dataset->obs_count == dataset->sample_last + 1) {
    *t1 = dataset->sample_first;
    *t2 = dataset->sample_last;
    const int a = real_yes_no_dialog(_("vemzo: forecast"),
                                     _("No out-of-sample observations are available.\n"
                                       "Show \"forecast\" information for the estimation sample?"),
                                     0, 0, parent, 0);
    return a == ANSWER_YES ? 0 : -1;
  }
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  RangeSetting rs;
  rs.t1_out = t1;
  rs.t2_out = t2;
  rs.dialog = vemzo_dialog_new(_("vemzo: forecast"), parent, DLG_BLOCKING);
  *t1 = dataset->sample_last + 1;
  *t2 = dataset->obs_count - 1;
  // Both ends may lie anywhere after the sample. With 100 observations and sample_last = 79, each
  // button runs over 80..99, and they open at 80 and 99. The partner link keeps the start from
  // passing the end.
  GtkWidget *hb = obs_spinbox(&rs, "Forecast range:", "Start", "End", *t1, dataset->obs_count - 1,
                              *t1, dataset->sample_last + 1, *t2, *t2, 2);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(rs.dialog))), hb, FALSE, FALSE,
                     5);
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(rs.dialog));
  cancel_delete_button(aa, rs.dialog);
  GtkWidget *ok = ok_validate_button(aa, &ret, nullptr);
  g_signal_connect(ok, "clicked", G_CALLBACK(set_obs_from_dialog), &rs);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(rs.dialog);
  return ret;
}

// Returns the number of observations to add, 1 to 10000, or -1 when cancelled or not opened.
// *panel_dim is written only when the panel choice is shown.
int add_obs_dialog(const char *blurb, int panel, int *panel_dim, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(_("Add observations"), parent, DLG_MODAL | DLG_BLOCKING);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  // The choice of dimension takes the place of the blurb. *panel_dim is set to 0 first to match
  // the radio that is active on opening, since neither handler runs until the user changes
  // something.
  if (dataset != nullptr && dataset->structure == DS_STACKED_TIME_SERIES && panel > 0 &&
      panel_dim != nullptr) {
    *panel_dim = 0;
    GtkWidget *r0 = gtk_radio_button_new_with_label(nullptr, _("in the cross-sectional dimension"));
    GtkWidget *r1 = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r0),
                                                                _("in the time dimension"));
    gtk_widget_set_name(r1, "add-obs-time");
    g_object_set_data(G_OBJECT(r1), "dim", GINT_TO_POINTER(1));
    g_signal_connect(r0, "toggled", G_CALLBACK(set_panel_dim), panel_dim);
    g_signal_connect(r1, "toggled", G_CALLBACK(set_panel_dim), panel_dim);
    gtk_box_pack_start(GTK_BOX(ca), r0, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(ca), r1, FALSE, FALSE, 0);
  } else if (blurb != nullptr) {
    gtk_box_pack_start(GTK_BOX(ca), gtk_label_new(blurb), FALSE, FALSE, 5);
  }
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Number of observations to add:")), FALSE, FALSE,
                     5);
  GtkWidget *spin = gtk_spin_button_new_with_range(1, 10000, 1);
  gtk_widget_set_name(spin, "add-obs-spin");
  gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
  gtk_box_pack_start(GTK_BOX(row), spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 5);
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_object_set_data(G_OBJECT(ok), "add-spin", spin);
  g_signal_connect(ok, "clicked", G_CALLBACK(set_add_obs), &ret);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(dlg);
  return ret;
}

// ---- Observation spin buttons ------------------------------------------------

int update_obs_label(GtkComboBox *box, RangeSetting *rset) {
  // Both are legitimate states: a dialog may have no label, and the buttons can redraw before one
  // is attached.
  if (rset == nullptr || rset->obs_label == nullptr) {
    return 0;
  }
  // the buttons' own dataset (a dialog may count other things than the
  // observations of the data in use), else the data in use
  const auto *dset =
      rset->start_button != nullptr
          ? static_cast<const Dataset *>(g_object_get_data(G_OBJECT(rset->start_button), "dset"))
          : nullptr;
  if (dset == nullptr) {
    dset = dataset;
  }
  if (dset == nullptr) {
    return 0;
  }
  int n = 0;
  int t1 = 0;
  int t2 = 0;
  if (box != nullptr) {
    // a dummy chosen in the combo: its ones over the sample
    char *name = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(box));
    // A missing name and series 0 fall under the same test below as an unknown name, and the label
    // then keeps its old text.
    const int v = name != nullptr ? current_series_index(dset, name) : -1;
    g_free(name);
    if (v <= 0 || v >= dset->series_count) {
      return 0;
    }
    for (int t = dset->sample_first; t <= dset->sample_last; t++) {
      // Adds 1 for each observation equal to exactly 1; zeros and missing values add nothing.
      n += dset->values[v][t] == 1.0;
    }
  } else {
    if (rset->start_button == nullptr || rset->end_button == nullptr) {
      return 0;
    }
    t1 = obs_button_get_value(rset->start_button);
    t2 = obs_button_get_value(rset->end_button);
    // Both ends count, so 10 to 19 gives 10.
    n = t2 - t1 + 1;
  }
  // Happens for a moment when one button has moved past the other and the partner has not followed
  // yet. The old text stays, and the partner's own redraw then writes the right count.
  if (n <= 0) {
    return 0;
  }
  char count[64];
  g_snprintf(count, sizeof count, rset->opt == 64 ? _("groups (N = %d)") : _("Observations: %d"),
             n);
  std::string text = count;
  // Only a range has ends to name, and only when the dialog asked for markers. They go on a second
  // line in the form "(first .. last)".
  if (box == nullptr && rset->show_markers) {
    char o1[OBSLEN] = {0};
    char o2[OBSLEN] = {0};
    get_obs_string(o1, t1, dset);
    get_obs_string(o2, t2, dset);
    text += std::string("\n(") + o1 + " .. " + o2 + ")";
  }
  gtk_label_set_text(GTK_LABEL(rset->obs_label), text.c_str());
  return 0;
}

namespace {

const Dataset *button_dataset(GtkSpinButton *b) {
  return static_cast<const Dataset *>(g_object_get_data(G_OBJECT(b), "dset"));
}

// Shows the label of the button's observation (its marker when the dataset
// has markers, as dateton reads them back), rewriting the entry only when
// it differs (so that a cursor inside it stays put).
gboolean obs_button_output(GtkSpinButton *b, gpointer) {
  const Dataset *dset = button_dataset(b);
  const int t = static_cast<int>(gtk_adjustment_get_value(gtk_spin_button_get_adjustment(b)));
  char obs[OBSLEN] = {0};
  if (dset != nullptr && t >= 0) {
    get_obs_string(obs, t, dset);
  }
  if (strcmp(gtk_entry_get_text(GTK_ENTRY(b)), obs) != 0) {
    gtk_entry_set_text(GTK_ENTRY(b), obs);
  }
  // Present only on buttons that went through add_obs_label. Refreshing from here keeps the count
  // right however the value changed, by arrow, typing or the partner.
  if (auto *rset = static_cast<RangeSetting *>(g_object_get_data(G_OBJECT(b), "rset"))) {
    update_obs_label(nullptr, rset);
  }
  // TRUE tells GTK that the text is already in place; with FALSE it would write the plain number
  // over the label.
  return TRUE;
}

// A typed label becomes its observation's index; one that names none gives an
// index outside the adjustment, which the button refuses.
gint obs_button_input(GtkSpinButton *b, gdouble *value, gpointer) {
  const Dataset *dset = button_dataset(b);
  const char *s = gtk_entry_get_text(GTK_ENTRY(b));
  int t = -1;
  if (dset != nullptr) {
    // Buttons made by data_start_button read the text with merge_dateton, the others with dateton.
    t = g_object_get_data(G_OBJECT(b), "newdata") != nullptr ? merge_dateton(s, dset)
                                                             : dateton(s, dset);
  }
  *value = t < 0 ? -1 : t;
  return TRUE;
}

// The button that moved wins, and the other is pulled to the same observation: a start moved to 30
// with the end at 20 sets the end to 30. The partner's own handler then sees equal values and does
// nothing, which ends the exchange. A role other than OBS_BUTTON_START is treated as an end.
void obs_partner_follow(GtkSpinButton *b, GtkSpinButton *partner) {
  const int role = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "role"));
  const double mine = gtk_spin_button_get_value(b);
  const double theirs = gtk_spin_button_get_value(partner);
  if ((role == OBS_BUTTON_START && theirs < mine) || (role != OBS_BUTTON_START && mine < theirs)) {
    gtk_spin_button_set_value(partner, mine);
  }
}

} // namespace

namespace {

// Room for the longest label the button can show: the last calendar label, or the longest
// marker (up to a width past which the entry scrolls rather than growing the dialog).
int obs_button_width(const Dataset *dset) {
  constexpr int widest = 32;
  int width = 2;
  if (dset == nullptr) {
    return width;
  }
  width = std::max(width, static_cast<int>(g_utf8_strlen(dset->end_label, -1)));
  if (dset->marker_kind != 0 && dset->obs_markers != nullptr) {
    // Stops at the first marker that reaches the limit, so long files are not scanned further than
    // needed. Widths are counted in characters, not bytes, because markers may hold accented
    // letters.
    for (int t = 0; t < dset->obs_count && width < widest; t++) {
      width = std::max(width, static_cast<int>(g_utf8_strlen(dset->obs_markers[t], -1)));
    }
  }
  // The end label is not limited above, so the cut has to come at the end.
  return std::min(width, widest);
}

} // namespace

GtkWidget *obs_button_new(GtkAdjustment *adj, const Dataset *dset, int role) {
  GtkWidget *b = gtk_spin_button_new(adj, 1, 0);
  GtkSpinButton *sb = GTK_SPIN_BUTTON(b);
  // Labels can contain colons and letters, which a numeric spin button would not let the user
  // type.
  gtk_spin_button_set_numeric(sb, FALSE);
  gtk_spin_button_set_snap_to_ticks(sb, TRUE);
  // This policy goes with the -1 from obs_button_input: a value outside the adjustment is dropped
  // and the former label comes back, where the other policy would move to the nearest limit.
  gtk_spin_button_set_update_policy(sb, GTK_UPDATE_IF_VALID);
  // Only the pointer is kept, so the dataset must live at least as long as the button. The panel
  // dialog meets this with a header that stays on its stack until the dialog has closed.
  g_object_set_data(G_OBJECT(b), "dset", const_cast<Dataset *>(dset));
  const int width = obs_button_width(dset);
  gtk_entry_set_width_chars(GTK_ENTRY(b), width);
  gtk_entry_set_max_width_chars(GTK_ENTRY(b), width);
  g_signal_connect(b, "output", G_CALLBACK(obs_button_output), nullptr);
  g_signal_connect(b, "input", G_CALLBACK(obs_button_input), nullptr);
  gtk_entry_set_activates_default(GTK_ENTRY(b), TRUE);
  if (role != 0) {
    g_object_set_data(G_OBJECT(b), "role", GINT_TO_POINTER(role));
  }
  return b;
}

// An observation button without a role, since it has no partner. The mark it sets changes only how
// typed text is read; the display is the same as for the others.
GtkWidget *data_start_button(GtkAdjustment *adj, const Dataset *dset) {
  GtkWidget *b = obs_button_new(adj, dset, 0);
  g_object_set_data(G_OBJECT(b), "newdata", GINT_TO_POINTER(1));
  return b;
}

// Works in one direction: button pulls partner. A pair needs two calls, and each button needs its
// role set beforehand for the comparison to go the right way.
void obs_button_set_partner(GtkWidget *button, GtkWidget *partner) {
  g_signal_connect(button, "value-changed", G_CALLBACK(obs_partner_follow), partner);
}

// Gives the value last accepted. Text still being typed is not in it, so OK handlers call
// gtk_spin_button_update first.
int obs_button_get_value(GtkWidget *button) {
  return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(button));
}

// The text belongs to the entry: the caller must not free it, and has to copy it if it is needed
// after the next change.
const char *obs_button_get_string(GtkWidget *button) {
  return gtk_entry_get_text(GTK_ENTRY(button));
}

// ---- Sample and range dialogs ------------------------------------------------------------

RangeSetting *rset_new(int code, void *caller_data, Model *pmod, int *t1_out, int *t2_out,
                       const char *title, GtkWidget *parent) {
  // The nothrow form is what makes the null test below meaningful; plain new would throw instead.
  auto *rset = new (std::nothrow) RangeSetting;
  if (rset == nullptr) {
    nomem();
    return nullptr;
  }
  // The starting bits decide which branch set_sample_from_dialog takes: R for a condition, N for a
  // random draw. Other codes add no bit and end up in the plain range branch.
  if (code == CMD_SMPLBOOL) {
    rset->opt = static_cast<int>(opt_bit('R'));
  } else if (code == CMD_SMPLRAND) {
    rset->opt = static_cast<int>(opt_bit('N'));
  }
  rset->caller_data = caller_data;
  rset->model = pmod;
  rset->t1_out = t1_out;
  rset->t2_out = t2_out;
  rset->dialog = vemzo_dialog_new(title, parent, DLG_BLOCKING);
  // Ties the record's life to the dialog. Code that gets a record from here must not delete it,
  // and must not touch it once the dialog has been destroyed.
  g_signal_connect(rset->dialog, "destroy", G_CALLBACK(free_rsetting), rset);
  return rset;
}

void free_rsetting(GtkWidget *, RangeSetting *rset) {
  // The active name entry may be the one in this dialog, so it is forgotten before the record
  // goes.
  set_active_edit_name(nullptr);
  delete rset;
}

namespace {

OptionFlags rset_opt(const RangeSetting *rs) {
  return static_cast<OptionFlags>(rs->opt);
}

// rs->opt is a plain int, so the bits are changed in the flag type and stored back. Setting a bit
// twice or clearing an absent one changes nothing.
void rset_toggle_bit(RangeSetting *rs, char c, bool on) {
  OptionFlags o = rset_opt(rs);
  o = on ? (o | opt_bit(c)) : (o & ~opt_bit(c));
  rs->opt = static_cast<int>(o);
}

bool panel_dataset() {
  // The test for a positive frequency is a precondition of the panel dialog, which divides by it.
  return dataset != nullptr && dataset->structure == DS_STACKED_TIME_SERIES &&
         dataset->frequency > 0;
}

// Writes line to the command log as it ran.
void log_line(const std::string &line) {
  // The line is recorded only if the library accepted it as the current command.
  if (lib_command_strcpy(line.c_str()) == 0) {
    record_command_verbatim();
  }
}

// The observation label label[] of the range dummy's end t: the marker of a cross-section with
// markers, else the label as shown; whole, never cut.
std::string full_obs_label(int t, bool markers) {
  if (markers && dataset->obs_markers != nullptr) {
    return dataset->obs_markers[t];
  }
  char obs[OBSLEN] = {0};
  get_obs_string(obs, t, dataset);
  return obs;
}

// Cancel and OK (the default, running handler) in the dialog's button box; keep-above.
GtkWidget *cancel_ok_buttons(RangeSetting *rs, GCallback handler) {
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(rs->dialog));
  cancel_delete_button(aa, rs->dialog);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", handler, rs);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  return ok;
}

// Needs both buttons to exist already, so it comes after obs_spinbox. Attaching the record to them
// makes each redraw refresh the count, and the final call writes the first text.
void add_obs_label(RangeSetting *rs, bool centred) {
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(rs->dialog));
  rs->obs_label = gtk_label_new("");
  gtk_widget_set_name(rs->obs_label, "obs-count");
  if (centred) {
    gtk_label_set_justify(GTK_LABEL(rs->obs_label), GTK_JUSTIFY_CENTER);
  }
  gtk_box_pack_start(GTK_BOX(ca), rs->obs_label, FALSE, FALSE, 5);
  g_object_set_data(G_OBJECT(rs->start_button), "rset", rs);
  g_object_set_data(G_OBJECT(rs->end_button), "rset", rs);
  update_obs_label(nullptr, rs);
}

void after_sample_change() {
  set_sample_label(dataset);
  mark_session_changed();
}

// OK of the plain range dialog.
void set_range_from_dialog(RangeSetting *rs) {
  // Commits text typed but not yet confirmed, so that pressing OK straight from the entry uses
  // what the user sees.
  gtk_spin_button_update(GTK_SPIN_BUTTON(rs->start_button));
  gtk_spin_button_update(GTK_SPIN_BUTTON(rs->end_button));
  const int t1 = obs_button_get_value(rs->start_button);
  const int t2 = obs_button_get_value(rs->end_button);
  // An unchanged range closes the dialog without running or logging a command and without marking
  // the session as changed.
  if (t1 == dataset->sample_first && t2 == dataset->sample_last) {
    gtk_widget_destroy(rs->dialog);
    return;
  }
  const std::string s1 = smpl_obs_text(dataset, t1);
  const std::string s2 = smpl_obs_text(dataset, t2);
  // Here and after a failed set_sample the dialog stays open, so the user can choose again without
  // starting over.
  if (s1.empty() || s2.empty()) {
    errbox(_("This observation has no label that a command line can name"));
    return;
  }
  const int err = set_sample(s1.c_str(), s2.c_str(), dataset, 0);
  if (err != 0) {
    gui_errmsg(err);
    return;
  }
  // Logged only once the sample has really been set. The labels are local copies, and rs is not
  // used after the destroy, which frees it.
  log_line(smpl_range_line(s1.c_str(), s2.c_str()));
  gtk_widget_destroy(rs->dialog);
  after_sample_change();
}

// OK of the random sub-sample dialog.
void set_random_from_dialog(RangeSetting *rs) {
  auto *spin = GTK_SPIN_BUTTON(g_object_get_data(G_OBJECT(rs->dialog), "nobs-spin"));
  gtk_spin_button_update(spin);
  const int k = gtk_spin_button_get_value_as_int(spin);
  const std::string ks = std::to_string(k);
  bool declined = false;
  // Three outcomes: an error keeps the dialog open, a draw that the user declined closes it
  // without a log entry, and a completed draw is logged and marks the session as changed before
  // closing.
  if (real_bool_subsample(ks.c_str(), rset_opt(rs), rs->dialog, &declined) == 0) {
    if (!declined) {
      log_line(smpl_random_line(k, rset_opt(rs)));
      mark_session_changed();
    }
    gtk_widget_destroy(rs->dialog);
  }
}

// OK of the restriction dialog.
void set_restriction_from_dialog(RangeSetting *rs) {
  const OptionFlags opt = rset_opt(rs);
  std::string cond;
  // A dummy's name serves as the condition by itself; otherwise the text of the entry is used.
  // Both strings are copied and then released with g_free, which accepts null.
  if (opt & opt_bit('O')) {
    char *name = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(rs->combo));
    cond = name != nullptr ? name : "";
    g_free(name);
  } else {
    char *s = get_genr_string(rs->entry, nullptr);
    cond = s != nullptr ? s : "";
    g_free(s);
  }
  // With nothing entered, OK does nothing and the dialog waits.
  if (cond.empty()) {
    return;
  }
  if (opt & opt_bit('B')) {
    // the core keeps no panel structure through a restriction yet: say so, do not ignore it
    errbox(_("Preserving the panel structure when restricting the sample is not available yet"));
    return;
  }
  bool declined = false;
  if (real_bool_subsample(cond.c_str(), opt, rs->dialog, &declined) == 0) {
    if (!declined) {
      log_line(smpl_restrict_line(cond.c_str(), opt));
      mark_session_changed();
    }
    gtk_widget_destroy(rs->dialog);
  }
}

void set_sample_from_dialog(GtkWidget *, RangeSetting *rs) {
  const OptionFlags opt = rset_opt(rs);
  // N is tested first, then either form of restriction, and what is left is the plain range. The
  // order among them is free only as long as no dialog sets N together with R or O.
  if (opt & opt_bit('N')) {
    set_random_from_dialog(rs);
  } else if (opt & (opt_bit('R') | opt_bit('O'))) {
    set_restriction_from_dialog(rs);
  } else {
    set_range_from_dialog(rs);
  }
}

void toggle_smpl_permanence(GtkToggleButton *b, RangeSetting *rs) {
  rset_toggle_bit(rs, 'T', gtk_toggle_button_get_active(b));
}

void toggle_replace_restrictions(GtkToggleButton *b, RangeSetting *rs) {
  rset_toggle_bit(rs, 'P', gtk_toggle_button_get_active(b));
}

void toggle_panel_preservation(GtkToggleButton *b, RangeSetting *rs) {
  rset_toggle_bit(rs, 'B', gtk_toggle_button_get_active(b));
}

// The dummy radio on: O instead of R, the combo instead of the entry; off: the reverse.
void toggle_rset_use_dummy(GtkToggleButton *b, RangeSetting *rs) {
  const bool on = gtk_toggle_button_get_active(b);
  rset_toggle_bit(rs, 'O', on);
  rset_toggle_bit(rs, 'R', !on);
  gtk_widget_set_sensitive(rs->entry, !on);
  gtk_widget_set_sensitive(rs->combo, on);
  // With the dummy in use there is no entry to receive names clicked in the series list, so none
  // is registered.
  set_active_edit_name(on ? nullptr : rs->entry);
}

// "Make this restriction permanent", unless a criterion defines the sample already.
void add_smpl_permanent_check(GtkWidget *box, RangeSetting *rs) {
  if (complex_subsampled()) {
    return;
  }
  GtkWidget *chk = gtk_check_button_new_with_label(_("Make this restriction permanent"));
  gtk_widget_set_name(chk, "smpl-permanent");
  g_signal_connect(chk, "toggled", G_CALLBACK(toggle_smpl_permanence), rs);
  gtk_box_pack_start(GTK_BOX(box), chk, FALSE, FALSE, 5);
}

// Names clicked in the series list land in the entry: bring the dialog back to the front.
void refocus_restriction(GtkEditable *, RangeSetting *rs) {
  gtk_window_present(GTK_WINDOW(rs->dialog));
  // Taking the focus in the usual way would select the whole text, and the next key would wipe out
  // the condition typed so far.
  gtk_entry_grab_focus_without_selecting(GTK_ENTRY(rs->entry));
}

void range_setting_dialog() {
  RangeSetting *rs =
      rset_new(CMD_SMPL, nullptr, nullptr, nullptr, nullptr, _("vemzo: set sample"), nullptr);
  if (rs == nullptr) {
    return;
  }
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(rs->dialog));
  const int n = dataset->obs_count;
  GtkWidget *hb = obs_spinbox(rs, "Set sample range", "Start:", "End:", 0, n - 1,
                              dataset->sample_first, 0, n - 1, dataset->sample_last, 1);
  gtk_box_pack_start(GTK_BOX(ca), hb, FALSE, FALSE, 5);
  add_obs_label(rs, false);
  cancel_ok_buttons(rs, G_CALLBACK(set_sample_from_dialog));
  gtk_window_set_keep_above(GTK_WINDOW(rs->dialog), TRUE);
  gtk_widget_show_all(rs->dialog);
}

void random_sample_dialog() {
  // Counts the current sample, not the whole dataset, and gives 0 with no dataset, so the one test
  // below covers both a missing dataset and a sample of one.
  const int n = dataset != nullptr ? dataset->sample_last - dataset->sample_first + 1 : 0;
  if (n <= 1) {
    warnbox(_("The current data range is too small for this option"));
    return;
  }
  RangeSetting *rs =
      rset_new(CMD_SMPLRAND, nullptr, nullptr, nullptr, nullptr, _("vemzo: set sample"), nullptr);
  if (rs == nullptr) {
    return;
  }
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(rs->dialog));
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  char *blurb = g_strdup_printf(_("Number of observations to select (max %d)"), n - 1);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(blurb), FALSE, FALSE, 5);
  g_free(blurb);
  // The highest count is one less than the sample, since drawing all of it would select nothing. n
  // is at least 2 here, so the range is never empty.
  GtkWidget *spin = gtk_spin_button_new_with_range(1, n - 1, 1);
  gtk_spin_button_set_increments(GTK_SPIN_BUTTON(spin), 1, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), random_subsample_default(n));
  gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
  gtk_widget_set_name(spin, "smpl-random-count");
  g_object_set_data(G_OBJECT(rs->dialog), "nobs-spin", spin);
  gtk_box_pack_start(GTK_BOX(row), spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 5);
  add_smpl_permanent_check(ca, rs);
  cancel_ok_buttons(rs, G_CALLBACK(set_sample_from_dialog));
  gtk_window_set_keep_above(GTK_WINDOW(rs->dialog), TRUE);
  gtk_widget_show_all(rs->dialog);
}

// ---- The panel form of Set range -----------------------------------------------------------

struct PanelRangeSetting {
  // Units and periods are stored counting from 1 in these four fields, whatever the period buttons
  // themselves hold.
  int first_unit = 1, last_unit = 1;
  int first_period = 1, last_period = 1;
  int n_units = 1, n_periods = 1;
  // In the order first unit, last unit, first period, last period; panel_sample_callback tells the
  // buttons apart by these places.
  GtkWidget *spins[4] = {nullptr, nullptr, nullptr, nullptr};
  GtkWidget *dialog = nullptr, *nt_label = nullptr;
  // Set when the time dimension has a calendar. The period buttons then show dates and hold
  // indices from 0; when null they are plain spinners that count from 1.
  const Dataset *time_header = nullptr;
};

void update_nt_label(PanelRangeSetting *ps) {
  // Both ends are included: units 3 to 5 and periods 1 to 10 give N=3, T=10, NT=30.
  const int n = ps->last_unit - ps->first_unit + 1;
  const int t = ps->last_period - ps->first_period + 1;
  char *s = g_strdup_printf("N=%d, T=%d, NT=%d", n, t, n * t);
  gtk_label_set_text(GTK_LABEL(ps->nt_label), s);
  g_free(s);
}

int spin_value(GtkWidget *w) {
  return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w));
}

// Keeps first <= last in each pair: a first moved past its last pushes the last along while
// it can, else is set back; likewise a last moved below its first.
void panel_sample_callback(GtkSpinButton *b, PanelRangeSetting *ps) {
  GtkWidget *w = GTK_WIDGET(b);
  const int off = ps->time_header != nullptr ? 1 : 0; // period buttons hold 0-based indices
  const int pmin = ps->time_header != nullptr ? 0 : 1;
  const int pmax = ps->time_header != nullptr ? ps->n_periods - 1 : ps->n_periods;
  const int v = spin_value(w);
  if (w == ps->spins[0]) {
    // Setting the partner runs this function again for that button before returning. With units 3
    // to 4 of 10 and the first moved to 5, the nested call stores last_unit = 5, as 5 is not below
    // the old first of 3, and only then is first_unit set to 5.
    if (v > ps->last_unit) {
      if (ps->last_unit < ps->n_units) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(ps->spins[1]), v);
      } else {
        gtk_spin_button_set_value(b, v - 1);
        // The set_value above has already run this function for the corrected value, so the field
        // and the label are up to date and nothing may be stored here.
        return;
      }
    }
    ps->first_unit = spin_value(w);
  } else if (w == ps->spins[1]) {
    if (v < ps->first_unit) {
      if (ps->first_unit > 1) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(ps->spins[0]), v);
      } else {
        gtk_spin_button_set_value(b, v + 1);
        return;
      }
    }
    ps->last_unit = spin_value(w);
  } else if (w == ps->spins[2]) {
    // v is brought to the count from 1 before it is compared. With dates, index 5 is period 6,
    // which lies past a last period of 5 and moves the last button to index 5 as well.
    if (v + off > ps->last_period) {
      if (spin_value(ps->spins[3]) < pmax) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(ps->spins[3]), v);
      } else {
        gtk_spin_button_set_value(b, v - 1);
        return;
      }
    }
    ps->first_period = spin_value(w) + off;
  } else if (w == ps->spins[3]) {
    if (v + off < ps->first_period) {
      if (spin_value(ps->spins[2]) > pmin) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(ps->spins[2]), v);
      } else {
        gtk_spin_button_set_value(b, v + 1);
        return;
      }
    }
    ps->last_period = spin_value(w) + off;
  }
  update_nt_label(ps);
}

void gui_set_panel_sample(GtkWidget *, PanelRangeSetting *ps) {
  const int T = ps->n_periods;
  PanelSampleChoice c;
  c.n_periods = T;
  c.first_period = ps->first_period;
  c.last_period = ps->last_period;
  // periods by their dates when the time dimension has a calendar, else by number
  if (ps->time_header != nullptr) {
    char obs[OBSLEN] = {0};
    c.period_start = ntolabel(obs, ps->first_period - 1, ps->time_header);
    c.period_end = ntolabel(obs, ps->last_period - 1, ps->time_header);
  } else {
    c.period_start = std::to_string(ps->first_period);
    c.period_end = std::to_string(ps->last_period);
  }
  c.first_unit = ps->first_unit;
  c.last_unit = ps->last_unit;
  // The units in force now, counted from 1. With T = 10 and a sample of observations 20 to 49 they
  // are 20 / 10 + 1 = 3 and 50 / 10 = 5.
  c.cur_first_unit = dataset->sample_first / T + 1;
  c.cur_last_unit = (dataset->sample_last + 1) / T;
  bool changed = false;
  for (const std::string &line : panel_sample_lines(c)) {
    // The ending of each line tells which dimension it restricts, so the call made and the command
    // logged stay matched. Each line is run before it is logged.
    const bool by_unit = line.ends_with("--unit");
    const int err = by_unit ? sample_panel_range(dataset, c.first_unit, c.last_unit, 1, 0)
                            : sample_panel_range(dataset, c.first_period, c.last_period, 0, 0);
    if (err != 0) {
      gui_errmsg(err);
      // Lines already run stay in force and in the log, so changed can be true after an error. The
      // sample label is then still refreshed, and the dialog closes in either case.
      break;
    }
    log_line(line);
    changed = true;
  }
  if (changed) {
    after_sample_change();
  }
  gtk_widget_destroy(ps->dialog);
}

// i is the place in ps->spins. For dated periods lo and hi are not used: the limits come from
// n_periods, and value must be an index from 0.
GtkWidget *panel_new_spinbox(PanelRangeSetting *ps, int i, int lo, int hi, int value) {
  GtkWidget *w = nullptr;
  if (i >= 2 && ps->time_header != nullptr) {
    GtkAdjustment *adj =
        gtk_adjustment_new(value, 0, ps->n_periods - 1, 1, ps->time_header->frequency, 0);
    w = obs_button_new(adj, ps->time_header, i == 2 ? OBS_BUTTON_START : OBS_BUTTON_END);
  } else {
    w = gtk_spin_button_new_with_range(lo, hi, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), value);
    gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
  }
  static const char *const names[] = {"panel-first-unit", "panel-last-unit", "panel-first-period",
                                      "panel-last-period"};
  gtk_widget_set_name(w, names[i]);
  ps->spins[i] = w;
  return w;
}

void panel_range_dialog() {
  PanelRangeSetting ps;
  // In a panel the frequency is the number of periods per unit, so 50 observations with T = 10
  // make 5 units. panel_dataset has already made sure that T is positive.
  const int T = dataset->frequency;
  ps.n_periods = T;
  ps.n_units = dataset->obs_count / T;
  ps.first_unit = dataset->sample_first / T + 1;
  ps.last_unit = (dataset->sample_last + 1) / T;
  // The sample is read as whole units, so the periods open at their full range.
  ps.first_period = 1;
  ps.last_period = T;
  Dataset th;
  // 0 means that th was filled and periods can be shown as dates; otherwise time_header stays null
  // and periods are numbered.
  if (panel_time_header(dataset, &th) == 0) {
    ps.time_header = &th;
  }
  ps.dialog = vemzo_dialog_new(_("vemzo: set sample"), nullptr, DLG_BLOCKING);
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(ps.dialog));
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 5);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new(_("Units")), 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), panel_new_spinbox(&ps, 0, 1, ps.n_units, ps.first_unit), 1, 0, 1,
                  1);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new(_("to")), 2, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), panel_new_spinbox(&ps, 1, 1, ps.n_units, ps.last_unit), 3, 0, 1,
                  1);
  const bool dated = ps.time_header != nullptr;
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new(_("Periods")), 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), panel_new_spinbox(&ps, 2, 1, T, dated ? 0 : 1), 1, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new(_("to")), 2, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), panel_new_spinbox(&ps, 3, 1, T, dated ? T - 1 : T), 3, 1, 1, 1);
  // Connected after all four buttons have their values, since the handler looks at its partner in
  // spins and writes to nt_label, which is created below.
  for (GtkWidget *w : ps.spins) {
    g_signal_connect(w, "value-changed", G_CALLBACK(panel_sample_callback), &ps);
  }
  gtk_box_pack_start(GTK_BOX(ca), grid, FALSE, FALSE, 5);
  ps.nt_label = gtk_label_new("");
  gtk_widget_set_name(ps.nt_label, "panel-nt");
  gtk_box_pack_start(GTK_BOX(ca), ps.nt_label, FALSE, FALSE, 5);
  update_nt_label(&ps);
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(ps.dialog));
  cancel_delete_button(aa, ps.dialog);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(gui_set_panel_sample), &ps);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  gtk_window_set_keep_above(GTK_WINDOW(ps.dialog), TRUE);
  gtk_widget_show_all(ps.dialog); // blocks: ps and th outlive the dialog
}

// ---- The range dummy -------------------------------------------------------------------------

void range_dummy_callback(GtkWidget *, RangeSetting *rs) {
  auto *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(rs->dialog), "name-entry"));
  const std::string name = gtk_entry_get_text(GTK_ENTRY(entry));
  // An empty name only moves the focus to the entry; an invalid one stops at the next test. The
  // dialog stays open in both cases.
  if (name.empty()) {
    gtk_widget_grab_focus(entry);
    return;
  }
  if (gui_validate_varname(name.c_str(), TYPE_SERIES, rs->dialog) != 0) {
    return;
  }
  gtk_spin_button_update(GTK_SPIN_BUTTON(rs->start_button));
  gtk_spin_button_update(GTK_SPIN_BUTTON(rs->end_button));
  const int t1 = obs_button_get_value(rs->start_button);
  const int t2 = obs_button_get_value(rs->end_button);
  RangeDummyEnds ends;
  ends.start = full_obs_label(t1, rs->show_markers != 0);
  ends.end = full_obs_label(t2, rs->show_markers != 0);
  // One observation is passed on as such, since both labels are then the same.
  ends.single = t1 == t2;
  ends.annual = dataset->frequency == 1 && dataset->structure == DS_TIME_SERIES;
  std::string line;
  if (!range_dummy_line(name.c_str(), ends, &line)) {
    gui_errmsg(E_DATA);
    return;
  }
  // Destroying the dialog frees rs, so the complete command line is built first and only local
  // data are used afterwards.
  gtk_widget_destroy(rs->dialog);
  do_range_dummy_genr(line.c_str());
}

} // namespace

int random_subsample_default(int n) {
  // A tenth of a large sample, half of a small one: 5000 gives 500, 1000 also gives 500, and 2
  // gives 1. For n of 2 or more the result lies between 1 and n - 1, the range of the spinner.
  return n > 1000 ? n / 10 : n / 2;
}

void sample_range_dialog(GtkAction *action, gpointer) {
  if (dataset_locked() || maybe_raise_dialog()) {
    return;
  }
  // A call without an action counts as the plain range request.
  const char *name = action != nullptr ? gtk_action_get_name(action) : "SMPL";
  // Tested ahead of the dataset check, because the random dialog handles an absent dataset with
  // its own warning while the other forms just return.
  if (strcmp(name, "SMPLRAND") == 0) {
    random_sample_dialog(); // says so when there is too little to draw from
  } else if (dataset == nullptr || dataset->obs_count < 1) {
    return;
  } else if (panel_dataset()) {
    panel_range_dialog();
  } else {
    range_setting_dialog();
  }
}

void sample_restrict_dialog(GtkAction *, gpointer) {
  if (dataset == nullptr || dataset->obs_count < 1 || dataset_locked() || maybe_raise_dialog()) {
    return;
  }
  RangeSetting *rs = rset_new(CMD_SMPLBOOL, nullptr, nullptr, nullptr, nullptr,
                              _("vemzo: restrict sample"), nullptr);
  if (rs == nullptr) {
    return;
  }
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(rs->dialog));
  const bool subsampled = dataset_is_subsampled(dataset) != 0;
  // Opens the combo on its first row when the main window's active series is not a dummy.
  int active = 0;
  const std::vector<int> dummies = get_dummy_list(&active);
  rs->entry = gtk_entry_new();
  gtk_widget_set_name(rs->entry, "smpl-condition");
  gtk_entry_set_activates_default(GTK_ENTRY(rs->entry), TRUE);
  const char *prompt = N_("Enter boolean condition for selecting cases:");
  // Without any dummies there is no choice to make: the combo stays null, and the R bit from
  // rset_new remains set, so OK always reads the entry.
  if (!dummies.empty()) {
    GtkWidget *r1 = gtk_radio_button_new_with_label(nullptr, _(prompt));
    gtk_widget_set_name(r1, "smpl-use-condition");
    gtk_box_pack_start(GTK_BOX(ca), r1, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(ca), rs->entry, FALSE, FALSE, 0);
    GtkWidget *r2 =
        gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r1), _("Use dummy variable:"));
    gtk_widget_set_name(r2, "smpl-use-dummy");
    gtk_box_pack_start(GTK_BOX(ca), r2, FALSE, FALSE, 0);
    rs->combo = gtk_combo_box_text_new();
    gtk_widget_set_name(rs->combo, "smpl-dummy");
    for (int v : dummies) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(rs->combo), dataset->series_names[v]);
    }
    // The first radio is active and R is set from the start, so the combo only shows a proposal
    // until the second radio turns it on.
    gtk_combo_box_set_active(GTK_COMBO_BOX(rs->combo), active);
    gtk_widget_set_sensitive(rs->combo, FALSE);
    pack_in_hbox(rs->combo, ca, 5);
    g_signal_connect(r2, "toggled", G_CALLBACK(toggle_rset_use_dummy), rs);
    if (subsampled) {
      vbox_add_hsep(ca);
    }
  } else {
    gtk_box_pack_start(GTK_BOX(ca), gtk_label_new(_(prompt)), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(ca), rs->entry, FALSE, FALSE, 0);
  }
  set_active_edit_name(rs->entry);
  g_signal_connect(rs->entry, "changed", G_CALLBACK(refocus_restriction), rs);
  // A second radio group, independent of the one above. Adding is the default and needs no flag;
  // only the replace button carries a handler, which sets P when it goes on and clears it when it
  // goes off.
  if (subsampled) {
    GtkWidget *add = gtk_radio_button_new_with_label(nullptr, _("add to current restriction"));
    gtk_widget_set_name(add, "smpl-add");
    GtkWidget *rep = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(add),
                                                                 _("replace current restriction"));
    gtk_widget_set_name(rep, "smpl-replace");
    g_signal_connect(rep, "toggled", G_CALLBACK(toggle_replace_restrictions), rs);
    gtk_box_pack_start(GTK_BOX(ca), add, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(ca), rep, FALSE, FALSE, 0);
  }
  add_smpl_permanent_check(ca, rs);
  if (panel_dataset()) {
    GtkWidget *chk = gtk_check_button_new_with_label(_("Preserve panel structure"));
    gtk_widget_set_name(chk, "smpl-panel-structure");
    g_signal_connect(chk, "toggled", G_CALLBACK(toggle_panel_preservation), rs);
    gtk_box_pack_start(GTK_BOX(ca), chk, FALSE, FALSE, 5);
  }
  cancel_ok_buttons(rs, G_CALLBACK(set_sample_from_dialog));
  context_help_button(gtk_dialog_get_action_area(GTK_DIALOG(rs->dialog)), CMD_SMPLBOOL);
  gtk_widget_grab_focus(rs->entry);
  gtk_widget_show_all(rs->dialog);
}

void range_dummy_dialog(GtkAction *, gpointer) {
  if (dataset == nullptr || dataset->obs_count < 1 || dataset_locked() || maybe_raise_dialog()) {
    return;
  }
  RangeSetting *rs =
      rset_new(0, nullptr, nullptr, nullptr, nullptr, _("vemzo: define dummy"), nullptr);
  if (rs == nullptr) {
    return;
  }
  // Requires the marker table itself as well as the kind, because full_obs_label and the second
  // line of the count rely on markers when this is set.
  rs->show_markers = dataset->structure == DS_CROSS_SECTION && dataset->marker_kind != 0 &&
                     dataset->obs_markers != nullptr;
  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(rs->dialog));
  const int t1 = dataset->sample_first, t2 = dataset->sample_last;
  // The dummy's range is confined to the current sample and opens covering all of it.
  GtkWidget *hb = obs_spinbox(rs, "Set dummy range", "Start:", "End:", t1, t2, t1, t1, t2, t2, 1);
  gtk_box_pack_start(GTK_BOX(ca), hb, FALSE, FALSE, 5);
  add_obs_label(rs, rs->show_markers != 0);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Name of variable:")), FALSE, FALSE, 5);
  GtkWidget *entry = gtk_entry_new();
  gtk_widget_set_name(entry, "dummy-name");
  gtk_entry_set_max_length(GTK_ENTRY(entry), VNAMELEN - 1);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 20);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  // The record has no field for this entry, so the OK handler finds it through the dialog.
  g_object_set_data(G_OBJECT(rs->dialog), "name-entry", entry);
  gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(ca), row, FALSE, FALSE, 5);
  cancel_ok_buttons(rs, G_CALLBACK(range_dummy_callback));
  gtk_window_set_keep_above(GTK_WINDOW(rs->dialog), TRUE);
  gtk_widget_grab_focus(entry);
  gtk_widget_show_all(rs->dialog);
}
