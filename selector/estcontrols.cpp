// The model dialog's controls that belong to one estimator or a few: orders and ranks, extra
// series, bounds and smoother settings, the ARMA and GARCH blocks, robust covariance, iteration
// controls, the regularised least-squares block, and new series made while the dialog is open.
#include "selector/estcontrols.h"

#include "commands/genr_cmds.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/prefsdlg.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "dialogs/estdlg.h"
#include "selector/cmdlist.h"
#include "selector/lagpref.h"
#include "selector/remembered.h"
#include "selector/selector.h"
#include "selector/varlists.h"

#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/genr.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>
#include <vemzo/uservar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <glib/gi18n.h>

// Set when entry_with_label_and_chooser builds the axis combo in its multiplot mode.
// multiplot_label may stay NULL: flip_multiplot_axis then searches the dialog's table for the
// heading instead.
GtkWidget *multiplot_menu = nullptr;
GtkWidget *multiplot_label = nullptr;

namespace {

// The optimiser of the iteration controls: 0 BHHH, 1 BFGS, 2 L-BFGS-B.
int optim = 1;
// The regularised least-squares settings of the last dialog, and its advanced settings.
Bundle *pelka_bundle = nullptr;
// Stays NULL until the Advanced button is first pressed. Until then pelka_fill_bundle writes none
// of the advanced keys. Once made, it is kept from one dialog to the next and goes away in
// estcontrols_cleanup.
Bundle *pelka_adv = nullptr;

// The result is at least 1, so callers can multiply by it or use it as a starting order without a
// test. With no data, or a frequency of 0 or less, it is 1, which arma_block takes as not
// seasonal.
int dataset_frequency(void) {
  return dataset != nullptr && dataset->frequency > 0 ? dataset->frequency : 1;
}

int series_count(void) {
  return dataset != nullptr ? dataset->series_count : 0;
}

// Series 0, the constant, does not count as valid: with a series count of 5 the valid numbers are
// 1 to 4. Without a dataset the count is 0 and nothing passes, so code that tests here first can
// index series_names.
bool valid_series(int v) {
  return v >= 1 && v < series_count();
}

constexpr auto set_accessible_name = sr_accessible_name;
constexpr auto left_label = sr_left_label;

// A row box: a label (packed to expand, aligned left) with a widget at the end.
GtkWidget *label_and_widget_row(const char *text, GtkWidget *w) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), left_label(text), TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), w, FALSE, FALSE, 5);
  set_accessible_name(w, text);
  return hbox;
}

// An integer spin over lo..hi. A range that would invert (hi below lo, as on a very short
// sample) is closed at lo rather than handed to GTK upside down.
GtkWidget *int_spin(int value, int lo, int hi) {
  hi = std::max(hi, lo);
  // std::clamp is undefined when its bounds are inverted, so hi has to be raised on the line
  // before. For example value 3 with lo 2 and hi 1 gives the range 2..2 and the value 2.
  value = std::clamp(value, lo, hi);
  GtkAdjustment *adj = gtk_adjustment_new(value, lo, hi, 1, 1, 0);
  GtkWidget *spin = gtk_spin_button_new(adj, 1, 0);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  return spin;
}

// digits must be enough to show one step, or a click would seem to do nothing: the callers pair a
// step of 0.01 with 2 digits, 0.001 with 3 and 0.1 with 1.
GtkWidget *real_spin(double value, double lo, double hi, double step, double page, int digits) {
  GtkAdjustment *adj = gtk_adjustment_new(value, lo, hi, step, page, 0);
  GtkWidget *spin = gtk_spin_button_new(adj, step, digits);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), std::clamp(value, lo, hi));
  return spin;
}

GtkWidget *fraction_spin(double value) {
  return real_spin(value, 0.01, 1.0, 0.01, 0.1, 2);
}

// An empty slot, or a widget of another type, reads as 0. arima_selected relies on this: with data
// that are not seasonal, arma_block puts no spin in slot 6, and the seasonal difference then
// counts as 0.
int spin_int(GtkWidget *w) {
  return w != nullptr && GTK_IS_SPIN_BUTTON(w)
             ? gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w))
             : 0;
}

// A NULL widget reads as off, so a dialog without an X-12-ARIMA button is handled as one that uses
// the native estimator.
bool toggle_on(GtkWidget *w) {
  return w != nullptr && GTK_IS_TOGGLE_BUTTON(w) &&
         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
}

void set_sensitive(GtkWidget *w, bool on) {
  if (w != nullptr) {
    gtk_widget_set_sensitive(w, on);
  }
}

// Puts series v into an extra-series entry: the name shows, the number travels as "data".
void entry_set_series(GtkWidget *entry, int v) {
  // Setting the text emits "changed" when the text differs, and on entries from
  // entry_with_label_and_chooser that runs entry_series_changed, which looks the name up and
  // stores the number again. The name shown therefore has to be one that leads back to v.
  g_object_set_data(G_OBJECT(entry), "data", GINT_TO_POINTER(v));
  gtk_entry_set_text(GTK_ENTRY(entry), valid_series(v) ? dataset->series_names[v] : "");
}

// Editing the name by hand keeps "data" in step with the text.
void entry_series_changed(GtkEditable *e, gpointer) {
  const char *s = gtk_entry_get_text(GTK_ENTRY(e));
  int v = 0;
  if (dataset != nullptr && *s != '\0') {
    int i = series_index(dataset, s);
    // While a name is being typed, the text passes through partial names. Text that gives no
    // series of 1 or more stores 0, so the number of the previous name does not linger behind a
    // text that no longer matches it.
    v = valid_series(i) ? i : 0;
  }
  g_object_set_data(G_OBJECT(e), "data", GINT_TO_POINTER(v));
}

// Runs a per-row function over the left list's selected rows.
void for_selected_left_rows(Selector *sr, void (*fn)(Selector *, int, const char *)) {
  if (sr->lvars == nullptr || !GTK_IS_TREE_VIEW(sr->lvars)) {
    return;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars));
  GtkTreeModel *model = nullptr;
  // The list and the paths in it belong to the caller, so both are freed at the end. Paths are row
  // positions: fn must not add or remove rows of the left list, or the later paths would point at
  // other rows. The functions passed here fill a single entry, so with several rows selected the
  // last one accepted is what stays.
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  for (GList *l = rows; l != nullptr; l = l->next) {
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data))) {
      int v = 0;
      char *name = nullptr;
      // gtk_tree_model_get hands back a copy of the string, freed right after fn returns. A
      // function that needs the name for longer must copy it, as gtk_entry_set_text does.
      gtk_tree_model_get(model, &iter, COL_ID, &v, COL_NAME, &name, -1);
      fn(sr, v, name);
      g_free(name);
    }
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

// The number of observations in the dataset (not the sample): the order spins' bounds
// follow the data the user has, as the sample may be widened in the same session.
int dataset_nobs(void) {
  return dataset != nullptr ? dataset->obs_count : 0;
}

} // namespace

// ---- Small helpers of the dialog -------------------------------------------------------------

void sr_accessible_name(GtkWidget *w, const char *name) {
  AtkObject *a = gtk_widget_get_accessible(w);
  if (a != nullptr) {
    atk_object_set_name(a, name);
  }
}

GtkWidget *sr_left_label(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

// ---- Orders --------------------------------------------------------------------------------

void lag_order_sync(GtkSpinButton *spin, Selector *sr) {
  // The spin is insensitive when specific lags were chosen in the lags dialog. Its number is then
  // not the order in use and must not be passed on as the maximum lag.
  if (sr != nullptr && sr->ci == CMD_VAR && gtk_widget_is_sensitive(GTK_WIDGET(spin))) {
    set_VAR_max_lag(gtk_spin_button_get_value_as_int(spin));
  }
}

void lag_order_spin(Selector *sr, int n) {
  const int nobs = dataset_nobs();
  // Half the observations, up to 36: 71 observations give 35, and 72 or more give 36, so the bound
  // has no jump where the rule changes.
  int maxlag = nobs > 71 ? 36 : nobs / 2;
  int minlag = sr->ci == CMD_COINT ? 0 : 1;
  int order = (default_order > 0 && default_order <= maxlag) ? default_order
                                                             : std::min(dataset_frequency(), 12);
  // Lag selection needs a maximum to search up to, so it starts from twice the usual order, within
  // the bound. Monthly data with 100 observations start at 24; with 40 observations the bound is
  // 20 and the start is 20 too.
  if (sr->ci == CMD_VLAGSEL) {
    minlag = 2;
    order = std::min(order * 2, maxlag);
  }
  // This must be worked out before int_spin, which closes an inverted range and hides the problem.
  // With 3 observations and a minimum of 2, maxlag is 1: the spin gets the range 2..2 and the
  // tooltip explains why it cannot move.
  const bool too_short = maxlag < minlag;
  GtkWidget *spin = int_spin(order, minlag, maxlag);
  if (too_short) {
    char *msg =
        g_strdup_printf(_("The data have too few observations for a lag order of %d"), minlag);
    gtk_widget_set_tooltip_text(spin, msg);
    g_free(msg);
  }
  if (get_VAR_lags_list() != nullptr) {
    // specific lags chosen in the lags dialog stand in for the order
    gtk_widget_set_sensitive(spin, FALSE);
  }
  // Connected once the spin has its starting value, so building the dialog does not itself change
  // the stored VAR maximum lag; a later change by the user does.
  g_signal_connect(G_OBJECT(spin), "value-changed", G_CALLBACK(lag_order_sync), sr);
  sr->extra[0] = spin;
  const char *label = sr->ci == CMD_VLAGSEL ? _("maximum lag:") : _("lag order:");
  table_add_right(sr, label_and_widget_row(label, spin), 1);
  if (n == 1) {
    GtkWidget *rank = int_spin(jrank, 1, 10);
    gtk_widget_set_tooltip_text(rank, _("Number of cointegrating vectors"));
    sr->extra[1] = rank;
    table_add_right(sr, label_and_widget_row(_("rank:"), rank), 1);
  }
}

// Builds the order spin in slot 0 with a range that depends on the command. For ARCH the frequency
// sets both the start and the limit: quarterly data start at 4 within 1..8. In the last branch a
// frequency above 12 gives a limit of two less than the frequency, so 24 gives 22, and lower
// frequencies give 10.
void AR_order_spin(Selector *sr) {
  const int pd = dataset_frequency();
  int value = 1, lo = 1, hi = 10;
  const char *label = _("AR order:");
  if (sr->ci == CMD_ARCH) {
    label = _("ARCH order:");
    value = pd;
    hi = 2 * pd;
  } else if (sr->ci == CMD_MIDASREG) {
    value = mds_order;
    lo = 0;
    hi = 100;
  } else {
    value = dpd_p;
    hi = pd > 12 ? pd - 2 : 10;
  }
  hi = std::max(hi, lo);
  // A remembered order replaces the command's own start value if it fits under hi. No test against
  // lo is needed: default_order is at least 1 here and lo is 0 or 1.
  if (default_order > 0 && default_order <= hi) {
    value = default_order;
  }
  GtkWidget *spin = int_spin(value, lo, hi);
  sr->extra[0] = spin;
  table_add_right(sr, label_and_widget_row(label, spin), 1);
}

// ---- Extra series ----------------------------------------------------------------------------

GtkWidget *name_entry_in_hbox(GtkWidget **pentry) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(entry), 31);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 18);
  gtk_box_pack_start(GTK_BOX(hbox), entry, TRUE, TRUE, 0);
  *pentry = entry;
  return hbox;
}

void set_extra_var_callback(GtkWidget *, Selector *sr) {
  for_selected_left_rows(sr, real_set_extra_var);
}

// The address of this function also serves as a mark: entry_with_label_and_chooser compares its
// chooser with it and leaves out the spacing below the entry on a match.
void set_third_var_callback(GtkWidget *, Selector *sr) {
  for_selected_left_rows(sr, real_set_third_var);
}

GtkWidget *entry_with_label_and_chooser(Selector *sr, const char *label, int multiplot,
                                        ChooserCallback chooser) {
  // In multiplot mode the combo takes the place of the label on screen, though a label passed
  // along still goes into the accessible names. The active entry is set before the handler is
  // connected, so flip_multiplot_axis does not run while the dialog is being built.
  if (multiplot) {
    GtkWidget *combo = gtk_combo_box_text_new();
    combo_box_append_text(combo, _("Y-axis variable"));
    combo_box_append_text(combo, _("X-axis variable"));
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
    g_signal_connect(G_OBJECT(combo), "changed", G_CALLBACK(flip_multiplot_axis), sr);
    multiplot_menu = combo;
    table_add_right(sr, combo, 1);
  } else if (label != nullptr) {
    table_add_right(sr, left_label(label), 1);
  }
  GtkWidget *button = pix_button("go-next", _("Choose"));
  if (label != nullptr) {
    // several Choose buttons: each one's name says which entry it fills
    char *aname = g_strdup_printf("%s: %s", _("Choose"), label);
    set_accessible_name(button, aname);
    g_free(aname);
  }
  g_signal_connect(G_OBJECT(button), "clicked", G_CALLBACK(chooser), sr);
  table_add_mid(sr, button);
  GtkWidget *entry = nullptr;
  GtkWidget *hbox = name_entry_in_hbox(&entry);
  // Connected before a series is put in, so a name filled in by the caller, picked with the button
  // or typed by hand goes through the same lookup.
  g_signal_connect(G_OBJECT(entry), "changed", G_CALLBACK(entry_series_changed), nullptr);
  set_accessible_name(entry, label != nullptr ? label : _("Variable"));
  table_add_right(sr, hbox, 1);
  if (chooser != set_third_var_callback) {
    table_add_vwedge(sr);
  }
  return entry;
}

void extra_var_box(Selector *sr, const char *label) {
  GtkWidget *entry = entry_with_label_and_chooser(sr, label, 0, set_extra_var_callback);
  // The slot has to be filled here because real_set_extra_var, run by the Choose button, finds the
  // entry through it and does nothing while it is NULL.
  sr->extra[0] = entry;
  int v = 0;
  switch (sr->ci) {
  case CMD_WLS:
    v = wtvar;
    break;
  case CMD_HECKIT:
    v = selvar;
    break;
  case CMD_INTREG:
    v = hivar;
    break;
  case CMD_COUNTMOD:
    v = offvar;
    break;
  case CMD_DURATION:
    v = censvar;
    break;
  case CMD_BIPROBIT:
    v = y2var;
    break;
  case CMD_LOESS:
  case CMD_NADARWAT:
    v = np_xvar;
    // With no remembered x variable, the first regressor other than the constant is offered. The
    // list holds its count in element 0, so {3, 0, 5, 7} skips the 0 and gives series 5.
    if (v <= 0 && xlist != nullptr) {
      for (int i = 1; i <= xlist[0]; i++) {
        if (xlist[i] != 0) {
          v = xlist[i];
          break;
        }
      }
    }
    break;
  default:
    break;
  }
  // The remembered numbers may be 0, or lie beyond the present number of series when the data have
  // changed. In both cases the entry is left empty.
  if (valid_series(v)) {
    entry_set_series(entry, v);
  }
}

void real_set_extra_var(Selector *sr, int v, const char *name) {
  if (sr == nullptr || v < 0 || name == nullptr || sr->extra[0] == nullptr ||
      !GTK_IS_ENTRY(sr->extra[0])) {
    return;
  }
  // The extra series of these two commands has to be binary. A non-zero result from the check
  // refuses the series, and the entry keeps what it held before.
  if ((sr->ci == CMD_HECKIT || sr->ci == CMD_BIPROBIT) && binary_var_check(v, name)) {
    return;
  }
  // One series cannot be both the dependent variable and the x variable of a smoother. The latest
  // choice wins: taking the dependent variable as x empties the dependent entry, and the user has
  // to name another.
  if ((sr->ci == CMD_LOESS || sr->ci == CMD_NADARWAT) && sr->depvar != nullptr &&
      strcmp(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), name) == 0) {
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), "");
  }
  // The text goes first because changing it runs entry_series_changed, which writes "data" from a
  // lookup of the name. Storing v afterwards gives the number of the chosen row the last word.
  gtk_entry_set_text(GTK_ENTRY(sr->extra[0]), name);
  g_object_set_data(G_OBJECT(sr->extra[0]), "data", GINT_TO_POINTER(v));
}

void real_set_third_var(Selector *sr, int v, const char *name) {
  // rvars1 holds an entry in some dialogs and a list in others, so the type test is what keeps
  // this from writing text into a list widget.
  if (sr == nullptr || v < 0 || name == nullptr || sr->rvars1 == nullptr ||
      !GTK_IS_ENTRY(sr->rvars1)) {
    return;
  }
  gtk_entry_set_text(GTK_ENTRY(sr->rvars1), name);
  g_object_set_data(G_OBJECT(sr->rvars1), "data", GINT_TO_POINTER(v));
}

void flip_multiplot_axis(GtkComboBox *box, Selector *sr) {
  const char *x = _("X-axis variables");
  const char *y = _("Y-axis variables");
  // The combo names the axis of the single entry, and the heading names the axis of the list, so
  // the two are opposites: entry 0, the Y-axis variable, makes the list the X-axis variables.
  const char *text = gtk_combo_box_get_active(box) == 0 ? x : y;
  if (multiplot_label != nullptr && GTK_IS_LABEL(multiplot_label)) {
    gtk_label_set_text(GTK_LABEL(multiplot_label), text);
    return;
  }
  // no label was registered: the list heading is the table's label that reads as an axis
  GList *kids = gtk_container_get_children(GTK_CONTAINER(sr->table));
  for (GList *l = kids; l != nullptr; l = l->next) {
    auto *w = static_cast<GtkWidget *>(l->data);
    if (GTK_IS_LABEL(w)) {
      const char *t = gtk_label_get_text(GTK_LABEL(w));
      if (strcmp(t, x) == 0 || strcmp(t, y) == 0) {
        gtk_label_set_text(GTK_LABEL(w), text);
      }
    }
  }
  g_list_free(kids);
}

// ---- Bounds and smoother controls ----------------------------------------------------------

void tobit_bounds(Selector *sr) {
  const char *labels[2] = {_("left bound"), _("right bound")};
  double vals[2] = {tobit_lo, tobit_hi};
  for (int i = 0; i < 2; i++) {
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 5);
    char buf[32] = "NA";
    // A bound that is infinite or not a number means no limit on that side and shows as NA, the
    // buffer's starting text. Slot 0 is the left bound and slot 1 the right.
    if (std::isfinite(vals[i])) {
      g_snprintf(buf, sizeof buf, "%g", vals[i]);
    }
    gtk_entry_set_text(GTK_ENTRY(entry), buf);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    sr->extra[i] = entry;
    table_add_right(sr, label_and_widget_row(labels[i], entry), 1);
  }
  table_add_vwedge(sr);
}

void quantiles_combo(Selector *sr) {
  GtkWidget *combo = combo_box_text_new_with_entry();
  combo_box_append_text(combo, "0.25 0.50 0.75");
  combo_box_append_text(combo, ".05, .25 .50 .75, .95");
  combo_box_append_text(combo, ".1 .2 .3 .4 .5 .6 .7 .8 .9");
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(combo));
  // The offered lists are only suggestions and 0.5 is none of them. The text of the entry inside
  // the combo is the value to read, not the number of an active row.
  gtk_entry_set_text(GTK_ENTRY(entry), "0.5");
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  set_accessible_name(combo, _("Desired quantile(s)"));
  sr->extra[0] = combo;
  table_add_right(sr, combo, 1);
}

void loess_controls(Selector *sr) {
  // Slot 0 is left alone because extra_var_box keeps the x variable there. The order of the slots
  // that follow is part of the contract with the code that reads them, so a new control must not
  // shift them.
  sr->extra[1] = int_spin(1, 0, 2);
  table_add_right(sr, label_and_widget_row(_("Polynomial order"), sr->extra[1]), 1);
  sr->extra[2] = fraction_spin(0.5);
  table_add_right(sr, label_and_widget_row(_("Bandwidth"), sr->extra[2]), 1);
  sr->extra[3] = gtk_check_button_new_with_label(_("Use robust weights"));
  table_add_right(sr, sr->extra[3], 1);
}

void nadarwat_controls(Selector *sr) {
  int n = dataset != nullptr ? dataset->sample_last - dataset->sample_first + 1 : 1;
  GtkWidget *auto_bw = gtk_radio_button_new_with_label(nullptr, _("Automatic bandwidth"));
  table_add_right(sr, auto_bw, 1);
  GtkWidget *user_bw =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(auto_bw), _("User-specified"));
  // The suggested bandwidth is the sample size to the power -0.2: 32 observations give 0.5, and
  // 100 give about 0.40. The sample in use counts here, not the whole dataset. Taking at least 1
  // keeps an empty sample from raising zero or a negative number to a negative power.
  GtkWidget *spin = fraction_spin(std::pow(std::max(n, 1), -0.2));
  set_accessible_name(spin, _("User-specified"));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), user_bw, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
  // The first radio button of a group starts active, so the automatic bandwidth is on and the spin
  // has to start insensitive. Neither radio button is kept in a slot: the choice can be told only
  // from whether the spin in slot 1 is sensitive.
  gtk_widget_set_sensitive(spin, FALSE);
  sensitize_conditional_on(spin, user_bw);
  sr->extra[1] = spin;
  table_add_right(sr, hbox, 1);
  sr->extra[2] = gtk_check_button_new_with_label(_("Use \"leave one out\""));
  table_add_right(sr, sr->extra[2], 1);
}

// ---- ARMA --------------------------------------------------------------------------------

int arima_selected(const Selector *sr) {
  if (sr == nullptr || (sr->ci != CMD_ARIMA && sr->ci != CMD_ALAGSEL)) {
    return 0;
  }
  int d = spin_int(sr->extra[1]);
  if (d != 0) {
    return d;
  }
  return spin_int(sr->extra[6]);
}

void arima_callback(GtkSpinButton *, Selector *sr) {
  if (sr->xdiff_button == nullptr || toggle_on(sr->x12a_button)) {
    return; // X-12-ARIMA keeps the differencing check as it forced it
  }
  // Differencing the regressors needs both a differencing order and a regressor to apply it to, so
  // the check is sensitive only when the two are there.
  bool rows = varlist_row_count(sr, SR_RVARS1, nullptr) > 0;
  gtk_widget_set_sensitive(sr->xdiff_button, arima_selected(sr) != 0 && rows);
}

namespace {

// A specific-lags check: while it is on, the order spin is insensitive and the entry takes
// the lags.
void real_toggle_lags(GtkToggleButton *check, GtkWidget *spin, GtkWidget *entry) {
  bool on = gtk_toggle_button_get_active(check);
  set_sensitive(spin, !on);
  set_sensitive(entry, on);
}

// The ARMA estimator combo of the dialog (it carries the selector as "selector"), or NULL.
GtkWidget *arma_estimator_combo(Selector *sr) {
  if (sr->dlg == nullptr) {
    return nullptr;
  }
  std::vector<GtkWidget *> stack{sr->dlg};
  while (!stack.empty()) {
    GtkWidget *w = stack.back();
    stack.pop_back();
    // The type alone is not enough, as a dialog can hold several combos; the "selector" data marks
    // the right one, and call_iters_dialog reads the same data. The match is tested before the
    // children are followed because a combo box is itself a container.
    if (GTK_IS_COMBO_BOX(w) && g_object_get_data(G_OBJECT(w), "selector") == sr) {
      return w;
    }
    if (GTK_IS_CONTAINER(w)) {
      GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList *l = kids; l != nullptr; l = l->next) {
        stack.push_back(GTK_WIDGET(l->data));
      }
      g_list_free(kids);
    }
  }
  return nullptr;
}

// The Hessian check is of use only with exact maximum likelihood and the native estimator.
bool hessian_applies(Selector *sr, GtkComboBox *combo) {
  if (toggle_on(sr->x12a_button)) {
    return false;
  }
  if (combo == nullptr) {
    return true;
  }
  // The active text is a copy to be freed, and NULL when no entry is active, which counts as not
  // exact. The comparison is with the translated message, so the combo's entry must come from the
  // same one.
  char *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
  bool exact = text != nullptr && strcmp(text, _("Exact Maximum Likelihood")) == 0;
  g_free(text);
  return exact;
}

} // namespace

// The slots of the ARMA block are fixed by arma_block: 0 to 2 hold the AR, differencing and MA
// spins, 3 and 4 the AR and MA lag entries. Hence 0 goes with 3 here, and 2 with 4 in toggle_q.
void toggle_p(GtkToggleButton *check, Selector *sr) {
  real_toggle_lags(check, sr->extra[0], sr->extra[3]);
}

void toggle_q(GtkToggleButton *check, Selector *sr) {
  real_toggle_lags(check, sr->extra[2], sr->extra[4]);
}

void x12a_vs_native_opts(GtkToggleButton *button, Selector *sr) {
  bool on = gtk_toggle_button_get_active(button);
  GtkWidget *combo = arma_estimator_combo(sr);
  set_sensitive(sr->hess_button,
                !on && hessian_applies(sr, combo != nullptr ? GTK_COMBO_BOX(combo) : nullptr));
  if (sr->xdiff_button != nullptr) {
    // X-12-ARIMA forces the check on and locks it. Going back to the native estimator unlocks it
    // if some differencing is chosen, but leaves it ticked: the state from before the switch is
    // not remembered.
    if (on) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->xdiff_button), TRUE);
      gtk_widget_set_sensitive(sr->xdiff_button, FALSE);
    } else {
      gtk_widget_set_sensitive(sr->xdiff_button, arima_selected(sr) != 0);
    }
  }
}

void arma_estimator_switch(GtkComboBox *combo, Selector *sr) {
  // While X-12-ARIMA is on, a change of estimator leaves the Hessian check as it is. Nothing is
  // lost by that, as x12a_vs_native_opts looks at the combo again when the user goes back to the
  // native estimator.
  if (!toggle_on(sr->x12a_button)) {
    set_sensitive(sr->hess_button, hessian_applies(sr, combo));
  }
}

GtkWidget *arma_aux_label(int ci, int i) {
  const char *texts[] = {N_("Non-seasonal"), N_("Seasonal"), N_("Orders")};
  // For lag selection the spins are upper limits of a search and not orders, so the heading
  // changes. N_ only marks the texts for translation; the lookup is made where the label is
  // created.
  const char *s = (i == 2 && ci == CMD_ALAGSEL) ? N_("Maxima") : texts[std::clamp(i, 0, 2)];
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_(s)), FALSE, FALSE, 5);
  return hbox;
}

namespace {

void attach_in(GtkWidget *tbl, GtkWidget *w, int col, int row) {
  gtk_table_attach_defaults(GTK_TABLE(tbl), w, col, col + 1, row, row + 1);
}

// One AR / I / MA triple of spins into row of the block, in extra slots first .. first+2.
void arma_spin_row(Selector *sr, GtkWidget *tbl, int row, int first, const int vals[3],
                   const int his[3], const char *row_name) {
  // Column 0 is for the row's title, so the label and spin pairs take columns 1 and 2, 3 and 4, 5
  // and 6, which is why the table has 7 columns. With first 0 the spins go in slots 0 to 2, and
  // with first 5 in slots 5 to 7, the last that a state record has room for.
  const char *names[3] = {"AR", "I", "MA"};
  for (int i = 0; i < 3; i++) {
    attach_in(tbl, gtk_label_new(names[i]), 1 + 2 * i, row);
    GtkWidget *spin = int_spin(vals[i], 0, his[i]);
    char *aname = g_strdup_printf("%s %s", row_name, names[i]);
    set_accessible_name(spin, aname);
    g_free(aname);
    attach_in(tbl, spin, 2 + 2 * i, row);
    sr->extra[first + i] = spin;
    if (i == 1) {
      g_signal_connect(G_OBJECT(spin), "value-changed", G_CALLBACK(arima_callback), sr);
    }
  }
}

// The "specific lags" row of ARIMA: a check and an entry for AR and for MA.
void arma_specific_lags_row(Selector *sr, GtkWidget *tbl) {
  attach_in(tbl, left_label(_("specific lags")), 0, 1);
  const char *texts[2] = {arlags, malags};
  const char *names[2] = {_("AR specific lags"), _("MA specific lags")};
  GCallback toggles[2] = {G_CALLBACK(toggle_p), G_CALLBACK(toggle_q)};
  for (int i = 0; i < 2; i++) {
    GtkWidget *check = gtk_check_button_new();
    set_accessible_name(check, names[i]);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), 16);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 8);
    set_accessible_name(entry, names[i]);
    const char *t = texts[i];
    // One leading space in the remembered text is skipped, so a text of a single space counts as
    // no lags and leaves the check off.
    if (t != nullptr && *t == ' ') {
      t++;
    }
    bool have = t != nullptr && *t != '\0';
    if (have) {
      gtk_entry_set_text(GTK_ENTRY(entry), t);
    }
    // Set by hand because "toggled" is emitted only when the check changes state. With no
    // remembered lags the check stays off, the handler does not run, and the entry would otherwise
    // stay open beside the spin.
    gtk_widget_set_sensitive(entry, FALSE);
    sr->extra[3 + i] = entry;
    g_signal_connect(G_OBJECT(check), "toggled", toggles[i], sr);
    // With remembered lags this runs toggle_p or toggle_q at once, which makes the order spin
    // insensitive and opens the entry. The spins of slots 0 and 2 and this entry's own slot must
    // therefore be filled before this point.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), have);
    attach_in(tbl, check, 1 + 4 * i, 1);
    attach_in(tbl, entry, 2 + 4 * i, 1);
  }
}

} // namespace

void arma_block(Selector *sr) {
  const bool seasonal = dataset_frequency() > 1;
  GtkWidget *tbl = gtk_table_new(seasonal ? 3 : 2, 7, FALSE);
  gtk_table_set_row_spacings(GTK_TABLE(tbl), 5);
  gtk_table_set_col_spacings(GTK_TABLE(tbl), 5);
  const bool arima = sr->ci == CMD_ARIMA;
  // Lag selection starts from maxima of 3, 0 and 3 and does not take over the remembered orders of
  // an ARIMA model. The seasonal row further down uses the remembered values for both commands.
  const int vals[3] = {arima ? arma_p : 3, arima ? arima_d : 0, arima ? arma_q : 3};
  const int his[3] = {10, 2, 10};
  attach_in(tbl, arma_aux_label(sr->ci, seasonal ? 0 : 2), 0, 0);
  arma_spin_row(sr, tbl, 0, 0, vals, his, seasonal ? _("Non-seasonal") : _("Orders"));
  int row = 1;
  // The seasonal row comes below the specific lags when those are present, and directly below the
  // first row otherwise. The first row of spins has to be built before the specific lags, whose
  // handlers act on it.
  if (arima) {
    arma_specific_lags_row(sr, tbl);
    row = 2;
  }
  if (seasonal) {
    const int svals[3] = {arma_P, arima_D, arma_Q};
    const int shis[3] = {4, 2, 4};
    attach_in(tbl, arma_aux_label(sr->ci, 1), 0, row);
    arma_spin_row(sr, tbl, row, 5, svals, shis, _("Seasonal"));
    gtk_table_set_row_spacing(GTK_TABLE(tbl), row - 1, 10);
  }
  gtk_box_pack_start(GTK_BOX(sr->vbox), tbl, FALSE, FALSE, 5);
}

// ---- GARCH ---------------------------------------------------------------------------------

void garch_spin_check(GtkSpinButton *b, Selector *sr) {
  GtkSpinButton *ps = GTK_SPIN_BUTTON(sr->extra[0]);
  GtkSpinButton *qs = GTK_SPIN_BUTTON(sr->extra[1]);
  int p = gtk_spin_button_get_value_as_int(ps);
  int q = gtk_spin_button_get_value_as_int(qs);
  if (p + q > 5) {
    GtkSpinButton *other = b == ps ? qs : ps;
    gtk_spin_button_set_value(other, gtk_spin_button_get_value_as_int(other) - 1);
  } else if (p > 0 && q == 0) {
    gtk_spin_button_set_value(qs, 1);
  }
}

void garch_block(Selector *sr) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  const char *labels[2] = {_("GARCH p:"), _("ARCH q:")};
  const int vals[2] = {garch_p, garch_q};
  for (int i = 0; i < 2; i++) {
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(labels[i]), FALSE, FALSE, 5);
    GtkWidget *spin = int_spin(vals[i], 0, 4);
    set_accessible_name(spin, labels[i]);
    gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
    sr->extra[i] = spin;
  }
  // Connected in a loop of its own because the handler reads both spins, whichever one changed, so
  // both slots must be filled before the first signal.
  for (int i = 0; i < 2; i++) {
    g_signal_connect(G_OBJECT(sr->extra[i]), "value-changed", G_CALLBACK(garch_spin_check), sr);
  }
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 5);
}

// ---- Robust covariance -----------------------------------------------------------------------

namespace {

// The codes of the robust row that have regular HC variants (the others are estimated by
// maximum likelihood and offer QML or clustering only).
bool has_regular_hc(int ci) {
  static const int codes[] = {CMD_GARCH, CMD_LOGISTIC, CMD_OLS, CMD_PANEL,
                              CMD_TSLS,  CMD_VAR,      CMD_WLS, CMD_FE_LOGISTIC};
  return std::find(std::begin(codes), std::end(codes), ci) != std::end(codes);
}

// The remembered name can outlive its series. It counts only while the present dataset has a
// series of that name, with a number of 1 or more, so the constant cannot be a cluster variable.
bool cluster_var_is_series(void) {
  return cluster_var[0] != '\0' && dataset != nullptr &&
         current_series_index(dataset, cluster_var) >= 1;
}

} // namespace

// The choice of clustering is held in the button's label and nowhere else, so whatever changes the
// label changes the state. It counts only while the button can be used and cluster_var still names
// a series.
int cluster_option_is_active(GtkWidget *w) {
  if (w == nullptr || !GTK_IS_BUTTON(w) || GTK_IS_COMBO_BOX(w) || !gtk_widget_is_sensitive(w)) {
    return 0;
  }
  const char *label = gtk_button_get_label(GTK_BUTTON(w));
  return label != nullptr && strcmp(label, _("Cluster")) == 0 && cluster_var_is_series();
}

void hc_config(GtkWidget *button, Selector *sr) {
  const int ci = sr->ci;
  if (dataset == nullptr || dataset->structure != DS_CROSS_SECTION || !cluster_option_ok(ci)) {
    preferences_dialog(TAB_HCCME, sr->dlg);
    return;
  }
  const bool regular = has_regular_hc(ci);
  // A name left over from other data is dropped first, so that the dialog does not offer a series
  // that is not there.
  if (cluster_var[0] != '\0' && !cluster_var_is_series()) {
    cluster_var[0] = '\0';
  }
  const bool active = cluster_option_is_active(button) != 0;
  // A result of 1 means clustering was chosen and 0 means it was not; other results, such as a
  // cancel, leave the button as it was. The preferences page follows only where the command has
  // regular variants to choose from.
  int ret = hc_config_dialog(cluster_var, active ? vemzo_opt('C') : 0, regular ? 1 : 0, sr->dlg);
  if (ret == 1) {
    gtk_button_set_label(GTK_BUTTON(button), _("Cluster"));
  } else if (ret == 0) {
    // leaving clustering: the button names the HC variant again, whichever page follows
    gtk_button_set_label(GTK_BUTTON(button), get_default_hc_string(ci));
    if (regular) {
      preferences_dialog(TAB_HCCME, sr->dlg);
    }
  }
}

void selector_register_hc_choice(void) {
  Selector *sr = open_selector;
  if (sr == nullptr || sr->hccb == nullptr) {
    return;
  }
  const char *name = get_default_hc_string(sr->ci);
  if (GTK_IS_COMBO_BOX(sr->hccb)) {
    // Entry 0 of the combo names the HC variant, so it is replaced in place. Removing the active
    // row would leave the combo with none, so the position is noted first and set again
    // afterwards; a combo with nothing active ends on entry 0.
    int active = gtk_combo_box_get_active(GTK_COMBO_BOX(sr->hccb));
    combo_box_remove(sr->hccb, 0);
    combo_box_prepend_text(sr->hccb, name);
    gtk_combo_box_set_active(GTK_COMBO_BOX(sr->hccb), std::max(active, 0));
  } else if (GTK_IS_BUTTON(sr->hccb) && !cluster_option_is_active(sr->hccb)) {
    // a chosen clustering stays: the new variant is for the regular errors
    gtk_button_set_label(GTK_BUTTON(sr->hccb), name);
  }
}

// ---- Iteration controls ----------------------------------------------------------------------

int selector_iters_optim(void) {
  return optim;
}

void call_iters_dialog(GtkWidget *button, GtkWidget *combo) {
  // A NULL button is a request to reset: no dialog is shown and the optimiser goes back to what
  // the library setting says. estcontrols_cleanup uses it in this way.
  if (button == nullptr) {
    optim = libset_get_bool(LIBSET_USE_LBFGS) ? 2 : 1;
    return;
  }
  auto *sr = combo != nullptr
                 ? static_cast<Selector *>(g_object_get_data(G_OBJECT(combo), "selector"))
                 : nullptr;
  if (sr == nullptr) {
    return;
  }
  int o = 1, maxit = 0;
  double tol = 0;
  int mem = libset_get_int(LIBSET_LBFGS_MEM);
  if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) == 1) {
    o = 0; // conditional ML goes by BHHH
    maxit = libset_get_int(LIBSET_BHHH_MAXITER);
    tol = libset_get_double(LIBSET_BHHH_TOLER);
  } else {
    maxit = libset_get_int(LIBSET_BFGS_MAXITER);
    tol = libset_get_double(LIBSET_BFGS_TOLER);
    if (libset_get_bool(LIBSET_USE_LBFGS)) {
      o = 2;
    }
  }
  if (maxit < 1) {
    maxit = 1000;
  }
  // Taken after the fallback to 1000, so that a later difference means a change made by the user
  // and not one made here. The exact comparison of the tolerances works because an untouched value
  // is the same number.
  const int maxit0 = maxit;
  const double tol0 = tol;
  // the dialog writes some values as they change: a cancel must leave ours as they were
  if (iter_control_dialog(&o, &maxit, &tol, &mem, sr->dlg) < 0) {
    return;
  }
  optim = o;
  int err = 0;
  // BHHH keeps its own limit and tolerance, apart from those of the BFGS family. The user may have
  // changed the optimiser in the dialog, so the values go to the one now chosen, which need not be
  // the one they were read from. The first failure stops the further settings.
  if (optim == 0) {
    err = libset_set_int(LIBSET_BHHH_MAXITER, maxit);
    if (!err) {
      err = libset_set_double(LIBSET_BHHH_TOLER, tol);
    }
  } else {
    err = libset_set_int(LIBSET_BFGS_MAXITER, maxit);
    if (!err) {
      err = libset_set_double(LIBSET_BFGS_TOLER, tol);
    }
  }
  if (optim == 2) {
    if (!err) {
      err = libset_set_int(LIBSET_LBFGS_MEM, mem);
    }
    sr->opts |= vemzo_opt('L');
  } else {
    sr->opts &= ~vemzo_opt('L');
  }
  if (err) {
    vemzo_error_clear();
    errbox(_("Error setting values"));
    return;
  }
  if ((sr->ci == CMD_ARIMA || sr->ci == CMD_ALAGSEL) && (maxit != maxit0 || tol != tol0)) {
    // the values are stored, but the estimator would pass them by: say so
    warnbox(_("An iteration limit and tolerance for ARIMA are not available yet: the native "
              "ARIMA estimator iterates by Levenberg-Marquardt to its own convergence "
              "criterion. The values are kept as the optimiser settings of the "
              "maximum-likelihood estimators."));
  }
}

// ---- Multiple precision ---------------------------------------------------------------------

void gui_set_mp_bits(GtkComboBox *combo, gpointer) {
  const int i = gtk_combo_box_get_active(combo);
  // The entries 0 to 4 stand for 256, 512, 1024, 2048 and 4096 bits. A combo with no active entry
  // gives -1, which is passed over.
  if (i >= 0 && i <= 4 && libset_set_int(LIBSET_MP_BITS, 256 << i) != 0) {
    gui_errmsg(E_INVARG);
  }
}

// ---- Regularised least squares -----------------------------------------------------------------

int pelka_int_default(const char *key) {
  if (pelka_bundle != nullptr && vemzo_bundle_has_key(pelka_bundle, key)) {
    int err = 0;
    int v = vemzo_bundle_get_int(pelka_bundle, key, &err);
    if (!err) {
      return v;
    }
  }
  if (strcmp(key, "multi") == 0 || strcmp(key, "contiguous") == 0) {
    return 1;
  }
  if (strcmp(key, "nlambda") == 0) {
    return 25;
  }
  if (strcmp(key, "nfolds") == 0) {
    return 10;
  }
  // pelka_fill_bundle stores no "eid", so the estimator is worked out from what it does store: a
  // non-zero "ridge" gives 1, an "alpha" key gives 2, and neither gives 0, the LASSO. This holds
  // because "alpha" is written only for a true elastic net.
  if (strcmp(key, "eid") == 0 && pelka_bundle != nullptr) {
    int err = 0;
    if (vemzo_bundle_has_key(pelka_bundle, "ridge") &&
        vemzo_bundle_get_int(pelka_bundle, "ridge", &err) != 0) {
      return 1;
    }
    return vemzo_bundle_has_key(pelka_bundle, "alpha") ? 2 : 0;
  }
  return 0;
}

double pelka_scalar_default(const char *key) {
  if (pelka_bundle != nullptr && vemzo_bundle_has_key(pelka_bundle, key)) {
    int err = 0;
    double x = vemzo_bundle_get_scalar(pelka_bundle, key, &err);
    if (!err) {
      return x;
    }
  }
  if (strcmp(key, "lfrac") == 0) {
    return 0.5;
  }
  return strcmp(key, "alpha") == 0 ? 1.0 : 0.0;
}

namespace {

enum PelkaEstimator { PELKA_LASSO = 0, PELKA_RIDGE = 1, PELKA_ELNET = 2 };

// The row of the folds (object data "folds-row" of the cross-validation check) follows the
// check, and only counts while the check itself can be used.
void sensitize_folds_row(GtkWidget *check) {
  auto *row = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(check), "folds-row"));
  // This has meaning beyond looks: pelka_fill_bundle takes cross-validation as chosen when the
  // folds spin is sensitive. The check must be both ticked and usable, as it can stay ticked while
  // a single λ-fraction is selected.
  set_sensitive(row, toggle_on(check) && gtk_widget_get_sensitive(check));
}

void xvalidate_toggled(GtkToggleButton *check, gpointer) {
  sensitize_folds_row(GTK_WIDGET(check));
}

GtkWidget *pelka_row(Selector *sr) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
  return hbox;
}

} // namespace

void pelka_estim_switch(GtkComboBox *combo, Selector *sr) {
  GtkWidget *alpha = sr->extra[1];
  if (alpha == nullptr) {
    return;
  }
  GtkSpinButton *spin = GTK_SPIN_BUTTON(alpha);
  switch (gtk_combo_box_get_active(combo)) {
  case PELKA_LASSO:
    gtk_spin_button_set_value(spin, 1);
    gtk_widget_set_sensitive(alpha, FALSE);
    break;
  case PELKA_RIDGE:
    gtk_spin_button_set_value(spin, 0);
    gtk_widget_set_sensitive(alpha, FALSE);
    break;
  default: {
    gtk_widget_set_sensitive(alpha, TRUE);
    double a = gtk_spin_button_get_value(spin);
    // Alpha 1 is the LASSO and 0 is ridge, so an elastic net starting from either end is moved to
    // 0.5. Coming from the LASSO, alpha goes from 1 to 0.5; a value already in between is kept.
    if (a == 0 || a == 1) {
      gtk_spin_button_set_value(spin, 0.5);
    }
    break;
  }
  }
}

void xvalidation_ok(GtkToggleButton *button, Selector *) {
  auto *check = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(button), "xv-check"));
  if (check != nullptr) {
    // The tick itself is left alone, so going to a single λ-fraction and back brings the earlier
    // choice of cross-validation with it. The folds row is updated afterwards because it depends
    // on the check's new sensitivity.
    gtk_widget_set_sensitive(check, gtk_toggle_button_get_active(button));
    sensitize_folds_row(check);
  }
}

void call_pelka_advanced(GtkWidget *, Selector *sr) {
  // Made once, with the switches off and the generator's present seed. Later visits open on the
  // same bundle, so earlier choices are still there, and the seed shown is not refreshed.
  if (pelka_adv == nullptr) {
    pelka_adv = vemzo_bundle_new();
    if (pelka_adv == nullptr) {
      nomem();
      return;
    }
    for (const char *k : {"lccd", "rccd", "use_1se", "timer", "set_seed", "no_mpi"}) {
      vemzo_bundle_set_int(pelka_adv, k, 0);
    }
    vemzo_bundle_set_scalar(pelka_adv, "seed", static_cast<double>(vemzo_rand_get_seed()));
  }
  pelka_advanced_dialog(pelka_adv, sr->dlg);
}

void build_pelka_block(Selector *sr) {
  if (pelka_bundle == nullptr) {
    pelka_bundle = vemzo_bundle_new();
  }
  const int eid = std::clamp(pelka_int_default("eid"), 0, 2);

  vbox_add_vwedge(sr->vbox);
  GtkWidget *hbox = pelka_row(sr);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Estimator")), FALSE, FALSE, 5);
  GtkWidget *combo = gtk_combo_box_text_new();
  for (const char *s : {_("LASSO"), _("Ridge"), _("Elastic net")}) {
    combo_box_append_text(combo, s);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), eid);
  set_accessible_name(combo, _("Estimator"));
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  sr->extra[0] = combo;
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("α =")), FALSE, FALSE, 5);
  // Alpha is fixed for the LASSO and ridge, so a remembered value is looked up only for the
  // elastic net. This matches what pelka_estim_switch does when the user changes the estimator.
  double alpha = eid == PELKA_LASSO ? 1 : eid == PELKA_RIDGE ? 0 : pelka_scalar_default("alpha");
  GtkWidget *aspin = real_spin(alpha, 0, 1, 0.1, 0.1, 1);
  set_accessible_name(aspin, "alpha");
  gtk_widget_set_sensitive(aspin, eid == PELKA_ELNET);
  gtk_box_pack_start(GTK_BOX(hbox), aspin, FALSE, FALSE, 5);
  sr->extra[1] = aspin;
  g_signal_connect(G_OBJECT(combo), "changed", G_CALLBACK(pelka_estim_switch), sr);

  vbox_add_vwedge(sr->vbox);
  const bool multi = pelka_int_default("multi") != 0;
  hbox = pelka_row(sr);
  GtkWidget *single_radio = gtk_radio_button_new_with_label(nullptr, _("Single λ-fraction"));
  gtk_box_pack_start(GTK_BOX(hbox), single_radio, FALSE, FALSE, 5);
  GtkWidget *lspin = real_spin(pelka_scalar_default("lfrac"), 0, 1, 0.001, 0.01, 3);
  set_accessible_name(lspin, _("Single λ-fraction"));
  gtk_box_pack_start(GTK_BOX(hbox), lspin, FALSE, FALSE, 5);
  sr->extra[2] = lspin;

  hbox = pelka_row(sr);
  GtkWidget *multi_radio = gtk_radio_button_new_with_label_from_widget(
      GTK_RADIO_BUTTON(single_radio), _("Multiple λ values"));
  gtk_box_pack_start(GTK_BOX(hbox), multi_radio, FALSE, FALSE, 5);
  GtkWidget *nspin = int_spin(pelka_int_default("nlambda"), 4, 100);
  gtk_adjustment_set_page_increment(gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(nspin)), 10);
  set_accessible_name(nspin, _("Multiple λ values"));
  gtk_box_pack_start(GTK_BOX(hbox), nspin, FALSE, FALSE, 5);
  sr->extra[3] = nspin;

  hbox = pelka_row(sr);
  GtkWidget *xv = gtk_check_button_new_with_label(_("Optimize via cross-validation"));
  gtk_box_pack_start(GTK_BOX(hbox), xv, FALSE, FALSE, 5);
  g_object_set_data(G_OBJECT(multi_radio), "xv-check", xv);

  GtkWidget *folds = pelka_row(sr);
  gtk_box_pack_start(GTK_BOX(folds), gtk_label_new(_("Folds:")), FALSE, FALSE, 5);
  GtkWidget *fspin = int_spin(pelka_int_default("nfolds"), 4, 20);
  set_accessible_name(fspin, _("Folds:"));
  gtk_box_pack_start(GTK_BOX(folds), fspin, FALSE, FALSE, 5);
  sr->extra[4] = fspin;
  gtk_box_pack_start(GTK_BOX(folds), gtk_label_new(_("type:")), FALSE, FALSE, 5);
  GtkWidget *ftype = gtk_combo_box_text_new();
  combo_box_append_text(ftype, _("contiguous"));
  combo_box_append_text(ftype, _("random"));
  gtk_combo_box_set_active(GTK_COMBO_BOX(ftype), pelka_int_default("randfolds") ? 1 : 0);
  set_accessible_name(ftype, _("type:"));
  gtk_box_pack_start(GTK_BOX(folds), ftype, FALSE, FALSE, 5);
  sr->extra[5] = ftype;
  g_object_set_data(G_OBJECT(xv), "folds-row", folds);

  // the states first, then the handlers that keep them in step
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(multi ? multi_radio : single_radio), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(xv), pelka_int_default("xvalidate") != 0);
  // No handler is connected yet, so the sensitivities that the handlers would give are set by
  // hand. The cross-validation check has to come before the folds row, which is worked out from
  // it.
  gtk_widget_set_sensitive(lspin, !multi);
  gtk_widget_set_sensitive(nspin, multi);
  gtk_widget_set_sensitive(xv, multi);
  sensitize_folds_row(xv);
  sensitize_conditional_on(lspin, single_radio);
  sensitize_conditional_on(nspin, multi_radio);
  g_signal_connect(G_OBJECT(multi_radio), "toggled", G_CALLBACK(xvalidation_ok), sr);
  g_signal_connect(G_OBJECT(xv), "toggled", G_CALLBACK(xvalidate_toggled), nullptr);

  hbox = pelka_row(sr);
  GtkWidget *adv = gtk_button_new_with_label(_("Advanced..."));
  g_signal_connect(G_OBJECT(adv), "clicked", G_CALLBACK(call_pelka_advanced), sr);
  gtk_box_pack_start(GTK_BOX(hbox), adv, FALSE, FALSE, 5);
}

Bundle *selector_get_pelka_bundle(void) {
  return pelka_bundle;
}

int pelka_fill_bundle(const ControlState *extra) {
  if (pelka_bundle == nullptr) {
    pelka_bundle = vemzo_bundle_new();
  }
  // The settings go into a new bundle that replaces the old one at the end, so a failed allocation
  // leaves the remembered settings as they were. Starting empty also matters: a "ridge" or "alpha"
  // key left from last time would make pelka_int_default report the wrong estimator.
  Bundle *fresh = vemzo_bundle_new();
  if (fresh == nullptr || pelka_bundle == nullptr) {
    vemzo_bundle_destroy(fresh);
    return E_ALLOC;
  }
  Bundle *b = fresh;
  vemzo_bundle_set_int(b, "gui", 1);
  int est = extra[0].active;
  // An elastic net at either end of the alpha range is stored as the estimator it amounts to: 0
  // becomes ridge and 1 the LASSO, while 0.3 stays an elastic net with "alpha" 0.3. The change
  // also decides which coordinate-descent switch applies further down.
  if (est == PELKA_ELNET) {
    const double a = extra[1].value;
    if (a == 0) {
      est = PELKA_RIDGE;
    } else if (a == 1) {
      est = PELKA_LASSO;
    } else {
      vemzo_bundle_set_scalar(b, "alpha", a);
    }
  } else if (est != PELKA_RIDGE) {
    est = PELKA_LASSO;
  }
  if (est == PELKA_RIDGE) {
    vemzo_bundle_set_int(b, "ridge", 1);
  }
  // The radio buttons are in no slot, so the sensitive spin tells which one was on. Exactly one of
  // "lfrac" and "nlambda" is written as a result.
  const bool single = extra[2].kind == ControlKind::spin && extra[2].sensitive;
  if (single) {
    vemzo_bundle_set_scalar(b, "lfrac", extra[2].value);
  } else {
    vemzo_bundle_set_int(b, "nlambda", static_cast<int>(extra[3].value));
  }
  // remembered for the next dialog (the estimator takes the key and passes it by)
  vemzo_bundle_set_int(b, "multi", single ? 0 : 1);
  const bool xvalidate = extra[4].kind == ControlKind::spin && extra[4].sensitive;
  if (xvalidate) {
    vemzo_bundle_set_int(b, "xvalidate", 1);
    vemzo_bundle_set_int(b, "nfolds", static_cast<int>(extra[4].value));
    if (extra[5].active == 1) {
      vemzo_bundle_set_int(b, "randfolds", 1);
    }
  }
  if (pelka_adv != nullptr) {
    auto adv = [](const char *k) {
      int err = 0;
      return vemzo_bundle_has_key(pelka_adv, k) ? vemzo_bundle_get_int(pelka_adv, k, &err) : 0;
    };
    if (adv("timer")) {
      vemzo_bundle_set_int(b, "timer", 1);
    }
    // The LASSO and ridge have a switch each in the advanced settings, and the one that fits the
    // estimator goes in as "ccd". For an elastic net it is 0 whatever the switches say.
    vemzo_bundle_set_int(b, "ccd",
                         est == PELKA_LASSO   ? adv("lccd")
                         : est == PELKA_RIDGE ? adv("rccd")
                                              : 0);
    // These settings concern cross-validation, so they are left out without it. The stored seed is
    // passed on only when the user asked for it with "set_seed"; otherwise the bundle has no
    // "seed" key.
    if (xvalidate) {
      vemzo_bundle_set_int(b, "use_1se", adv("use_1se"));
      if (adv("set_seed") && vemzo_bundle_has_key(pelka_adv, "seed")) {
        int err = 0;
        vemzo_bundle_set_scalar(b, "seed", vemzo_bundle_get_scalar(pelka_adv, "seed", &err));
      }
      vemzo_bundle_set_int(b, "no_mpi", adv("no_mpi"));
    }
  }
  // Pointers obtained earlier from selector_get_pelka_bundle end here, so callers must ask for the
  // bundle again after a fill.
  vemzo_bundle_destroy(pelka_bundle);
  pelka_bundle = fresh;
  return 0;
}

// ---- New series --------------------------------------------------------------------------------

void new_var_callback(GtkWidget *, Selector *sr) {
  edit_dialog(CMD_GENR, _("vemzo: add var"), _("Enter formula for new variable"), "",
              do_selector_genr, sr, EDIT_HOOK_NAME, sr->dlg);
}

void do_selector_genr(GtkWidget *, EditDialog *ed) {
  auto *sr = static_cast<Selector *>(edit_dialog_get_data(ed));
  char *text = get_genr_string(nullptr, ed);
  if (text == nullptr) {
    return;
  }
  const std::string line = genr_selector_line(text);
  g_free(text);
  // Counted before and after the formula runs, since new series are added at the end. A formula
  // that redefines an existing series leaves the count unchanged, and then there is nothing to add
  // to the list.
  const int nv = series_count();
  if (genr_dialog_run(line, nullptr, ed) != 0) {
    return; // the reason is shown and the dialog stays for a correction
  }
  const int made = series_count() - nv;
  // The selector may have been closed while the formula dialog was open. The pointer is therefore
  // compared with the open one before it is used.
  if (made > 0 && sr != nullptr && sr == open_selector) {
    selector_register_genr(made, sr);
  }
}

void selector_register_genr(int count, Selector *sr) {
  if (sr == nullptr || sr->lvars == nullptr || dataset == nullptr || count < 1) {
    return;
  }
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars)));
  const int n = dataset->series_count;
  GtkTreeIter iter;
  // The new series have the highest numbers: with 8 series of which 2 are new, rows are added for
  // 6 and 7. Starting at 1 or above keeps the constant out, even if count is larger than the
  // dataset. Series that list_show_var turns down get no row and are not counted in n_left.
  for (int i = std::max(1, n - count); i < n; i++) {
    if (list_show_var(sr, i, 0, nullptr)) {
      gtk_list_store_append(store, &iter);
      gtk_list_store_set(store, &iter, COL_ID, i, COL_LAG, 0, COL_NAME, dataset->series_names[i],
                         -1);
      sr->n_left++;
    }
  }
}

// Returns the state kept between dialogs to its beginnings. The pointers are cleared as well as
// freed because the builders test them for NULL to decide whether to make a new bundle, so the
// next dialog starts from the fixed defaults.
void estcontrols_cleanup(void) {
  call_iters_dialog(nullptr, nullptr);
  vemzo_bundle_destroy(pelka_bundle);
  pelka_bundle = nullptr;
  vemzo_bundle_destroy(pelka_adv);
  pelka_adv = nullptr;
}
