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
#include "selector/estcontrols.h"
#include "selector/remembered.h"
#include "selector/seloptions.h"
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

// Searches the braced list given at the call. The lists mix CMD_ names with bare numbers, so a
// command code that changes value has to be changed in the numeric lists by hand.
bool in_set(int ci, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), ci) != set.end();
}

// Gives 0 without a dataset, so valid_series rejects each number and the fill loops below run zero
// times instead of reading through a null pointer.
int series_count(void) {
  return dataset != nullptr ? dataset->series_count : 0;
}

// Series 0 is refused along with numbers past the end: with a count of 5, the numbers 1 to 4 pass.
bool valid_series(int v) {
  return v >= 1 && v < series_count();
}

// Checks neither the dataset nor the range. Callers go through valid_series first or loop below
// series_count().
const char *series_name(int v) {
  return dataset->series_names[v];
}

constexpr auto set_accessible_name = sr_accessible_name;
constexpr auto left_label = sr_left_label;

// ---- Header, dependent variable, plot variables -------------------------------------------

void header_row(Selector *sr) {
  int ci = sr->ci;
  // The three cases exclude each other and are tried in this order: estimator, plot label, package
  // name. A code that fits none of them gets no header row.
  if (selector_is_estimator_code(ci)) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *button = gtk_button_new_from_icon_name("list-add", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, _("New variable"));
    set_accessible_name(button, _("New variable"));
    g_signal_connect(G_OBJECT(button), "clicked", G_CALLBACK(new_var_callback), sr);
    gtk_box_pack_start(GTK_BOX(hbox), button, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(estimator_label(ci)), TRUE, TRUE, 0);
    // The empty label with 16 pixels of padding on either side takes up room opposite the button,
    // which keeps the expanding title nearer the middle of the row.
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(""), FALSE, FALSE, 16);
    gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
    return;
  }
  const char *plot = selector_plot_label(ci);
  // An empty string means there is no plot label. The pointer is read without a test, so
  // selector_plot_label has to return a string for each code.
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

// Runs on each change of the entry's text, including the preset made in depvar_row. The lags
// button is created much later in selection_dialog, hence the null test. For CMD_ARIMA and
// CMD_ALAGSEL the button's state is left alone.
void depvar_changed(GtkEditable *, Selector *sr) {
  if (sr->lags_button != nullptr && sr->ci != CMD_ARIMA && sr->ci != CMD_ALAGSEL) {
    // There is something to lag once a dependent variable is named or the right-hand list holds at
    // least two rows; a single row is not enough.
    gtk_widget_set_sensitive(sr->lags_button, selector_get_depvar_number(sr) > 0 ||
                                                  varlist_row_count(sr, SR_RVARS1, nullptr) > 1);
  }
}

// The dependent-variable row; returns the preselected series (0 none).
int depvar_row(Selector *sr, int v) {
  int ci = sr->ci;
  const char *label = _("Dependent variable");
  // Interval regression takes its preselection from lovar alone: the v passed in and default_y are
  // both ignored, and a lovar outside the dataset becomes 0.
  if (ci == CMD_INTREG) {
    label = _("Lower bound variable");
    v = valid_series(lovar) ? lovar : 0;
  } else {
    if (ci == CMD_ANOVA) {
      label = _("Response variable");
    } else if (ci == CMD_BIPROBIT) {
      label = _("Dependent variable 1");
    }
    // A default number past the end of the current dataset is dropped before use. With 5 series a
    // default_y of 7 becomes -1, so nothing is preselected from it and the "Set as default" box
    // below starts unticked.
    if (default_y >= series_count()) {
      default_y = -1;
    }
    // The caller's preselection wins; the default fills in only when v is below 1.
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
  // Connected before the text is set, so a preset name runs depvar_changed at once, at a time when
  // the lags button has not yet been built by selection_dialog.
  g_signal_connect(G_OBJECT(sr->depvar), "changed", G_CALLBACK(depvar_changed), sr);
  if (valid_series(v)) {
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), series_name(v));
  } else {
    // The returned 0 tells selection_dialog that no dependent variable stands in the entry, and it
    // then inserts no lags of one.
    v = 0;
  }
  table_add_right(sr, hbox, 1);
  // With two dependent variables in the dialog there is no single one to keep as the default, so
  // default_check is not created for these two codes. Readers of that field have to allow for
  // this.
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

// Asked only after selector_is_depvar_code has said no, so a code belonging to both groups would
// get the dependent-variable row and not the plot entry.
bool is_plot_code(int ci) {
  return in_set(ci, {119, 167, 168, 169, 170, 172, 173, 174});
}

// The entry goes into sr->depvar, the field depvar_row uses, so the first variable is found in the
// same place for plots and for models. An invalid v leaves it empty.
void plot_first_var(Selector *sr, int v) {
  int ci = sr->ci;
  const char *label = _("X-axis variable");
  if (ci == CMD_GR_FBOX) {
    label = _("Variable to plot");
  } else if (ci == CMD_FSUMMARY) {
    label = _("Primary variable");
  }
  // CMD_SCATTERS passes no label of its own and turns on the flag argument instead; the others
  // pass a label with the flag off.
  sr->depvar = entry_with_label_and_chooser(sr, ci == CMD_SCATTERS ? nullptr : label,
                                            ci == CMD_SCATTERS, set_dependent_var_callback);
  if (valid_series(v)) {
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), series_name(v));
  }
}

// Works in three steps on the same code: choose a label, place it with or without a variable
// entry, then add the controls that belong below it. A new command may need a case in both
// switches and a place in the extra_var set. A code with neither label nor entry, such as
// CMD_TOBIT, goes straight to its controls.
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
  // Each code in this set has a label from the switch above, which extra_var_box needs. CMD_AR and
  // CMD_QUANTREG have a label but are left out, because the last switch gives them a text entry
  // and a combo in place of a variable entry.
  bool extra_var = in_set(ci, {CMD_HECKIT, CMD_BIPROBIT, CMD_WLS, CMD_INTREG, CMD_COUNTMOD,
                               CMD_DURATION, CMD_THREEDPLOT, CMD_ANOVA, CMD_FACTORPLOT,
                               CMD_FRISCHPLOT, CMD_LOESS, CMD_NADARWAT});
  if (extra_var) {
    // the extra-variable entry puts its label above itself
    extra_var_box(sr, label);
  } else if (label != nullptr) {
    table_add_right(sr, left_label(label), 1);
  }
  // A code that builds its primary list here must also be in the set in selection_dialog that adds
  // only the secondary list. Otherwise primary_rhs_varlist would run a second time for the same
  // dialog.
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
    // Drops one leading blank, so " 1 4" is shown as "1 4". A null arlags gives an empty entry.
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

// Gate to second_slot: a code with a case there but missing from this list gets neither its label
// nor its controls, nor a primary list that is built there.
bool has_second_slot(int ci) {
  return in_set(ci, {3,   5,   7,   10,  17,  18,  29,  31,  56,  64,  82,  109, 136,
                     137, 138, 141, 143, 169, 170, 173, 245, 270, 271, 273, 282, 283});
}

// The entry is stored in rvars1, the field that holds the right-hand list in other dialogs. Code
// reading rvars1 must therefore allow for an entry where it might expect a tree view.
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
    // Drops a group that would run past the last series. With n = 10 and m = 3, an anchor at 7
    // uses 7 to 9 and passes, while an anchor at 8 would need series 10 and is skipped.
    if (m < 1 || i + m - 1 >= n) {
      continue;
    }
    bool ok = true;
    // The partners must count down in step with their position: for m = 3 the two series after the
    // anchor must have periods 2 and 1. One mismatch drops the whole group, and m = 1 passes with
    // nothing to compare.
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
  // Named lists are offered to estimators except CMD_LOESS and CMD_NADARWAT, whose independent
  // variable is a single entry.
  bool named = selector_is_estimator_code(ci) && ci != CMD_LOESS && ci != CMD_NADARWAT;
  sr->n_left = 0;
  for (int i = 0; i < n; i++) {
    if (list_show_var(sr, i, 0, nullptr)) {
      gtk_list_store_append(store, &iter);
      gtk_list_store_set(store, &iter, COL_ID, i, COL_LAG, 0, COL_NAME, series_name(i), -1);
      sr->n_left++;
    }
    // The named lists go in after the turn of series 0, whether or not that series was shown, so
    // they stand above the ordinary series.
    if (i == 0 && named) {
      // The number of lists added is found by counting rows before and after. If the store grows
      // from 1 row to 3, n_left rises by 2 and still equals the number of rows.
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
    // The first row is passed over when it holds series 0, unless the list carries the
    // "keep-names" mark, in which case row 0 stays eligible.
    if (v0 == 0 && !keep_names) {
      start = 1;
    }
  }
  if (start >= nrows) {
    return; // nothing, or only the constant
  }
  int ci = sr->ci;
  // Estimators outside this short set look for the first row with a positive series number,
  // passing over other rows: ids 0, 0, 4 choose row 2. Other codes take the row at start whatever
  // its id is.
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
  // The iterator is fetched again for the chosen row, since the search loop does not run in the
  // other branch. If no row qualified, chosen is still -1 and nothing is selected.
  if (chosen >= 0 && gtk_tree_model_iter_nth_child(model, &iter, nullptr, chosen)) {
    gtk_tree_selection_select_iter(sel, &iter);
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(sr->lvars), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  }
}

// Sends some codes to the help page of a related command; a code not listed here uses its own
// number as the topic.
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

int selector_entry_series(GtkWidget *entry) {
  // Gives 0 for a null pointer, for a widget that is not an entry, and for an entry with no "data"
  // attached, so 0 has to be read as "no series chosen".
  if (entry == nullptr || !GTK_IS_ENTRY(entry)) {
    return 0;
  }
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), "data"));
}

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
  // Entries that have activates-default set, such as the AR lags entry, trigger this button on
  // Enter and so run selector_doit.
  gtk_widget_grab_default(ok);
}

// ---- The dialog -------------------------------------------------------------------------

Selector *selection_dialog(int ci, const char *title, void *data, SelectorCallback callback) {
  int v = selector_take_presel();
  // A dataset with two series has only series 1 besides the constant, so for these univariate
  // models it is taken without asking.
  if (v < 1 && dataset != nullptr && dataset->series_count == 2 &&
      in_set(ci, {CMD_ARIMA, CMD_ALAGSEL, CMD_GARCH})) {
    v = 1;
  }
  // Only one selector exists at a time. A second request raises the open window and returns it,
  // and the ci, title, data and callback of this call are dropped, so the result may belong to
  // another command.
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
  // When setup fails the new Selector is released here, and the caller receives whatever
  // open_selector holds, which may be null.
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
  // Filled now but attached to the table only after the right-hand rows are made, because its span
  // depends on sr->n_rows.
  fill_left_list(sr);

  if (selector_is_depvar_code(ci)) {
    v = depvar_row(sr, v);
  } else if (is_plot_code(ci)) {
    plot_first_var(sr, v);
  }
  // From here on v means "dependent variable whose lags may be inserted". A plot's preselected
  // series has already been put in its entry and must not reach that step.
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
      // Remembers the row where the secondary list begins, so that the second left-hand list can
      // be lined up with it below.
      midas_row = sr->row;
    }
    if (ci == 354 || ci == CMD_EDIT_PACKAGE_LIST) {
      primary_rhs_varlist(sr);
    }
    // These commands already have their primary list from second_slot, apart from the package
    // codes handled just above. The codes excluded in the next branch get no right-hand list at
    // all.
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
    // With r = 6 and 10 rows, the upper list spans rows 0 to 6, the label 6 to 7 and this list 7
    // to 10. The maximum guarantees it at least one row even when the table ends right after the
    // label.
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
  if (ci == CMD_REGULARIZED_LS) {
    // the estimator's settings stand where other dialogs have their radios
    build_pelka_block(sr);
  }
  // Needs the variable lists to exist already: the CMD_CORR switch counts the rows of rvars1. The
  // build order is also the order on screen, since the rows are packed into the same box.
  build_selector_switches(sr);
  // More than a test: for CMD_OMIT on a CMD_HECKIT model, want_radios itself sets a letter in
  // sr->opts.
  if (want_radios(sr)) {
    build_selector_radios(sr);
  }
  if (want_combo(ci)) {
    build_selector_combo(sr);
  }

  if (selector_ts_or_panel() && selector_is_lag_code(ci)) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    sr->lags_button = gtk_button_new_with_label(_("lags..."));
    g_signal_connect(G_OBJECT(sr->lags_button), "clicked", G_CALLBACK(lags_dialog_driver), sr);
    gtk_box_pack_start(GTK_BOX(hbox), sr->lags_button, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
    gtk_widget_set_sensitive(sr->lags_button, varlist_row_count(sr, SR_RVARS1, nullptr) >= 2);
  }
  // Comes after the lists and the lags button are built. A v of 0 stops it, and three of the lag
  // codes are left out while CMD_ALAGSEL is let in.
  if (v > 0 && ((selector_is_lag_code(ci) && !in_set(ci, {8, 29, 82})) || ci == CMD_ALAGSEL)) {
    maybe_insert_or_revise_depvar_lags(sr, v, 0, 0);
  }

  build_selector_buttons(sr);
  // Shows the whole tree built so far in one call; a widget added to the dialog after this point
  // has to be shown separately.
  gtk_widget_show_all(sr->dlg);
  gtk_widget_grab_focus(sr->lvars);
  select_first_row(sr);
  return sr;
}

// Passes no data, so a test in want_radios that looks for a model's viewer finds none. Like
// selection_dialog, it can return null or a dialog already open for another command.
Selector *modelspec_dialog(int ci) {
  return selection_dialog(ci, _("vemzo: specify model"), nullptr, do_model);
}
