// Estimators' sub-dialogs and the output layout dialogs.
#include "dialogs/estdlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <glib/gi18n.h>

#include "vemzo/dataset.h"
#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/texformat.h"
#include "vemzo/uservar.h"

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

namespace {

// A label packed at the start of a new row of box.
GtkWidget *label_row(GtkWidget *box, const char *text) {
  // Returns the row itself, not the label, so that a caller can pack further controls after the
  // text. pelka_combo_row, iter_control_dialog and model_table_dialog all build their rows this
  // way; callers that want a plain heading ignore the result.
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *l = gtk_label_new(text);
  gtk_box_pack_start(GTK_BOX(hbox), l, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(box), hbox, FALSE, FALSE, 2);
  return hbox;
}

// A control named for the accessibility tree (and the window tests) by the
// label the user reads beside it.
void name_control(GtkWidget *w, const char *name) {
  // The name set here is separate from any visible label: a bare entry, spin or combo has no text
  // of its own saying what it is for, so callers pass the text of the label beside it.
  atk_object_set_name(gtk_widget_get_accessible(w), name);
}

// Cancel and OK in the button box, OK the default; returns OK. With a result
// slot, OK writes 0 into it and closes the dialog; without, the caller's own
// "clicked" handler decides.
GtkWidget *cancel_and_ok(GtkWidget *dlg, int *ret = nullptr) {
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  // The two kinds of OK differ in who closes the dialog. With ret the destroy handler is added
  // below; without it, the caller must connect a handler that destroys dlg, otherwise OK leaves
  // the dialog open.
  GtkWidget *ok = ret != nullptr ? ok_validate_button(aa, ret, nullptr) : ok_button(aa);
  if (ret != nullptr) {
    // Connected after ok_validate_button has returned. GObject runs handlers in the order they
    // were connected, so a handler attached in there still runs before the dialog is destroyed.
    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_widget_destroy), dlg);
  }
  gtk_widget_grab_default(ok);
  return ok;
}

// A help button for code, or, without one, the dialog kept above.
void help_or_keep_above(GtkWidget *dlg, int hcode) {
  if (hcode > 0) {
    context_help_button(gtk_dialog_get_action_area(GTK_DIALOG(dlg)), hcode);
  } else {
    gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  }
}

// Takes radio buttons as well as check buttons, since both derive from GtkToggleButton, and turns
// GTK's gboolean into a bool.
bool toggle_on(GtkWidget *b) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) != FALSE;
}

// A group of radios in box bound to *var ("action" = index); the one equal
// to *var starts active. Labels are used as given.
void bound_radios(GtkWidget *box, const char **labels, int n, int *var, GtkWidget **out) {
  // A null group makes the first button start a new group. *var must lie in 0..n-1 for the group
  // to show it, as a value outside that range matches no button and stays unchanged until a radio
  // is clicked.
  GSList *group = nullptr;
  for (int i = 0; i < n; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, labels[i]);
    // The group has to be fetched again after each button, because GTK puts the new member at the
    // head of the list. After the loop, group therefore reaches all n buttons, which the
    // connecting loop below depends on.
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "action", GINT_TO_POINTER(i));
    gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
    if (i == *var) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), TRUE);
    }
    // out may be null. When given, it needs room for n pointers, filled in label order;
    // model_table_dialog keeps them so that its Reset button can reach the radios.
    if (out != nullptr) {
      out[i] = b;
    }
  }
  // bound after the start state is set, so that building writes nothing
  for (GSList *l = group; l != nullptr; l = l->next) {
    g_signal_connect(l->data, "clicked", G_CALLBACK(set_radio_opt), var);
  }
}

// ---- Robust standard errors ------------------------------------------------------------------

struct HcConfigInfo {
  // Lives in the frame of hc_config_dialog while the dialog runs. name points at the caller's own
  // buffer, and ret stays -1 until hc_ok_callback accepts a choice.
  GtkWidget *dlg;
  GtkWidget *cluster_radio;
  GtkWidget *entry;
  char *name;
  int ret;
};

// Settles the dialog in one of two ways, 0 for the first radio or 1 for a cluster variable. When
// the name is rejected it returns with the dialog still open and ret still -1, so the user can
// correct the entry or cancel.
void hc_ok_callback(GtkButton *, HcConfigInfo *hc) {
  // With the first radio chosen the entry is ignored, and the caller's name buffer keeps whatever
  // it held.
  if (!toggle_on(hc->cluster_radio)) {
    hc->ret = 0;
    gtk_widget_destroy(hc->dlg);
    return;
  }
  char *s = entry_box_get_trimmed_text(hc->entry);
  if (s == nullptr) {
    warnbox(_("Please specify a cluster variable"));
    return;
  }
  // checked whole: a name that does not fit is refused, never cut to another
  if (strlen(s) >= VNAMELEN) {
    errbox_printf(_("'%s' is too long for a series name (at most %d characters)"), s, VNAMELEN - 1);
  } else if (dataset == nullptr || current_series_index(dataset, s) < 1) {
    errbox_printf(_("'%s' is not a known series"), s);
  } else {
    // Reached only when strlen(s) is at most VNAMELEN - 1, so the copy and its terminator fit and
    // nothing is cut. The caller's buffer must hold VNAMELEN bytes.
    g_strlcpy(hc->name, s, VNAMELEN);
    hc->ret = 1;
    gtk_widget_destroy(hc->dlg);
  }
  // The trimmed text belongs to this function. All three outcomes above come through here, the
  // accepted one included, because the name has been copied by then.
  g_free(s);
}

} // namespace

// Returns 1 with the chosen series in cluster_name, 0 for the first radio, and -1 when another
// dialog is in the way or this one is closed without OK. cluster_name is read as well as written,
// so it must hold a terminated string on entry, which may be empty.
int hc_config_dialog(char *cluster_name, OptionFlags opt, int regular, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  // The OK handler gets a pointer to this local. That holds only because showing the dialog
  // blocks, so the frame outlives every click.
  HcConfigInfo hc{nullptr, nullptr, nullptr, cluster_name, -1};
  hc.dlg = vemzo_dialog_new(nullptr, parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(hc.dlg));

  GtkWidget *first = gtk_radio_button_new_with_label(
      nullptr, regular ? _("Select from Regular HCCME options") : "QML");
  gtk_box_pack_start(GTK_BOX(vbox), first, FALSE, FALSE, 5);

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  hc.cluster_radio =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(first), _("Cluster by"));
  gtk_box_pack_start(GTK_BOX(hbox), hc.cluster_radio, FALSE, FALSE, 0);
  hc.entry = gtk_entry_new();
  // room for one character more than a name, so that an over-long one shows and is refused
  gtk_entry_set_max_length(GTK_ENTRY(hc.entry), VNAMELEN);
  gtk_entry_set_width_chars(GTK_ENTRY(hc.entry), 34);
  gtk_entry_set_text(GTK_ENTRY(hc.entry), cluster_name);
  // Enter in the entry presses the default button, which cancel_and_ok makes OK, so a typed name
  // goes through the same checks as a click.
  gtk_entry_set_activates_default(GTK_ENTRY(hc.entry), TRUE);
  name_control(hc.entry, _("Cluster by"));
  gtk_box_pack_start(GTK_BOX(hbox), hc.entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  // Both conditions are needed: the option without a name starts on the first radio, and so does a
  // name left over from earlier without the option. In the second case the entry still shows the
  // old name, greyed.
  bool clustered = (opt & vemzo_opt('C')) && cluster_name[0] != '\0';
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(clustered ? hc.cluster_radio : first), TRUE);
  gtk_widget_set_sensitive(hc.entry, clustered);
  sensitize_conditional_on(hc.entry, hc.cluster_radio);

  GtkWidget *ok = cancel_and_ok(hc.dlg);
  g_signal_connect(ok, "clicked", G_CALLBACK(hc_ok_callback), &hc);
  help_or_keep_above(hc.dlg, CMD_CLUSTER);
  gtk_widget_show_all(hc.dlg); // blocks until the dialog is gone
  return hc.ret;
}

// ---- MIDAS term ------------------------------------------------------------------------------

int midas_term_nparm(int ptype, int minlag, int maxlag, int current, bool *fixed) {
  *fixed = true;
  // The case values are positions in the type list of midas_term_dialog, so reordering that list
  // means changing them too. Types that fix their count ignore current.
  switch (ptype) {
  case 5:
    return 1;
  case 2:
    return 2;
  case 3:
    return 3;
  // Lags 3 to 11 give 11 - 3 + 1 = 9. Lags 1 to 20 would give 20 and are held at 10, the top of
  // the dialog's count spin; a reversed range gives 1.
  case 0:
    // one coefficient per lag, as far as the count goes
    return std::clamp(maxlag - minlag + 1, 1, 10);
  // Types 1 and 4 land here. They leave the count to the user, so current comes back unchanged and
  // *fixed tells the caller to keep the spin usable.
  default:
    *fixed = false;
    return current;
  }
}

namespace {

// The first three pointers are the caller's own variables, written while the dialog is open; the
// spins are kept so that one control can move another.
struct MidasTermInfo {
  int *ptype;
  int *minlag;
  int *maxlag;
  GtkWidget *nparm_spin;
  GtkWidget *minlag_spin;
  GtkWidget *maxlag_spin;
};

// The count follows a type that fixes it, greyed; the spin writes *n_params.
void set_midas_nparm(MidasTermInfo *mi) {
  // Called at the start, on a change of type and, for type 0, on a change of lag. It reads the
  // type and lags through the pointers, so those must be stored before the call.
  bool fixed = false;
  int cur = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(mi->nparm_spin));
  int n = midas_term_nparm(*mi->ptype, *mi->minlag, *mi->maxlag, cur, &fixed);
  if (fixed) {
    // Setting the spin is what updates the caller's count: its value-changed handler does the
    // writing. If the spin already shows n, no signal is sent and none is needed.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(mi->nparm_spin), n);
  }
  gtk_widget_set_sensitive(mi->nparm_spin, !fixed);
}

void set_midas_ptype(GtkComboBox *box, MidasTermInfo *mi) {
  *mi->ptype = gtk_combo_box_get_active(box);
  // Has to follow the store above, since the count is worked out from *ptype and not from the
  // combo.
  set_midas_nparm(mi);
}

// The two lag bounds never cross: moving one past the other takes it along.
void set_midas_lag(GtkSpinButton *spin, MidasTermInfo *mi) {
  // With lags 1 to 11, raising the lower one to 15 stores 15 and sets the upper spin to 15. That
  // calls this function again for the upper spin, which stores 15, finds it not below the lower
  // bound and stops. The new bound must be stored before the other spin is touched, or the nested
  // call would compare with the old one.
  int k = gtk_spin_button_get_value_as_int(spin);
  if (GTK_WIDGET(spin) == mi->minlag_spin) {
    *mi->minlag = k;
    if (k > *mi->maxlag) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(mi->maxlag_spin), k);
    }
  } else {
    *mi->maxlag = k;
    if (k < *mi->minlag) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(mi->minlag_spin), k);
    }
  }
  // Only type 0 derives its count from the lags. When the other bound was dragged along, the
  // nested call has already stored it, so the count is taken from a consistent pair.
  if (*mi->ptype == 0) {
    set_midas_nparm(mi);
  }
}

// One row of the term's grid: the control in column 1, its label in column 0. The control is
// attached first, so that a search through the dialog by name meets it before its label.
void midas_grid_row(GtkWidget *grid, int row, const char *label, GtkWidget *control) {
  name_control(control, label);
  gtk_grid_attach(GTK_GRID(grid), control, 1, row, 1, 1);
  GtkWidget *l = gtk_label_new(label);
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
}

GtkWidget *midas_spin(int value, int lo, int hi) {
  GtkWidget *spin = gtk_spin_button_new_with_range(lo, hi, 1);
  // GTK holds the value within lo..hi, so a count of 12 in a 1..10 spin shows as 10. No handler is
  // attached yet, so the change is not reported to anyone here.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  return spin;
}

} // namespace

// Returns 0 on OK and -1 otherwise. The four int pointers are updated as the user moves the
// controls, not at OK, and Cancel does not put old values back; a caller that needs them on -1
// must pass copies.
int midas_term_dialog(const char *name, int m, int *minlag, int *maxlag, int *ptype, int *nparm,
                      int others, GtkWidget *parent) {
  (void)m; // the lag range is the user's to set; m only names the frequency ratio
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: MIDAS term"), parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));

  char *head = g_strdup_printf(_("High-frequency regressor %s"), name != nullptr ? name : "");
  gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(head), FALSE, FALSE, 5);
  g_free(head);

  // shown untranslated, as the command's own names for them
  const char *types[] = {"Unrestricted (U-MIDAS)",
                         "Normalized exponential Almon",
                         "Normalized beta (zero last lag)",
                         "Normalized beta (non-zero last lag)",
                         "Almon polynomial",
                         "Normalized beta, one parameter"};
  // The one-parameter type is the last in the list, so leaving it out does not shift the others.
  // With others set, a *ptype of 5 is out of range and falls back to 0 below.
  int ntypes = others ? 5 : 6; // a one-parameter beta term cannot join others
  GtkWidget *combo = gtk_combo_box_text_new();
  for (int i = 0; i < ntypes; i++) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), types[i]);
  }
  if (*ptype < 0 || *ptype >= ntypes) {
    *ptype = 0;
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), *ptype);

  MidasTermInfo mi{ptype,
                   minlag,
                   maxlag,
                   midas_spin(*nparm, 1, 10),
                   midas_spin(*minlag, -100, 100),
                   midas_spin(*maxlag, -100, 100)};
  // the spins' own bounds may have moved the caller's values: they say what is shown
  *nparm = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(mi.nparm_spin));
  *minlag = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(mi.minlag_spin));
  *maxlag = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(mi.maxlag_spin));
  g_signal_connect(mi.nparm_spin, "value-changed", G_CALLBACK(option_spin_set), nparm);
  g_signal_connect(mi.minlag_spin, "value-changed", G_CALLBACK(set_midas_lag), &mi);
  g_signal_connect(mi.maxlag_spin, "value-changed", G_CALLBACK(set_midas_lag), &mi);
  g_signal_connect(combo, "changed", G_CALLBACK(set_midas_ptype), &mi);
  // Must come after the handlers are connected, so that a count fixed by the starting type reaches
  // *nparm. Starting on type 2 with a count of 4, for example, sets both the spin and *nparm to 2.
  set_midas_nparm(&mi);

  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 5);
  midas_grid_row(grid, 0, _("Parameterization"), combo);
  midas_grid_row(grid, 1, _("Number of parameters"), mi.nparm_spin);
  midas_grid_row(grid, 2, _("Lags"), mi.minlag_spin);
  midas_grid_row(grid, 3, _("to"), mi.maxlag_spin);
  gtk_box_pack_start(GTK_BOX(vbox), grid, FALSE, FALSE, 5);

  cancel_and_ok(dlg, &ret);
  help_or_keep_above(dlg, CMD_MIDAS_PARM);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// ---- Regularised least squares: advanced options -------------------------------------------

namespace {

// Keeps the widgets until OK, when set_pelka_options reads them all at once. Nothing is written to
// params before that, so Cancel leaves the bundle as it was.
struct PelkaOptions {
  Bundle *params;
  GtkWidget *dlg;
  GtkWidget *lccd, *rccd, *use_1se;
  GtkWidget *set_seed, *seed;
  GtkWidget *mpi, *timer;
};

// The order of a and b carries meaning: set_pelka_options stores the active row's index, so a
// stands for 0 and b for 1 under the matching bundle key. Any non-zero active selects b.
GtkWidget *pelka_combo_row(GtkWidget *vbox, const char *label, const char *a, const char *b,
                           int active) {
  GtkWidget *hbox = label_row(vbox, label);
  GtkWidget *combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), a);
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), b);
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active ? 1 : 0);
  name_control(combo, label);
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  return combo;
}

GtkWidget *pelka_check(GtkWidget *box, const char *label, bool on) {
  GtkWidget *b = gtk_check_button_new_with_label(label);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), on);
  gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 2);
  return b;
}

void set_pelka_options(GtkButton *, PelkaOptions *po) {
  Bundle *b = po->params;
  vemzo_bundle_set_int(b, "lccd", gtk_combo_box_get_active(GTK_COMBO_BOX(po->lccd)));
  vemzo_bundle_set_int(b, "rccd", gtk_combo_box_get_active(GTK_COMBO_BOX(po->rccd)));
  vemzo_bundle_set_int(b, "use_1se", gtk_combo_box_get_active(GTK_COMBO_BOX(po->use_1se)));
  bool seeded = toggle_on(po->set_seed);
  vemzo_bundle_set_int(b, "set_seed", seeded ? 1 : 0);
  vemzo_bundle_set_int(b, "timer", toggle_on(po->timer) ? 1 : 0);
  // The box asks whether to use MPI while the key says not to, so the value is inverted here and
  // again where the box is first set.
  vemzo_bundle_set_int(b, "no_mpi", toggle_on(po->mpi) ? 0 : 1);
  // Without the tick no seed is written, and one already in the bundle stays there beside set_seed
  // = 0.
  if (seeded) {
    // Takes in a number that has been typed but not yet committed to the spin; reading the value
    // alone could return the previous one.
    gtk_spin_button_update(GTK_SPIN_BUTTON(po->seed));
    // Read as a double because the spin goes up to 4294967295, while a 32-bit int ends at
    // 2147483647. A double holds every whole number in that range exactly.
    vemzo_bundle_set_scalar(b, "seed", gtk_spin_button_get_value(GTK_SPIN_BUTTON(po->seed)));
  }
  gtk_widget_destroy(po->dlg);
}

} // namespace

void pelka_advanced_dialog(Bundle *params, GtkWidget *parent) {
  if (params == nullptr || maybe_raise_dialog()) {
    return;
  }
  PelkaOptions po{};
  po.params = params;
  po.dlg = vemzo_dialog_new(_("vemzo: pelka options"), parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(po.dlg));
  auto get_int = [params](const char *key) { return vemzo_bundle_get_int(params, key, nullptr); };

  po.lccd = pelka_combo_row(vbox, _("LASSO algorithm:"), "ADMM", "CCD", get_int("lccd"));
  po.rccd = pelka_combo_row(vbox, _("RIDGE algorithm:"), "SVD", "CCD", get_int("rccd"));
  po.use_1se = pelka_combo_row(vbox, _("cross validation criterion"), _("minimized MSE"),
                               _("one-standard-error rule"), get_int("use_1se"));
  vbox_add_hsep(vbox);

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  po.set_seed = pelka_check(hbox, _("set seed for random folds"), get_int("set_seed") != 0);
  double seed = vemzo_bundle_get_scalar(params, "seed", nullptr);
  if (!std::isfinite(seed) || seed < 1) {
    seed = vemzo_rand_get_seed(); // no usable seed yet: offer the one in force
  }
  GtkAdjustment *adj = gtk_adjustment_new(seed, 1, 4294967295.0, 1, 100000, 0);
  po.seed = gtk_spin_button_new(adj, 1, 0);
  gtk_entry_set_width_chars(GTK_ENTRY(po.seed), 10);
  name_control(po.seed, _("seed"));
  gtk_box_pack_start(GTK_BOX(hbox), po.seed, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 2);
  // Sets the state the dialog opens with: the seed can be edited at once only if the bundle
  // already asks for one.
  gtk_widget_set_sensitive(po.seed, toggle_on(po.set_seed));
  sensitize_conditional_on(po.seed, po.set_seed);

  po.mpi = pelka_check(vbox, _("use MPI if available"), get_int("no_mpi") == 0);
  po.timer = pelka_check(vbox, _("show execution time"), get_int("timer") != 0);

  GtkWidget *ok = cancel_and_ok(po.dlg);
  g_signal_connect(ok, "clicked", G_CALLBACK(set_pelka_options), &po);
  help_or_keep_above(po.dlg, CMD_REGULARIZED_LS_ADVANCED);
  gtk_widget_show_all(po.dlg); // blocks until the dialog is gone
}

// ---- Iteration controls ----------------------------------------------------------------------

bool tolerance_split(double tol, double *mantissa, int *exponent) {
  // Zero and negative values have no usable logarithm. They get the stand-by pair 1 and 7, that is
  // 1E-7, and the false result lets a caller tell this from a real tolerance of that size.
  if (!std::isfinite(tol) || tol <= 0) {
    *mantissa = 1;
    *exponent = 7;
    return false;
  }
  // the decimal exponent itself rather than the "%g" text, which has no "e-"
  // for 0.0001 and above
  int k = -static_cast<int>(std::floor(std::log10(tol)));
  // For 0.00025, log10 is about -3.6 and its floor -4, so k is 4 and m is 2.5. The exponent is
  // stored with its sign turned, so a tolerance of 25 gives m 2.5 and k -1.
  double m = tol * std::pow(10.0, k);
  if (m < 1) { // log10 rounding just below a power of ten
    m *= 10;
    // The spin shows two decimals, so 9.997E-5 would read 10.00, above its limit of 9.99. Here
    // round(9.997 * 100) is 1000, and the pair becomes 1 and 4, shown as 1.00E-4.
    k += 1;
  } else if (std::round(m * 100) >= 1000) { // shows as 10.00: one power up
    m = 1;
    k -= 1;
  }
  *mantissa = m;
  *exponent = k;
  return true;
}

// The inverse of tolerance_split, done through text: 2.5 and 7 become "2.500000e-7", and parsing
// that gives the double nearest to the decimal number, without the rounding a multiplication by a
// power of ten could add.
double tolerance_merge(double mantissa, int exponent) {
  char mtext[G_ASCII_DTOSTR_BUF_SIZE];
  // Both the formatting and the parsing use GLib's ASCII versions, because in a locale with a
  // decimal comma the ordinary ones could disagree about the separator. "%f" keeps six decimals,
  // more than the two the spin offers.
  g_ascii_formatd(mtext, sizeof mtext, "%f", mantissa);
  char *text = g_strdup_printf("%se%d", mtext, -exponent);
  double x = g_ascii_strtod(text, nullptr);
  g_free(text);
  return x;
}

namespace {

// tolerance is written only at OK, by iter_control_callback. optimizer is also changed directly by
// the L-BFGS-B check while the dialog is open.
struct IterControls {
  GtkWidget *dlg;
  GtkWidget *mantissa;
  GtkWidget *exponent;
  double shown_mantissa; // as the spins showed them at the start
  int shown_exponent;
  double *tolerance;
  int *optimizer;
  int ret;
};

// Non-null exactly while the iteration dialog exists. The destroy handler clears it however the
// dialog was closed, so a later call never presents a dead window.
GtkWidget *iter_dialog = nullptr;

void iter_dialog_destroyed(GtkWidget *, gpointer) {
  iter_dialog = nullptr;
}

void iter_control_callback(GtkButton *, IterControls *ic) {
  // Both spins are made to take in typed text first, so that the comparison below sees what the
  // user sees.
  gtk_spin_button_update(GTK_SPIN_BUTTON(ic->mantissa));
  gtk_spin_button_update(GTK_SPIN_BUTTON(ic->exponent));
  double m = gtk_spin_button_get_value(GTK_SPIN_BUTTON(ic->mantissa));
  int e = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(ic->exponent));
  // what the user left as shown keeps the caller's exact value
  bool touched =
      std::round(m * 100) != std::round(ic->shown_mantissa * 100) || e != ic->shown_exponent;
  if (touched) {
    *ic->tolerance = tolerance_merge(m, e);
  }
  ic->ret = 0;
  gtk_widget_destroy(ic->dlg);
}

// Moves only between 1 and 2. The check is not built when *optimizer is 0, so this never switches
// an estimator away from the BHHH maximizer.
void set_lbfgs(GtkToggleButton *b, int *optimizer) {
  *optimizer = gtk_toggle_button_get_active(b) ? 2 : 1;
}

// The value is set before the handler is connected, so building the spin does not write to var.
// The page step is ten times the step: 1000 for the iteration limit, 10 for the memory size.
GtkWidget *bound_spin(int *var, int lo, int hi, int step, const char *name) {
  GtkAdjustment *adj = gtk_adjustment_new(*var, lo, hi, step, step * 10, 0);
  GtkWidget *spin = gtk_spin_button_new(adj, 1, 0);
  g_signal_connect(spin, "value-changed", G_CALLBACK(set_int_from_spin), var);
  name_control(spin, name);
  return spin;
}

} // namespace

int iter_control_dialog(int *optimizer, int *max_iter, double *tolerance, int *lbfgs_memory,
                        GtkWidget *parent) {
  if (iter_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(iter_dialog));
    return -1;
  }
  // an estimator's edit dialog opens these controls over itself; anything else in the way
  // refuses them
  bool over_edit = parent != nullptr && parent == open_edit_dialog;
  // The parent test above requires a non-null parent, so two null pointers do not pass for an open
  // edit dialog. Over an edit dialog only current_dialog can refuse, and it is brought forward
  // before returning.
  if (over_edit ? current_dialog != nullptr : maybe_raise_dialog() != 0) {
    if (over_edit) {
      gtk_window_present(GTK_WINDOW(current_dialog));
    }
    return -1;
  }
  IterControls ic{};
  ic.tolerance = tolerance;
  ic.optimizer = optimizer;
  ic.ret = -1;
  ic.dlg = vemzo_dialog_new(_("vemzo: iteration controls"), parent, DLG_BLOCKING);
  iter_dialog = ic.dlg;
  // Connected as soon as iter_dialog is set, so that there is no way to close the dialog that
  // leaves the pointer behind.
  g_signal_connect(ic.dlg, "destroy", G_CALLBACK(iter_dialog_destroyed), nullptr);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(ic.dlg));

  label_row(vbox, *optimizer ? _("BFGS maximizer") : _("BHHH maximizer"));
  vbox_add_hsep(vbox);

  GtkWidget *hbox = label_row(vbox, _("Maximum iterations:"));
  gtk_box_pack_start(GTK_BOX(hbox),
                     bound_spin(max_iter, 100, 100000, 100, _("Maximum iterations:")), FALSE, FALSE,
                     5);

  double m = 1;
  int e = 7;
  // The returned flag is not needed, as both outputs are filled in either case.
  tolerance_split(*tolerance, &m, &e);
  hbox = label_row(vbox, _("Convergence tolerance:"));
  ic.mantissa = gtk_spin_button_new_with_range(1, 9.99, 0.01);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(ic.mantissa), 2);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(ic.mantissa), m);
  name_control(ic.mantissa, _("Convergence tolerance:"));
  gtk_box_pack_start(GTK_BOX(hbox), ic.mantissa, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new("E-"), FALSE, FALSE, 0);
  // the exponents offered reach the caller's own, however small or large it is
  ic.exponent = gtk_spin_button_new_with_range(std::min(2, e), std::max(14, e), 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(ic.exponent), e);
  name_control(ic.exponent, "E-");
  gtk_box_pack_start(GTK_BOX(hbox), ic.exponent, FALSE, FALSE, 0);
  // Read back from the spins, not taken from m and e, since the touched test must compare like
  // with like. A tolerance of 2.3456E-7 shows as 2.35; once the spin re-reads its text the value
  // may be 2.35 instead of 2.3456, but times 100 both round to 235, so the caller's exact figure
  // survives an untouched OK.
  ic.shown_mantissa = gtk_spin_button_get_value(GTK_SPIN_BUTTON(ic.mantissa));
  ic.shown_exponent = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(ic.exponent));

  // *optimizer is 0 for BHHH, 1 for BFGS and 2 for L-BFGS-B. The row for limited memory makes
  // sense only for the last two.
  if (*optimizer) {
    hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *check = gtk_check_button_new_with_label(_("Use L-BFGS-B, memory size:"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), *optimizer == 2);
    g_signal_connect(check, "toggled", G_CALLBACK(set_lbfgs), optimizer);
    gtk_box_pack_start(GTK_BOX(hbox), check, FALSE, FALSE, 5);
    GtkWidget *mem = bound_spin(lbfgs_memory, 3, 20, 1, _("memory size"));
    gtk_widget_set_sensitive(mem, *optimizer == 2);
    sensitize_conditional_on(mem, check);
    gtk_box_pack_start(GTK_BOX(hbox), mem, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 2);
  }

  GtkWidget *ok = cancel_and_ok(ic.dlg);
  g_signal_connect(ok, "clicked", G_CALLBACK(iter_control_callback), &ic);
  help_or_keep_above(ic.dlg, *optimizer == 1 ? CMD_BFGS_CONFIG : 0);
  gtk_widget_show_all(ic.dlg); // blocks until the dialog is gone
  return ic.ret;
}

// ---- Model table options ---------------------------------------------------------------------

namespace {

// Collects the controls that Reset has to reach, plus the caller's format character, which the
// format combo writes directly.
struct ModelTableOptions {
  GtkWidget *heading[4];
  GtkWidget *bracket[2];
  GtkWidget *pvalues;
  GtkWidget *asterisks;
  GtkWidget *figures;
  GtkWidget *format_combo;
  char *format;
};

void model_table_spin_config(GtkComboBox *box, ModelTableOptions *mt) {
  // Row 0 is significant figures, with 'g' and a minimum of 2; row 1 is decimal places, with 'f'
  // and a minimum of 0. Going from 0 decimal places to significant figures therefore moves the
  // spin to 2.
  bool sig = gtk_combo_box_get_active(box) == 0;
  *mt->format = sig ? 'g' : 'f';
  // a new minimum above the value moves the value, which the spin then writes
  gtk_spin_button_set_range(GTK_SPIN_BUTTON(mt->figures), sig ? 2 : 0, 6);
}

// Changes only the widgets; the caller's variables follow through the handlers attached to them.
// Reset does not close the dialog, and Cancel afterwards does not undo it.
void mtab_reset_callback(GtkButton *, ModelTableOptions *mt) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mt->heading[0]), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mt->bracket[0]), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mt->pvalues), FALSE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mt->asterisks), TRUE);
  gtk_combo_box_set_active(GTK_COMBO_BOX(mt->format_combo), 0);
  // The combo sends no signal when row 0 was already active, so the format and range are settled
  // by a direct call. Running it twice does no harm, as it derives everything from the active row.
  model_table_spin_config(GTK_COMBO_BOX(mt->format_combo), mt);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(mt->figures), 4);
}

GtkWidget *bound_check(GtkWidget *box, const char *label, int *var) {
  GtkWidget *b = gtk_check_button_new_with_label(label);
  // Set before the handler is connected, so the starting state is not written back through var.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), *var != 0);
  g_signal_connect(b, "toggled", G_CALLBACK(option_check_set), var);
  gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 0);
  return b;
}

} // namespace

// Returns 0 on OK and -1 otherwise. The choices are written through the pointers as the controls
// change, so it is the return value, not the variables, that tells whether the user confirmed
// them.
int model_table_dialog(int *heading, int *bracketed, int *pvalues, int *asterisks, int *figures,
                       char *format, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  ModelTableOptions mt{};
  mt.format = format;
  GtkWidget *dlg = vemzo_dialog_new("vemzo", parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));

  label_row(vbox, _("model table options"));
  vbox_add_hsep(vbox);
  label_row(vbox, _("column headings"));
  const char *heads[] = {"(1), (2), (3), ...", "I, II, III, ...", "A, B, C, ...",
                         _("Use model names")};
  bound_radios(vbox, heads, 4, heading, mt.heading);
  vbox_add_hsep(vbox);
  const char *brackets[] = {_("Show standard errors in parentheses"),
                            _("Show t-statistics in parentheses")};
  bound_radios(vbox, brackets, 2, bracketed, mt.bracket);
  vbox_add_hsep(vbox);
  mt.pvalues = bound_check(vbox, _("Show p-values"), pvalues);
  mt.asterisks = bound_check(vbox, _("Show significance asterisks"), asterisks);
  vbox_add_hsep(vbox);

  // Any character other than 'g' counts as decimal places. *format itself is rewritten only when
  // the combo changes or Reset is pressed.
  bool sig = *format == 'g';
  GtkWidget *hbox = label_row(vbox, _("Show"));
  mt.figures = gtk_spin_button_new_with_range(sig ? 2 : 0, 6, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(mt.figures), *figures);
  g_signal_connect(mt.figures, "value-changed", G_CALLBACK(option_spin_set), figures);
  name_control(mt.figures, _("Show"));
  gtk_box_pack_start(GTK_BOX(hbox), mt.figures, FALSE, FALSE, 5);
  mt.format_combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mt.format_combo), _("significant figures"));
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mt.format_combo), _("decimal places"));
  gtk_combo_box_set_active(GTK_COMBO_BOX(mt.format_combo), sig ? 0 : 1);
  g_signal_connect(mt.format_combo, "changed", G_CALLBACK(model_table_spin_config), &mt);
  gtk_box_pack_start(GTK_BOX(hbox), mt.format_combo, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  GtkWidget *reset = gtk_button_new_with_label(_("Reset"));
  gtk_container_add(GTK_CONTAINER(aa), reset);
  g_signal_connect(reset, "clicked", G_CALLBACK(mtab_reset_callback), &mt);
  cancel_and_ok(dlg, &ret);
  help_or_keep_above(dlg, 0);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// ---- TeX tabular format ----------------------------------------------------------------------

TexColumnChoice tex_column_choice(const char *fmt) {
  // A null or empty format means a hidden column, which still gets 4 digits and 'f' so that its
  // row in the dialog has something to start from.
  TexColumnChoice c{fmt != nullptr && *fmt != '\0', 4, 'f'};
  if (!c.shown) {
    return c;
  }
  const char *dot = strchr(fmt, '.');
  if (dot != nullptr) {
    // "%.3g" gives 3 digits. atoi stops at the conversion letter and yields 0 when no digit
    // follows the dot; "%.20f" is held at 15, the spin's maximum.
    c.digits = std::clamp(atoi(dot + 1), 0, 15);
  }
  if (strlen(fmt) > 1) {
    c.kind = fmt[strlen(fmt) - 1];
  }
  return c;
}

// Joins four fields with three bars; a hidden column leaves its field empty but keeps its bar, so
// positions stay fixed. Four decimals, three decimals, hidden and four significant figures give
// "%.4f|%.3f||%.4g". The coefficient is written even if its shown flag is false.
std::string tex_format_string(const TexColumnChoice cols[4]) {
  std::string s;
  for (int i = 0; i < 4; i++) {
    if (i > 0) {
      s += '|';
    }
    if (i == 0 || cols[i].shown) {
      s += "%." + std::to_string(cols[i].digits) + (cols[i].kind == 'g' ? 'g' : 'f');
    }
  }
  return s;
}

namespace {

struct TexFormatDialog {
  GtkWidget *dlg;
  GtkWidget *custom;
  GtkWidget *check[4]; // none for the coefficient
  GtkAdjustment *adj[4];
  GtkWidget *spin[4];
  GtkWidget *radio[4][2]; // decimal places, significant figures
};

// One place decides what can be changed: the custom rows while "Custom
// format" is on, each shown only while its box is ticked.
void tex_dialog_sensitize(TexFormatDialog *tf) {
  // Works out every row afresh from the current toggles, so it does not matter which of them
  // changed. It touches all four rows and may run only once all of them are built.
  bool custom = toggle_on(tf->custom);
  for (int i = 0; i < 4; i++) {
    if (tf->check[i] != nullptr) {
      gtk_widget_set_sensitive(tf->check[i], custom);
    }
    // The coefficient has no box, so its check is null and its row depends on the custom radio
    // alone.
    bool row = custom && (tf->check[i] == nullptr || toggle_on(tf->check[i]));
    gtk_widget_set_sensitive(tf->spin[i], row);
    gtk_widget_set_sensitive(tf->radio[i][0], row);
    gtk_widget_set_sensitive(tf->radio[i][1], row);
  }
}

void toggle_tex_custom(GtkToggleButton *, TexFormatDialog *tf) {
  tex_dialog_sensitize(tf);
}

void activate_row(GtkToggleButton *, TexFormatDialog *tf) {
  tex_dialog_sensitize(tf);
}

void record_tex_format(GtkButton *, TexFormatDialog *tf) {
  int err = 0;
  if (!toggle_on(tf->custom)) {
    // A null format is how the standard layout is chosen; the custom rows are then not read at
    // all.
    err = set_tex_param_format(nullptr);
  } else {
    TexColumnChoice cols[4];
    for (int i = 0; i < 4; i++) {
      gtk_spin_button_update(GTK_SPIN_BUTTON(tf->spin[i]));
      cols[i].shown = tf->check[i] == nullptr || toggle_on(tf->check[i]);
      cols[i].digits = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(tf->spin[i]));
      cols[i].kind = toggle_on(tf->radio[i][1]) ? 'g' : 'f';
    }
    err = set_tex_param_format(tex_format_string(cols).c_str());
  }
  // On an error the dialog stays open with the user's settings intact, so they can be changed and
  // tried again.
  if (err) {
    gui_errmsg(err);
    return;
  }
  gtk_widget_destroy(tf->dlg);
}

} // namespace

void tex_format_dialog(GtkAction *, gpointer data) {
  if (maybe_raise_dialog()) {
    return;
  }
  auto *vwin = static_cast<ViewerWindow *>(data);
  GtkWidget *parent = vwin != nullptr ? vwin_toplevel(vwin) : nullptr;
  TexFormatDialog tf{};
  tf.dlg = vemzo_dialog_new(_("vemzo: TeX tabular format"), parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(tf.dlg));

  int nset = 0;
  for (int i = 0; i < 4; i++) {
    // Counts the columns that have a format now. tex_column_format is relied on to return an empty
    // string, not null, for a column without one.
    nset += *tex_column_format(i) != '\0';
  }
  GtkWidget *standard = gtk_radio_button_new_with_label(nullptr, _("Standard format"));
  gtk_box_pack_start(GTK_BOX(vbox), standard, FALSE, FALSE, 0);
  tf.custom =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(standard), _("Custom format"));
  gtk_box_pack_start(GTK_BOX(vbox), tf.custom, FALSE, FALSE, 0);
  vbox_add_hsep(vbox);

  const char *names[] = {_("Coefficient"), _("Standard error"), _("t-ratio"), _("p-value")};
  for (int i = 0; i < 4; i++) {
    const char *fmt = tex_column_format(i);
    TexColumnChoice c = tex_column_choice(fmt);
    label_row(vbox, names[i]);
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    if (i > 0) {
      tf.check[i] = gtk_check_button_new();
      name_control(tf.check[i], names[i]);
      // With no format set in any column, all boxes start ticked; otherwise a box is ticked only
      // for a column that has a format.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tf.check[i]), c.shown || nset == 0);
      // Connected after the box has its starting state, because the handler goes through all four
      // rows and the later spins do not exist yet at this point in the loop.
      g_signal_connect(tf.check[i], "toggled", G_CALLBACK(activate_row), &tf);
      gtk_box_pack_start(GTK_BOX(hbox), tf.check[i], FALSE, FALSE, 5);
    }
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Show")), FALSE, FALSE, 5);
    tf.adj[i] = gtk_adjustment_new(c.digits, 0, 15, 1, 1, 0);
    tf.spin[i] = gtk_spin_button_new(tf.adj[i], 1, 0);
    name_control(tf.spin[i], names[i]);
    gtk_box_pack_start(GTK_BOX(hbox), tf.spin[i], FALSE, FALSE, 5);
    // A null group gives each row its own pair of radios, so choosing significant figures for one
    // column leaves the others alone.
    tf.radio[i][0] = gtk_radio_button_new_with_label(nullptr, _("decimal places"));
    tf.radio[i][1] = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(tf.radio[i][0]),
                                                                 _("significant figures"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tf.radio[i][c.kind == 'g' ? 1 : 0]), TRUE);
    gtk_box_pack_start(GTK_BOX(hbox), tf.radio[i][0], FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(hbox), tf.radio[i][1], FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 2);
    if (i < 3) {
      vbox_add_hsep(vbox);
    }
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tex_using_custom_tabular() ? tf.custom : standard),
                               TRUE);
  g_signal_connect(tf.custom, "toggled", G_CALLBACK(toggle_tex_custom), &tf);
  // Called directly because the custom radio was set before its handler was connected, and so
  // nothing has greyed the rows yet.
  tex_dialog_sensitize(&tf);

  GtkWidget *ok = cancel_and_ok(tf.dlg);
  g_signal_connect(ok, "clicked", G_CALLBACK(record_tex_format), &tf);
  help_or_keep_above(tf.dlg, 0);
  gtk_widget_show_all(tf.dlg); // blocks until the dialog is gone
}

// ---- Script output policy --------------------------------------------------------------------

int output_policy_from_choice(int current, int choice) {
  // Choices count from 0 and policies from 1, so choice 2 gives policy 3. Any other choice, such
  // as the -1 of a refused dialog, keeps the current policy, or gives 1 if that is out of range
  // too.
  if (choice >= 0 && choice <= 2) {
    return choice + 1;
  }
  return current >= 1 && current <= 3 ? current : 1;
}

int real_output_policy_dlg(int current, int in_window, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  // The reverse of the step in output_policy_from_choice: policy 3 starts on radio 2, and an
  // unknown policy on radio 0.
  int chosen = current >= 1 && current <= 3 ? current - 1 : 0;
  GtkWidget *dlg = vemzo_dialog_new(nullptr, parent, DLG_BLOCKING);
  // Asks the window manager for no close button. Together with the missing Cancel button, this
  // leaves OK as the way out that the dialog offers.
  gtk_window_set_deletable(GTK_WINDOW(dlg), FALSE);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_box_pack_start(
      GTK_BOX(vbox),
      dialog_blurb_box(in_window ? _("New script output:") : _("New script output should:")), FALSE,
      FALSE, 5);
  const char *here[] = {_("Replaces output in this window"), _("Adds to output in this window"),
                        _("Always goes to a new window")};
  const char *there[] = {_("Replace previous output"), _("Add to previous output"),
                         _("Go to a new window")};
  // The radios write to the local chosen, so the caller's policy does not change while the user is
  // still choosing. Both label lists keep the same order, so an index means the same policy in
  // either.
  bound_radios(vbox, in_window ? here : there, 3, &chosen, nullptr);
  if (!in_window) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    gtk_box_pack_start(GTK_BOX(hbox), vemzo_stock_image("vemzo-pin", GTK_ICON_SIZE_MENU), FALSE,
                       FALSE, 5);
    gtk_box_pack_start(GTK_BOX(hbox),
                       gtk_label_new("Note that you can change this policy via the\n"
                                     "\"Stickiness\" button in the script output window."),
                       FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  }
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  // ret and chosen are both handed over here, unlike in cancel_and_ok, because the result is a
  // choice and not a plain 0. The destroy handler is connected next, after any handler made in
  // this call.
  GtkWidget *ok = ok_validate_button(aa, &ret, &chosen);
  g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_widget_destroy), dlg);
  gtk_widget_grab_default(ok);
  help_or_keep_above(dlg, 0);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}
