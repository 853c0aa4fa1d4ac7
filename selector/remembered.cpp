// The choices remembered between selector dialogs, its resets (Clear, series deletion,
// session close).
#include "selector/remembered.h"

#include "commands/library.h"
#include "core/vemzo.h"
#include "selector/cmdlist.h"
#include "selector/estcontrols.h"
#include "selector/lagpref.h"
#include "selector/selector.h"
#include "selector/varlists.h"

#include <cmath>
#include <cstring>

#include <glib.h>
#include <gtk/gtk.h>

#include "vemzo/strings.h"

// -1 means that no dependent variable is remembered. The lists below hold their length in element
// 0 and are owned here, as are the two strings.
int default_y = -1;
int *xlist = nullptr;
int *instlist = nullptr;
int *veclist = nullptr;
int *vecxlist = nullptr;
char *arlags = nullptr;
char *malags = nullptr;
int arma_p = 1, arma_q = 1, arima_d = 0;
int arma_P = 0, arima_D = 0, arma_Q = 0;
int arma_const = 1, arma_hessian = 1, arima_xdiff = 1, arma_x12 = 0;
int garch_p = 1, garch_q = 1, garch_const = 1;
unsigned char dpd_p = 0, dpd_2step = 0, dpd_asy = 0, dpd_dpd = 0, dpd_coll = 0;
int default_order = 0;
int jrank = 1;
int jcase = 2;
int varconst = 1, vartrend = 0, want_seasonals = 0;
int lovar = 0, hivar = 0;
// 0 stands for no choice in these series numbers. maybe_clear_selector depends on that when it
// ignores values that are not positive.
int wtvar = 0, censvar = 0, offvar = 0, y2var = 0, selvar = 0;
int np_xvar = 0;
// NAN compares unequal to everything, itself included, so whether tobit_hi is set has to be tested
// with isnan and not with ==.
double tobit_lo = 0, tobit_hi = NAN;
unsigned char lp_pvals = 0;
int verbose = 0;
int mds_order = 1;
int mds_quad[4] = {0, 0, 1, 2};
char mds_listname[32] = "";
char cluster_var[32] = "";
OptionFlags model_opt = 0;

namespace {

void free_list(int **plist) {
  vemzo_list_free(*plist);
  *plist = nullptr;
}

// True when some member of the count-first list is at or above lowest.
bool list_reaches(const int *list, int lowest) {
  if (list == nullptr) {
    return false;
  }
  for (int i = 1; i <= list[0]; i++) {
    // The separator is a marker and not a series number, so it must not count as a match. The list
    // 2 5 7 reaches 6 because of the 7, while 2 5 does not.
    if (list[i] != VEMZO_LISTSEP && list[i] >= lowest) {
      return true;
    }
  }
  return false;
}

// True when a series numbered lowest or above has lag preferences of its own (the
// dependent variable's lags go with default_y).
bool lag_prefs_reach(int lowest) {
  if (n_lag_preferences() == 0 || dataset == nullptr) {
    return false;
  }
  // Looks up each series from lowest to the end of the dataset in both contexts and stops at the
  // first preference found. Each list returned is freed before the result is used, so an early
  // return leaks nothing.
  for (int v = lowest; v < dataset->series_count; v++) {
    for (int ctx : {LAG_CTX_X, LAG_CTX_W}) {
      int *lags = get_lag_pref_as_list(v, ctx);
      const bool found = lags != nullptr;
      vemzo_list_free(lags);
      if (found) {
        return true;
      }
    }
  }
  return false;
}

void set_spin(GtkWidget *w, int value) {
  if (w != nullptr && GTK_IS_SPIN_BUTTON(w)) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), value);
  }
}

void reset_arima_widgets(Selector *sr);

} // namespace

void remembered_set_string(char **slot, const char *text) {
  // The old string is freed before the new one is copied, so text must not point into the slot's
  // own string. Empty text is stored as NULL, which leaves one form of "nothing" to test for.
  g_free(*slot);
  *slot = (text != nullptr && *text != '\0') ? g_strdup(text) : nullptr;
}

// Replaces the list by one of n elements, keeping as many leading members as fit: 4 5 6 resized to
// 2 keeps 4 5. The result is the slot's own list, so the caller must not free it. With n below 1
// or a failed allocation, the old list is freed and both slot and result are NULL.
int *remembered_resize_list(int **plist, int n) {
  if (n < 1) {
    free_list(plist);
    return nullptr;
  }
  int *fresh = vemzo_list_new(n);
  if (fresh == nullptr) {
    free_list(plist);
    return nullptr;
  }
  if (*plist != nullptr) {
    for (int i = 1; i <= n && i <= (*plist)[0]; i++) {
      fresh[i] = (*plist)[i];
    }
  }
  vemzo_list_free(*plist);
  *plist = fresh;
  return fresh;
}

void clear_selector(void) {
  default_y = -1;
  free_list(&xlist);
  free_list(&instlist);
  free_list(&veclist);
  free_list(&vecxlist);
  remembered_set_string(&arlags, nullptr);
  remembered_set_string(&malags, nullptr);
  arma_p = arma_q = 1;
  arima_d = 0;
  arma_P = arima_D = arma_Q = 0;
  arma_const = arma_hessian = 1;
  garch_p = garch_q = garch_const = 1;
  dpd_p = 1;
  dpd_2step = dpd_asy = dpd_dpd = dpd_coll = 0;
  default_order = 0;
  jrank = 1;
  jcase = 2;
  varconst = 1;
  vartrend = 0;
  lovar = hivar = 0;
  wtvar = censvar = offvar = y2var = selvar = 0;
  np_xvar = 0;
  tobit_lo = 0;
  tobit_hi = NAN;
  lp_pvals = 0;
  mds_order = 1;
  mds_quad[0] = 0;
  mds_quad[1] = 0;
  mds_quad[2] = 1;
  mds_quad[3] = 2;
  mds_listname[0] = '\0';
  cluster_var[0] = '\0';
  destroy_lag_preferences();
  y_x_lags_enabled = 0;
  y_w_lags_enabled = 0;
  // the optimiser of the iterations dialog goes back to the library's preference
  call_iters_dialog(nullptr, nullptr);

  // Comes last because the widgets are filled from the variables reset above. It does nothing
  // unless the open selector is for CMD_ARIMA.
  reset_arima_widgets(open_selector);
}

namespace {

void reset_arima_widgets(Selector *sr) {
  if (sr != nullptr && sr->ci == CMD_ARIMA) {
    // Slots 0 to 2 hold the three non-seasonal orders and 5 to 7 the seasonal ones. Slots 3 and 4
    // between them are text entries, which are emptied.
    set_spin(sr->extra[0], arma_p);
    set_spin(sr->extra[1], arima_d);
    set_spin(sr->extra[2], arma_q);
    set_spin(sr->extra[5], arma_P);
    set_spin(sr->extra[6], arima_D);
    set_spin(sr->extra[7], arma_Q);
    for (int i = 3; i <= 4; i++) {
      if (sr->extra[i] != nullptr && GTK_IS_ENTRY(sr->extra[i])) {
        gtk_entry_set_text(GTK_ENTRY(sr->extra[i]), "");
      }
    }
  }
}

} // namespace

void clear_vars(GtkWidget *, Selector *sr) {
  if (sr == nullptr) {
    return;
  }
  if (sr->lvars != nullptr && GTK_IS_TREE_VIEW(sr->lvars)) {
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars)));
  }
  if (sr->depvar != nullptr) {
    gtk_entry_set_text(GTK_ENTRY(sr->depvar), "");
    if (sr->default_check != nullptr) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->default_check), FALSE);
    }
    default_y = -1;
  }
  GtkWidget *e0 = sr->extra[0];
  // A GtkSpinButton is itself a GtkEntry, so the second test is needed to keep a spin's number
  // from being blanked.
  if (e0 != nullptr && GTK_IS_ENTRY(e0) && !GTK_IS_SPIN_BUTTON(e0)) {
    gtk_entry_set_text(GTK_ENTRY(e0), "");
  }
  const int ci = sr->ci;
  if (sr->rvars1 != nullptr && GTK_IS_ENTRY(sr->rvars1)) {
    gtk_entry_set_text(GTK_ENTRY(sr->rvars1), "");
  } else if (sr->rvars1 != nullptr && GTK_IS_TREE_VIEW(sr->rvars1)) {
    GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->rvars1));
    if (m != nullptr) {
      gtk_list_store_clear(GTK_LIST_STORE(m));
    }
    if (sr->add_button != nullptr) {
      gtk_widget_set_sensitive(sr->add_button, TRUE);
    }
    // Clearing the store also removed the constant, so it is put back for commands that take
    // regressors, apart from the three named here.
    if (cmdlist_takes_regressors(ci) && ci != CMD_ARIMA && ci != CMD_GARCH &&
        ci != CMD_REGULARIZED_LS) {
      varlist_insert_const(sr->rvars1);
    }
  }
  if (sr->rvars2 != nullptr && GTK_IS_TREE_VIEW(sr->rvars2)) {
    GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->rvars2));
    if (m != nullptr) {
      gtk_list_store_clear(GTK_LIST_STORE(m));
    }
    if (ci == CMD_BIPROBIT || ci == CMD_HECKIT || ci == CMD_TSLS || ci == CMD_IV_LIML ||
        ci == CMD_IV_GMM) {
      varlist_insert_const(sr->rvars2);
    }
  }
  if (sr->lags_button != nullptr) {
    gtk_widget_set_sensitive(sr->lags_button, FALSE);
  }
  // Undoes what the VAR lags row may have done: apply_rows disables the order spin for lags with a
  // gap, and the cleared preferences no longer justify that.
  if ((ci == CMD_VAR || ci == CMD_VECM) && sr->extra[7] != nullptr) {
    gtk_widget_set_sensitive(sr->extra[7], FALSE);
    if (sr->extra[0] != nullptr) {
      gtk_widget_set_sensitive(sr->extra[0], TRUE);
    }
  }
  clear_selector();
  // clear_selector resets the widgets of open_selector, so this call covers an sr that is a
  // different selector. If they are the same, it sets the same values again.
  reset_arima_widgets(sr);
}

// Deleting a series shifts the numbers above it down, so any remembered number at or above the
// lowest deleted one is stale. Deleting 5 and 9 leaves a remembered 3 4 alone, but a remembered 7
// clears everything, not just the list that holds it.
void maybe_clear_selector(const int *dlist) {
  if (dlist == nullptr || dlist[0] < 1) {
    return;
  }
  int lowest = dlist[1];
  for (int i = 2; i <= dlist[0]; i++) {
    lowest = dlist[i] < lowest ? dlist[i] : lowest;
  }
  if (lowest < 1) {
    return;
  }
  // every remembered series counts: a stale number would preset a different series
  bool hit = list_reaches(xlist, lowest) || list_reaches(instlist, lowest) ||
             list_reaches(veclist, lowest) || list_reaches(vecxlist, lowest);
  const int singles[] = {default_y, lovar, hivar, wtvar, censvar, offvar, y2var, selvar, np_xvar};
  for (int v : singles) {
    hit = hit || (v > 0 && v >= lowest);
  }
  hit = hit || lag_prefs_reach(lowest);
  const int preset = selector_get_varnum();
  if (hit || (preset > 0 && preset >= lowest)) {
    clear_selector();
    selector_set_varnum(0);
  }
}

void selector_cleanup(void) {
  clear_selector();
  estcontrols_cleanup();
  // The dialog is destroyed last, because clear_selector may still write to the widgets of
  // open_selector.
  Selector *sr = open_selector;
  if (sr != nullptr && sr->dlg != nullptr) {
    gtk_widget_destroy(sr->dlg);
  }
}
