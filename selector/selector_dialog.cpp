// The full model dialog: its rows by command code (dependent variable, extra series,
// orders, bounds, quantiles, smoother controls, lists), the ARMA and GARCH blocks, the button
// row and the row selected when it opens.
#include "selector/selector.h"

#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "selector/cmdlist.h"
#include "selector/remembered.h"
#include "selector/varlists.h"

#include <vemzo/dataset.h>
#include <vemzo/libset.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

namespace {

bool in_set(int ci, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), ci) != set.end();
}

int dataset_frequency(void) {
  return dataset != nullptr ? dataset->frequency : 1;
}

int series_count(void) {
  return dataset != nullptr ? dataset->series_count : 0;
}

bool valid_series(int v) {
  return v >= 1 && v < series_count();
}

const char *series_name(int v) {
  return dataset->series_names[v];
}

// Gives a widget that no label names a name for assistive technology.
void set_accessible_name(GtkWidget *w, const char *name) {
  AtkObject *a = gtk_widget_get_accessible(w);
  if (a != nullptr) {
    atk_object_set_name(a, name);
  }
}

GtkWidget *left_label(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

// A row box: a label (packed to expand, aligned left) with a widget at the end.
GtkWidget *label_and_widget_row(const char *text, GtkWidget *w) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = left_label(text);
  gtk_box_pack_start(GTK_BOX(hbox), label, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), w, FALSE, FALSE, 5);
  set_accessible_name(w, text);
  return hbox;
}

GtkWidget *int_spin(int value, int lo, int hi) {
  GtkAdjustment *adj = gtk_adjustment_new(value, lo, hi, 1, 1, 0);
  GtkWidget *spin = gtk_spin_button_new(adj, 1, 0);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), std::clamp(value, lo, hi));
  return spin;
}

GtkWidget *fraction_spin(double value) {
  GtkAdjustment *adj = gtk_adjustment_new(value, 0.01, 1.0, 0.01, 0.1, 0);
  GtkWidget *spin = gtk_spin_button_new(adj, 0.01, 2);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), std::clamp(value, 0.01, 1.0));
  return spin;
}

// Puts series v (named) into an extra-series entry: the name shows, the number travels as
// object data "data".
void entry_set_series(GtkWidget *entry, int v) {
  g_object_set_data(G_OBJECT(entry), "data", GINT_TO_POINTER(v));
  gtk_entry_set_text(GTK_ENTRY(entry), valid_series(v) ? series_name(v) : "");
}

// Editing the name by hand keeps "data" in step with the text.
void entry_series_changed(GtkEditable *e, gpointer) {
  const char *s = gtk_entry_get_text(GTK_ENTRY(e));
  int v = 0;
  if (dataset != nullptr && *s != '\0') {
    int i = series_index(dataset, s);
    v = valid_series(i) ? i : 0;
  }
  g_object_set_data(G_OBJECT(e), "data", GINT_TO_POINTER(v));
}

// ---- Orders, bounds and smoother controls ---------------------------------------------

void lag_order_sync(GtkSpinButton *, Selector *) {
  // A VAR's lag order becomes the maximum of a range-type lag preference; no lag
  // preferences are kept yet, so the spin's value is all there is.
}

void lag_order_spin(Selector *sr, int n) {
  int nobs = dataset != nullptr ? dataset->obs_count : 0;
  int maxlag = nobs > 71 ? 36 : nobs / 2;
  int minlag = sr->ci == CMD_COINT ? 0 : 1;
  int order = (default_order > 0 && default_order <= maxlag) ? default_order
                                                             : std::min(dataset_frequency(), 12);
  if (sr->ci == CMD_VLAGSEL) {
    minlag = 2;
    order = std::min(order * 2, maxlag);
  }
  maxlag = std::max(maxlag, minlag);
  GtkWidget *spin = int_spin(order, minlag, maxlag);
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

void AR_order_spin(Selector *sr) {
  int pd = dataset_frequency();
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
  if (default_order > 0 && default_order <= hi) {
    value = default_order;
  }
  GtkWidget *spin = int_spin(value, lo, hi);
  sr->extra[0] = spin;
  table_add_right(sr, label_and_widget_row(label, spin), 1);
}

GtkWidget *name_entry_in_hbox(GtkWidget **pentry) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(entry), 31);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 18);
  gtk_box_pack_start(GTK_BOX(hbox), entry, TRUE, TRUE, 0);
  *pentry = entry;
  return hbox;
}

void flip_multiplot_axis(GtkComboBox *box, Selector *sr);

GtkWidget *multiplot_menu = nullptr;

// Runs a per-row function over the left list's selected rows.
void for_selected_left_rows(Selector *sr, void (*fn)(Selector *, int, const char *)) {
  if (sr->lvars == nullptr || !GTK_IS_TREE_VIEW(sr->lvars)) {
    return;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars));
  GtkTreeModel *model = nullptr;
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  for (GList *l = rows; l != nullptr; l = l->next) {
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data))) {
      int v = 0;
      char *name = nullptr;
      gtk_tree_model_get(model, &iter, COL_ID, &v, COL_NAME, &name, -1);
      fn(sr, v, name);
      g_free(name);
    }
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

void set_extra_var_callback(GtkWidget *, Selector *sr) {
  for_selected_left_rows(sr, real_set_extra_var);
}

void set_third_var_callback(GtkWidget *, Selector *sr) {
  for_selected_left_rows(sr, real_set_third_var);
}

using ChooserCallback = void (*)(GtkWidget *, Selector *);

GtkWidget *entry_with_label_and_chooser(Selector *sr, const char *label, int multiplot,
                                        ChooserCallback chooser) {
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
  if (valid_series(v)) {
    entry_set_series(entry, v);
  }
}

void tobit_bounds(Selector *sr) {
  const char *labels[2] = {_("left bound"), _("right bound")};
  double vals[2] = {tobit_lo, tobit_hi};
  for (int i = 0; i < 2; i++) {
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 5);
    char buf[32] = "NA";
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
  gtk_entry_set_text(GTK_ENTRY(entry), "0.5");
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  set_accessible_name(combo, _("Desired quantile(s)"));
  sr->extra[0] = combo;
  table_add_right(sr, combo, 1);
}

void loess_controls(Selector *sr) {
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
  GtkWidget *spin = fraction_spin(std::pow(std::max(n, 1), -0.2));
  set_accessible_name(spin, _("User-specified"));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), user_bw, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
  gtk_widget_set_sensitive(spin, FALSE);
  sensitize_conditional_on(spin, user_bw);
  sr->extra[1] = spin;
  table_add_right(sr, hbox, 1);
  sr->extra[2] = gtk_check_button_new_with_label(_("Use \"leave one out\""));
  table_add_right(sr, sr->extra[2], 1);
}

// ---- ARMA and GARCH blocks --------------------------------------------------------------

void arima_callback(GtkSpinButton *, Selector *sr) {
  if (sr->xdiff_button == nullptr) {
    return;
  }
  bool rows = sr->rvars1 != nullptr && GTK_IS_TREE_VIEW(sr->rvars1) &&
              gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->rvars1)),
                                             nullptr) > 0;
  gtk_widget_set_sensitive(sr->xdiff_button, arima_selected(sr) && rows);
}

// A specific-lags check: while it is on, the order spin is insensitive and the entry takes
// the lags.
void toggle_specific_lags(GtkToggleButton *b, GtkWidget *spin) {
  bool on = gtk_toggle_button_get_active(b);
  gtk_widget_set_sensitive(spin, !on);
  auto *entry = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(b), "entry"));
  gtk_widget_set_sensitive(entry, on);
}

GtkWidget *arma_aux_label(int ci, int i) {
  const char *texts[] = {N_("Non-seasonal"), N_("Seasonal"), N_("Orders")};
  const char *s = (i == 2 && ci == CMD_ALAGSEL) ? N_("Maxima") : texts[i];
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_(s)), FALSE, FALSE, 5);
  return hbox;
}

void attach_in(GtkWidget *tbl, GtkWidget *w, int col, int row) {
  gtk_table_attach_defaults(GTK_TABLE(tbl), w, col, col + 1, row, row + 1);
}

// One AR / I / MA triple of spins into row of the block, in extra slots first .. first+2.
void arma_spin_row(Selector *sr, GtkWidget *tbl, int row, int first, const int vals[3],
                   const int his[3], const char *row_name) {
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

void arma_block(Selector *sr) {
  bool seasonal = dataset_frequency() > 1;
  GtkWidget *tbl = gtk_table_new(seasonal ? 3 : 2, 7, FALSE);
  gtk_table_set_row_spacings(GTK_TABLE(tbl), 5);
  gtk_table_set_col_spacings(GTK_TABLE(tbl), 5);
  bool arima = sr->ci == CMD_ARIMA;
  int vals[3] = {arima ? arma_p : 3, arima ? arima_d : 0, arima ? arma_q : 3};
  const int his[3] = {10, 2, 10};
  attach_in(tbl, arma_aux_label(sr->ci, seasonal ? 0 : 2), 0, 0);
  arma_spin_row(sr, tbl, 0, 0, vals, his, seasonal ? _("Non-seasonal") : _("Orders"));
  int row = 1;
  if (arima) {
    attach_in(tbl, left_label(_("specific lags")), 0, 1);
    const char *texts[2] = {arlags, malags};
    const char *names[2] = {_("AR specific lags"), _("MA specific lags")};
    GtkWidget *spins[2] = {sr->extra[0], sr->extra[2]};
    for (int i = 0; i < 2; i++) {
      GtkWidget *check = gtk_check_button_new();
      set_accessible_name(check, names[i]);
      GtkWidget *entry = gtk_entry_new();
      gtk_entry_set_max_length(GTK_ENTRY(entry), 16);
      gtk_entry_set_width_chars(GTK_ENTRY(entry), 8);
      set_accessible_name(entry, names[i]);
      const char *t = texts[i];
      if (t != nullptr && *t == ' ') {
        t++;
      }
      bool have = t != nullptr && *t != '\0';
      if (have) {
        gtk_entry_set_text(GTK_ENTRY(entry), t);
      }
      g_object_set_data(G_OBJECT(check), "entry", entry);
      gtk_widget_set_sensitive(entry, FALSE);
      g_signal_connect(G_OBJECT(check), "toggled", G_CALLBACK(toggle_specific_lags), spins[i]);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), have);
      attach_in(tbl, check, 1 + 4 * i, 1);
      attach_in(tbl, entry, 2 + 4 * i, 1);
      sr->extra[3 + i] = entry;
    }
    row = 2;
  }
  if (seasonal) {
    int svals[3] = {arma_P, arima_D, arma_Q};
    const int shis[3] = {4, 2, 4};
    attach_in(tbl, arma_aux_label(sr->ci, 1), 0, row);
    arma_spin_row(sr, tbl, row, 5, svals, shis, _("Seasonal"));
    gtk_table_set_row_spacing(GTK_TABLE(tbl), row - 1, 10);
  }
  gtk_box_pack_start(GTK_BOX(sr->vbox), tbl, FALSE, FALSE, 5);
}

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
  int vals[2] = {garch_p, garch_q};
  for (int i = 0; i < 2; i++) {
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(labels[i]), FALSE, FALSE, 5);
    GtkWidget *spin = int_spin(vals[i], 0, 4);
    set_accessible_name(spin, labels[i]);
    gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
    sr->extra[i] = spin;
  }
  for (int i = 0; i < 2; i++) {
    g_signal_connect(G_OBJECT(sr->extra[i]), "value-changed", G_CALLBACK(garch_spin_check), sr);
  }
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 5);
}

// ---- Header, dependent variable, plot variables -------------------------------------------

void new_var_callback(GtkWidget *, Selector *) {
  not_available_yet(_("Defining a new variable from the model dialog"));
}

void header_row(Selector *sr) {
  int ci = sr->ci;
  if (selector_is_estimator_code(ci)) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *button = gtk_button_new_from_icon_name("list-add", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, _("New variable"));
    set_accessible_name(button, _("New variable"));
    g_signal_connect(G_OBJECT(button), "clicked", G_CALLBACK(new_var_callback), sr);
    gtk_box_pack_start(GTK_BOX(hbox), button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(estimator_label(ci)), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(""), FALSE, FALSE, 16);
    gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
    return;
  }
  const char *plot = selector_plot_label(ci);
  if (*plot != '\0') {
    gtk_box_pack_start(GTK_BOX(sr->vbox), gtk_label_new(plot), FALSE, FALSE, 5);
    return;
  }
  if (ci == 354) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Name for package:")), FALSE, FALSE, 5);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), 31);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 24);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    set_accessible_name(entry, _("Name for package:"));
    gtk_box_pack_start(GTK_BOX(hbox), entry, FALSE, FALSE, 5);
    sr->extra[0] = entry;
    gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
  }
}

void depvar_changed(GtkEditable *, Selector *sr) {
  if (sr->lags_button != nullptr && sr->ci != CMD_ARIMA && sr->ci != CMD_ALAGSEL) {
    gtk_widget_set_sensitive(sr->lags_button, selector_get_depvar_number(sr) > 0 ||
                                                  varlist_row_count(sr, SR_RVARS1, nullptr) > 1);
  }
}

// The dependent-variable row; returns the preselected series (0 none).
int depvar_row(Selector *sr, int v) {
  int ci = sr->ci;
  const char *label = _("Dependent variable");
  if (ci == CMD_INTREG) {
    label = _("Lower bound variable");
    v = valid_series(lovar) ? lovar : 0;
  } else {
    if (ci == CMD_ANOVA) {
      label = _("Response variable");
    } else if (ci == CMD_BIPROBIT) {
      label = _("Dependent variable 1");
    }
    if (default_y >= series_count()) {
      default_y = -1;
    }
    if (v < 1 && default_y > 0) {
      v = default_y;
    }
  }
  table_add_right(sr, left_label(label), 1);
  GtkWidget *choose = pix_button("go-next", _("Choose"));
  set_accessible_name(choose, _("Choose"));
  g_signal_connect(G_OBJECT(choose), "clicked", G_CALLBACK(set_dependent_var_callback), sr);
  table_add_mid(sr, choose);
  GtkWidget *hbox = name_entry_in_hbox(&sr->depvar);
  set_accessible_name(sr->depvar, label);
  g_signal_connect(G_OBJECT(sr->depvar), "changed", G_CALLBACK(depvar_changed), sr);
  if (valid_series(v)) {
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), series_name(v));
  } else {
    v = 0;
  }
  table_add_right(sr, hbox, 1);
  if (ci != CMD_INTREG && ci != CMD_BIPROBIT) {
    sr->default_check = gtk_check_button_new_with_label(_("Set as default"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->default_check), default_y >= 0);
    table_add_right(sr, sr->default_check, 1);
  }
  if (ci != CMD_DPANEL && ci != CMD_TOBIT && ci != CMD_BIPROBIT) {
    table_add_vwedge(sr);
  }
  return v;
}

bool is_plot_code(int ci) {
  return in_set(ci, {119, 167, 168, 169, 170, 172, 173, 174});
}

void plot_first_var(Selector *sr, int v) {
  int ci = sr->ci;
  const char *label = _("X-axis variable");
  if (ci == CMD_GR_FBOX) {
    label = _("Variable to plot");
  } else if (ci == CMD_FSUMMARY) {
    label = _("Primary variable");
  }
  sr->depvar = entry_with_label_and_chooser(sr, ci == CMD_SCATTERS ? nullptr : label,
                                            ci == CMD_SCATTERS, set_dependent_var_callback);
  if (valid_series(v)) {
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), series_name(v));
  }
}

void second_slot(Selector *sr) {
  int ci = sr->ci;
  const char *label = nullptr;
  switch (ci) {
  case CMD_INTREG:
    label = _("Upper bound variable");
    break;
  case CMD_BIPROBIT:
    label = _("Dependent variable 2");
    break;
  case CMD_ANOVA:
    label = _("Treatment variable");
    break;
  case CMD_AR:
    label = _("List of AR lags");
    break;
  case CMD_DURATION:
    label = _("Censoring variable");
    break;
  case CMD_HECKIT:
    label = _("Selection variable");
    break;
  case CMD_WLS:
    label = _("Weight variable");
    break;
  case CMD_QUANTREG:
    label = _("Desired quantile(s)");
    break;
  case CMD_FACTORPLOT:
  case CMD_FRISCHPLOT:
  case CMD_THREEDPLOT:
    label = _("Y-axis variable");
    break;
  case CMD_COUNTMOD:
    label = _("Offset variable");
    break;
  case CMD_LOESS:
  case CMD_NADARWAT:
    label = _("Independent variable");
    break;
  default:
    break;
  }
  bool extra_var = in_set(ci, {CMD_HECKIT, CMD_BIPROBIT, CMD_WLS, CMD_INTREG, CMD_COUNTMOD,
                               CMD_DURATION, CMD_THREEDPLOT, CMD_ANOVA, CMD_FACTORPLOT,
                               CMD_FRISCHPLOT, CMD_LOESS, CMD_NADARWAT});
  if (extra_var) {
    // the extra-variable entry puts its label above itself
    extra_var_box(sr, label);
  } else if (label != nullptr) {
    table_add_right(sr, left_label(label), 1);
  }
  switch (ci) {
  case CMD_HECKIT:
  case CMD_BIPROBIT:
    primary_rhs_varlist(sr);
    break;
  case CMD_LOESS:
    loess_controls(sr);
    break;
  case CMD_NADARWAT:
    nadarwat_controls(sr);
    break;
  case CMD_TOBIT:
    tobit_bounds(sr);
    break;
  case CMD_MIDASREG:
    AR_order_spin(sr);
    primary_rhs_varlist(sr);
    break;
  case CMD_TSLS:
  case CMD_IV_LIML:
  case CMD_IV_GMM:
    primary_rhs_varlist(sr);
    break;
  case CMD_AR: {
    GtkWidget *entry = gtk_entry_new();
    const char *t = arlags;
    if (t != nullptr && *t == ' ') {
      t++;
    }
    gtk_entry_set_text(GTK_ENTRY(entry), t != nullptr ? t : "");
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    set_accessible_name(entry, _("List of AR lags"));
    sr->extra[0] = entry;
    table_add_right(sr, entry, 1);
    break;
  }
  case CMD_QUANTREG:
    quantiles_combo(sr);
    break;
  case CMD_VAR:
  case CMD_VLAGSEL:
  case CMD_COINT2:
    lag_order_spin(sr, 0);
    table_add_vwedge(sr);
    primary_rhs_varlist(sr);
    break;
  case CMD_VECM:
    lag_order_spin(sr, 1);
    table_add_vwedge(sr);
    primary_rhs_varlist(sr);
    break;
  case CMD_COINT:
    lag_order_spin(sr, 0);
    break;
  case CMD_DPANEL:
  case CMD_ARCH:
    AR_order_spin(sr);
    break;
  default:
    break;
  }
  table_add_vwedge(sr);
}

bool has_second_slot(int ci) {
  return in_set(ci, {3,   5,   7,   10,  17,  18,  29,  31,  56,  64,  82,  109, 136,
                     137, 138, 141, 143, 169, 170, 173, 245, 270, 271, 273, 282, 283});
}

void third_var(Selector *sr) {
  const char *label = _("Factor (discrete)");
  if (sr->ci == CMD_THREEDPLOT) {
    label = _("Z-axis variable");
  } else if (sr->ci == CMD_FRISCHPLOT) {
    label = _("Control variable");
  } else if (sr->ci == CMD_ANOVA) {
    label = _("Block variable (optional)");
  }
  sr->rvars1 = entry_with_label_and_chooser(sr, label, 0, set_third_var_callback);
}

// The dataset's MIDAS groups: an anchor series followed by its m-1 partners in order.
void fill_midas_list(Selector *sr) {
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars2)));
  gtk_list_store_clear(store);
  GtkTreeIter iter;
  int n = series_count();
  for (int i = 1; i < n; i++) {
    if (!series_is_midas_anchor(dataset, i)) {
      continue;
    }
    int m = series_get_midas_freq(dataset, i);
    if (m < 1 || i + m - 1 >= n) {
      continue;
    }
    bool ok = true;
    for (int k = 1; k < m && ok; k++) {
      ok = series_get_midas_period(dataset, i + k) == m - k;
    }
    if (ok) {
      list_append_midas_var(store, &iter, i, m);
    }
  }
}

void fill_left_list(Selector *sr) {
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars)));
  gtk_list_store_clear(store);
  GtkTreeIter iter;
  int ci = sr->ci;
  int n = series_count();
  bool named = selector_is_estimator_code(ci) && ci != CMD_LOESS && ci != CMD_NADARWAT;
  sr->n_left = 0;
  for (int i = 0; i < n; i++) {
    if (list_show_var(sr, i, 0, nullptr)) {
      gtk_list_store_append(store, &iter);
      gtk_list_store_set(store, &iter, COL_ID, i, COL_LAG, 0, COL_NAME, series_name(i), -1);
      sr->n_left++;
    }
    if (i == 0 && named) {
      int before = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr);
      list_append_named_lists(store, &iter);
      sr->n_left += gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr) - before;
    }
  }
}

// Selects the row the user most likely wants first (see the header's rule).
void select_first_row(Selector *sr) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars));
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars));
  gtk_tree_selection_unselect_all(sel);
  int nrows = gtk_tree_model_iter_n_children(model, nullptr);
  int start = 0;
  GtkTreeIter iter;
  if (nrows > 0 && gtk_tree_model_get_iter_first(model, &iter)) {
    int v0 = -1;
    gtk_tree_model_get(model, &iter, COL_ID, &v0, -1);
    bool keep_names = g_object_get_data(G_OBJECT(sr->lvars), "keep-names") != nullptr;
    if (v0 == 0 && !keep_names) {
      start = 1;
    }
  }
  if (start >= nrows) {
    return; // nothing, or only the constant
  }
  int ci = sr->ci;
  bool first_series =
      selector_is_estimator_code(ci) && !in_set(ci, {17, 18, 138, 141, 245, 282, 283});
  int chosen = -1;
  if (first_series) {
    for (int r = start; r < nrows && chosen < 0; r++) {
      gtk_tree_model_iter_nth_child(model, &iter, nullptr, r);
      int v = 0;
      gtk_tree_model_get(model, &iter, COL_ID, &v, -1);
      if (v > 0) {
        chosen = r;
      }
    }
  } else {
    chosen = start;
  }
  if (chosen >= 0 && gtk_tree_model_iter_nth_child(model, &iter, nullptr, chosen)) {
    gtk_tree_selection_select_iter(sel, &iter);
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(sr->lvars), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  }
}

int help_topic(int ci) {
  switch (ci) {
  case 250:
    return 74;
  case 266:
  case 267:
    return 75;
  case 268:
    return 107;
  case 270:
  case 271:
    return 137;
  default:
    return ci;
  }
}

} // namespace

// ---- Handlers other modules call ----------------------------------------------------------

int arima_selected(const Selector *sr) {
  if (sr == nullptr || (sr->ci != CMD_ARIMA && sr->ci != CMD_ALAGSEL)) {
    return 0;
  }
  if (sr->extra[1] != nullptr && GTK_IS_SPIN_BUTTON(sr->extra[1])) {
    int d = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sr->extra[1]));
    if (d != 0) {
      return d;
    }
  }
  if (sr->extra[6] != nullptr && GTK_IS_SPIN_BUTTON(sr->extra[6])) {
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sr->extra[6]));
  }
  return 0;
}

int selector_entry_series(GtkWidget *entry) {
  if (entry == nullptr || !GTK_IS_ENTRY(entry)) {
    return 0;
  }
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), "data"));
}

void real_set_extra_var(Selector *sr, int v, const char *name) {
  if (sr == nullptr || v < 0 || name == nullptr || sr->extra[0] == nullptr ||
      !GTK_IS_ENTRY(sr->extra[0])) {
    return;
  }
  if ((sr->ci == CMD_HECKIT || sr->ci == CMD_BIPROBIT) && binary_var_check(v, name)) {
    return;
  }
  if ((sr->ci == CMD_LOESS || sr->ci == CMD_NADARWAT) && sr->depvar != nullptr &&
      strcmp(gtk_entry_get_text(GTK_ENTRY(sr->depvar)), name) == 0) {
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), "");
  }
  gtk_entry_set_text(GTK_ENTRY(sr->extra[0]), name);
  g_object_set_data(G_OBJECT(sr->extra[0]), "data", GINT_TO_POINTER(v));
}

void real_set_third_var(Selector *sr, int v, const char *name) {
  if (sr == nullptr || v < 0 || name == nullptr || sr->rvars1 == nullptr ||
      !GTK_IS_ENTRY(sr->rvars1)) {
    return;
  }
  gtk_entry_set_text(GTK_ENTRY(sr->rvars1), name);
  g_object_set_data(G_OBJECT(sr->rvars1), "data", GINT_TO_POINTER(v));
}

namespace {

// The heading of the multiple-plot list reads as the other axis of the combo's.
void flip_multiplot_axis(GtkComboBox *box, Selector *sr) {
  const char *x = _("X-axis variables");
  const char *y = _("Y-axis variables");
  GList *kids = gtk_container_get_children(GTK_CONTAINER(sr->table));
  for (GList *l = kids; l != nullptr; l = l->next) {
    auto *w = static_cast<GtkWidget *>(l->data);
    if (GTK_IS_LABEL(w)) {
      const char *t = gtk_label_get_text(GTK_LABEL(w));
      if (strcmp(t, x) == 0 || strcmp(t, y) == 0) {
        gtk_label_set_text(GTK_LABEL(w), gtk_combo_box_get_active(box) == 0 ? x : y);
      }
    }
  }
  g_list_free(kids);
}

} // namespace

void build_selector_buttons(Selector *sr) {
  int ci = sr->ci;
  if (!in_set(ci, {14, 105, 132, 174, 241, 247, 248, 276, 354, 364}) && !(ci >= 319 && ci <= 330)) {
    context_help_button(sr->action_area, help_topic(ci));
  }
  if (ci != CMD_EDIT_PACKAGE_LIST) {
    GtkWidget *clear = gtk_button_new_with_mnemonic(_("_Clear"));
    gtk_widget_set_can_default(clear, TRUE);
    g_signal_connect(G_OBJECT(clear), "clicked", G_CALLBACK(clear_vars), sr);
    gtk_container_add(GTK_CONTAINER(sr->action_area), clear);
  }
  GtkWidget *cancel = cancel_button(sr->action_area);
  g_signal_connect(G_OBJECT(cancel), "clicked", G_CALLBACK(cancel_selector), sr);
  GtkWidget *ok = ok_button(sr->action_area);
  g_signal_connect(G_OBJECT(ok), "clicked", G_CALLBACK(selector_doit), sr);
  gtk_widget_grab_default(ok);
}

// ---- The dialog -------------------------------------------------------------------------

Selector *selection_dialog(int ci, const char *title, void *data, SelectorCallback callback) {
  int v = selector_take_presel();
  if (v < 1 && dataset != nullptr && dataset->series_count == 2 &&
      in_set(ci, {CMD_ARIMA, CMD_ALAGSEL, CMD_GARCH})) {
    v = 1;
  }
  if (open_selector != nullptr) {
    gtk_window_present(GTK_WINDOW(open_selector->dlg));
    return open_selector;
  }
  if (dataset == nullptr || dataset->series_count < 1) {
    warnbox(_("Please open a data file first"));
    return nullptr;
  }
  if (ci == 354 || ci == CMD_EDIT_PACKAGE_LIST) {
    // these list a package's functions, which the core library does not hold yet
    not_available_yet(_("Choosing the functions of a package"));
    return nullptr;
  }
  Selector *sr = selector_new();
  if (sr == nullptr) {
    return nullptr;
  }
  if (selector_init(sr, ci, title, callback, nullptr, data, 1) != 0) {
    g_free(sr);
    return open_selector;
  }
  if ((sr->flags & SR_PUSHED_STATE) && (model_opt & vemzo_opt('L'))) {
    // the model being revised used L-BFGS-B: the setting holds while this dialog lives
    libset_set_bool(LIBSET_USE_LBFGS, 1);
  }

  header_row(sr);

  sr->table = gtk_table_new(sr->n_rows, 3, FALSE);
  GtkWidget *left = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  sr->lvars = var_list_box_new(GTK_BOX(left), sr, SR_LVARS);
  fill_left_list(sr);

  if (selector_is_depvar_code(ci)) {
    v = depvar_row(sr, v);
  } else if (is_plot_code(ci)) {
    plot_first_var(sr, v);
  }
  if (!selector_is_depvar_code(ci)) {
    v = 0;
  }
  if (has_second_slot(ci)) {
    second_slot(sr);
  }
  if (in_set(ci, {3, 169, 170, 172, 173, 174})) {
    third_var(sr);
  }

  int midas_row = -1;
  if (in_set(ci, {10, 18, 56, 82, 137, 138, 141, 245, 270, 271, 354, 364})) {
    if (ci == CMD_MIDASREG) {
      midas_row = sr->row;
    }
    if (ci == 354 || ci == CMD_EDIT_PACKAGE_LIST) {
      primary_rhs_varlist(sr);
    }
    secondary_rhs_varlist(sr);
  } else if (!in_set(ci, {3, 169, 170, 171, 172, 173, 174, 282, 283})) {
    primary_rhs_varlist(sr);
  }
  if (ci == CMD_MIDASREG) {
    int r = midas_row;
    int last = sr->n_rows;
    alt_table_add_left(sr, left, 0, r);
    alt_table_add_left(sr, left_label(_("MIDAS vars")), r, r + 1);
    GtkWidget *left2 = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    sr->lvars2 = var_list_box_new(GTK_BOX(left2), sr, SR_LVARS2);
    fill_midas_list(sr);
    alt_table_add_left(sr, left2, r + 1, std::max(last, r + 2));
  } else {
    alt_table_add_left(sr, left, 0, sr->n_rows);
  }
  gtk_box_pack_start(GTK_BOX(sr->vbox), sr->table, TRUE, TRUE, 0);

  if (ci == CMD_ARIMA || ci == CMD_ALAGSEL) {
    arma_block(sr);
  } else if (ci == CMD_GARCH) {
    garch_block(sr);
  }

  if (selector_ts_or_panel() && selector_is_lag_code(ci)) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    sr->lags_button = gtk_button_new_with_label(_("lags..."));
    g_signal_connect(G_OBJECT(sr->lags_button), "clicked", G_CALLBACK(lags_dialog_driver), sr);
    gtk_box_pack_start(GTK_BOX(hbox), sr->lags_button, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
    gtk_widget_set_sensitive(sr->lags_button, varlist_row_count(sr, SR_RVARS1, nullptr) >= 2);
  }
  if (v > 0 && ((selector_is_lag_code(ci) && !in_set(ci, {8, 29, 82})) || ci == CMD_ALAGSEL)) {
    maybe_insert_or_revise_depvar_lags(sr, v, 0, 0);
  }

  build_selector_buttons(sr);
  gtk_widget_show_all(sr->dlg);
  gtk_widget_grab_focus(sr->lvars);
  select_first_row(sr);
  return sr;
}

Selector *modelspec_dialog(int ci) {
  return selection_dialog(ci, _("vemzo: specify model"), nullptr, do_model);
}
