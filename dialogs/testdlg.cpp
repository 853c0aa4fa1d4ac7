// The bootstrap and BDS option dialogs: blocking, bound to the caller's
// variables, built on the generic dialogs' conventions.
#include "dialogs/testdlg.h"

#include <cerrno>
#include <cstdlib>

#include <glib/gi18n.h>

#include <vemzo/errors.h>
#include <vemzo/model.h>
#include <vemzo/numlocale.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/tsa.h>

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "windows/viewers.h"

namespace {

// ---- bootstrap ---------------------------------------------------------------

struct BootState {
  // Destroying this window ends the blocking call. The struct lives on the stack of
  // bootstrap_dialog, which does not return while a handler can still run.
  GtkWidget *dlg;
  GtkWidget *reps;
  int *coefficient;
  int *replications;
  OptionFlags *opt;
  // Starts at -1 and becomes 0 only in boot_ok, so cancelling and closing the window need no
  // handler of their own to report a refusal.
  int ret;
};

// Each radio carries the bits it sets ("set") and the bits of its group that it
// clears ("clear").
void boot_radio_toggled(GtkToggleButton *b, BootState *st) {
  // Choosing another radio emits "toggled" twice, for the one switched off and the one switched
  // on. Only the second may write, otherwise the bits would depend on the order of the two
  // signals.
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  // Clearing the whole group before setting keeps at most one of its bits on. Going from the
  // p-value to the studentized interval, with clear = P | T and set = T, drops P and leaves T;
  // bits outside the group, such as G and A, keep their state.
  auto set = static_cast<OptionFlags>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "set")));
  auto clear = static_cast<OptionFlags>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "clear")));
  *st->opt &= ~clear;
  *st->opt |= set;
}

// Returns the group's list, which the caller must pass on to the next radio; NULL starts a new
// group. set is 0 for the choice that stands for no option bit.
GSList *boot_radio(GtkWidget *vbox, GSList *group, const char *label, OptionFlags set,
                   OptionFlags clear, bool active, BootState *st) {
  GtkWidget *b = gtk_radio_button_new_with_label(group, label);
  g_object_set_data(G_OBJECT(b), "set", GUINT_TO_POINTER(set));
  g_object_set_data(G_OBJECT(b), "clear", GUINT_TO_POINTER(clear));
  // Set before the handler is connected, so building the dialog writes nothing through st->opt.
  // The caller therefore clears the group's bits itself, which agrees with the first radio, active
  // with set = 0.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), active);
  g_signal_connect(b, "toggled", G_CALLBACK(boot_radio_toggled), st);
  gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
  return gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
}

void boot_coeff_changed(GtkComboBox *box, int *coefficient) {
  *coefficient = gtk_combo_box_get_active(box);
}

// Nothing is written and the dialog stays open unless the whole text is a number from 1 to
// G_MAXINT. Destroying the window last lets bootstrap_dialog return.
void boot_ok(GtkButton *, BootState *st) {
  char *text = combo_box_get_active_text(st->reps);
  bool good = false;
  long n = 0;
  if (text != nullptr && *text != '\0') {
    char *end = nullptr;
    // strtol reports overflow through errno but does not reset it on success, so a stale value has
    // to be cleared first.
    errno = 0;
    n = strtol(text, &end, 10);
    // The end test refuses trailing text: "1000x" stops at the x and "12.5" at the point. The
    // upper bound matters where long is wider than int, since the value is cast to int below.
    good = *end == '\0' && errno == 0 && n >= 1 && n <= G_MAXINT;
  }
  g_free(text);
  if (!good) {
    warnbox(_("Invalid entry"));
    return;
  }
  *st->replications = static_cast<int>(n);
  st->ret = 0;
  gtk_widget_destroy(st->dlg);
}

} // namespace

int bootstrap_dialog(ViewerWindow *vwin, int *coefficient, int *replications, OptionFlags *opt) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  const Model *pmod = vwin != nullptr ? static_cast<const Model *>(vwin->data) : nullptr;
  int *xlist = nullptr;
  // Only the combo needs the regressor list, so the form without coefficient opens even with no
  // model. The error is cleared once shown, so that it does not linger.
  if (coefficient != nullptr) {
    xlist = pmod != nullptr ? vemzo_model_get_x_list(pmod) : nullptr;
    if (xlist == nullptr) {
      const char *msg = errmsg_get_with_default(E_DATA);
      errbox(msg != nullptr ? msg : _("Unspecified error"));
      vemzo_error_clear();
      return -1;
    }
  }
  GtkWidget *parent = vwin != nullptr ? vwin_toplevel(vwin) : nullptr;
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: bootstrap analysis"), parent, DLG_BLOCKING);
  BootState st{dlg, nullptr, coefficient, replications, opt, -1};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  const OptionFlags P = vemzo_opt('P'), T = vemzo_opt('T'), X = vemzo_opt('X'), W = vemzo_opt('W'),
                    N = vemzo_opt('N');

  if (coefficient != nullptr) {
    GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    char *lbl = g_strdup_printf("%s:", _("Coefficient"));
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(lbl), FALSE, FALSE, 5);
    GtkWidget *combo = gtk_combo_box_text_new();
    atk_object_set_name(gtk_widget_get_accessible(combo), lbl);
    g_free(lbl);
    for (int i = 1; i <= xlist[0]; i++) {
      char name[VNAMELEN * 2] = "";
      vemzo_model_get_param_name(pmod, dataset, i - 1, name);
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), name);
    }
    // the slope rather than the intercept, when there is one
    *coefficient = (pmod->has_const && xlist[0] > 1) ? 1 : 0;
    // *coefficient is set by hand above because the handler is connected only after this call and
    // so does not see the initial row.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), *coefficient);
    g_signal_connect(combo, "changed", G_CALLBACK(boot_coeff_changed), coefficient);
    gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
    vemzo_list_free(xlist);

    vbox_add_hsep(vbox);
    GSList *g = nullptr;
    *opt &= ~(P | T);
    // The plain interval has no bit of its own: with P and T cleared just above, the starting bits
    // already match this active radio.
    g = boot_radio(vbox, g, _("Confidence interval"), 0, P | T, true, &st);
    g = boot_radio(vbox, g, _("Studentized confidence interval"), T, P | T, false, &st);
    boot_radio(vbox, g, _("P-value"), P, P | T, false, &st);
    vbox_add_hsep(vbox);
  }

  GSList *g = nullptr;
  *opt &= ~(X | W | N);
  g = boot_radio(vbox, g, _("Resample residuals"), 0, X | W | N, true, &st);
  char *pairs = g_strdup_printf("%s \"%s\"", _("Resample data"), _("pairs"));
  g = boot_radio(vbox, g, pairs, X, X | W | N, false, &st);
  g_free(pairs);
  g = boot_radio(vbox, g, _("Wild bootstrap"), W, X | W | N, false, &st);
  boot_radio(vbox, g, _("Simulate normal errors"), N, X | W | N, false, &st);

  vbox_add_hsep(vbox);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  const char *reps_label = _("Number of replications:");
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(reps_label), FALSE, FALSE, 5);
  st.reps = combo_box_text_new_with_entry();
  atk_object_set_name(gtk_widget_get_accessible(st.reps), reps_label);
  for (const char *r : {"100", "1000", "10000", "100000"}) {
    combo_box_append_text(st.reps, r);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(st.reps), 1);
  gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(st.reps))), 7);
  gtk_box_pack_start(GTK_BOX(hbox), st.reps, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  if (coefficient != nullptr) {
    GtkWidget *cb =
        vemzo_option_check_button(_("Show graph of sampling distribution"), opt, vemzo_opt('G'));
    // The check starts from the bit the caller passed in, unlike the radio groups, whose bits are
    // reset when the dialog is built.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cb), (*opt & vemzo_opt('G')) != 0);
    gtk_box_pack_start(GTK_BOX(vbox), cb, FALSE, FALSE, 0);
  }
  GtkWidget *save =
      vemzo_option_check_button(_("Save bootstrap data to file"), opt, vemzo_opt('A'));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(save), (*opt & vemzo_opt('A')) != 0);
  gtk_box_pack_start(GTK_BOX(vbox), save, FALSE, FALSE, 0);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(boot_ok), &st);
  gtk_widget_grab_default(ok);
  if (coefficient != nullptr) {
    context_help_button(aa, CMD_BOOTSTRAP);
  } else {
    gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  }
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return st.ret;
}

// ---- BDS ---------------------------------------------------------------------

namespace {

// What do_bdstest reads at OK. One radio of each pair is enough, since its state tells that of the
// other.
struct BdsDialogInfo {
  int v;
  GtkWidget *dlg;
  GtkWidget *parent;
  GtkWidget *dim_spin;
  GtkWidget *sd_radio;
  GtkWidget *corr_spin;
  GtkWidget *sd_spin;
  GtkWidget *boot_radio;
};

// Runs the test with what the widgets show. The dialog is destroyed after an error too, so another
// try means opening it again.
void do_bdstest(GtkButton *, BdsDialogInfo *bi) {
  int order = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(bi->dim_spin));
  bool sd = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(bi->sd_radio));
  double crit = gtk_spin_button_get_value(GTK_SPIN_BUTTON(sd ? bi->sd_spin : bi->corr_spin));
  int boot = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(bi->boot_radio)) ? 1 : 0;
  OptionFlags opt = vemzo_opt(sd ? 'S' : 'C') | vemzo_opt('B');

  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  if (prn != nullptr) {
    // The criterion goes into one of two arguments and the other is 0. The default correlation of
    // 0.7 gives the pair 0.0, 0.7; a multiple of 1.5 standard deviations gives 1.5, 0.0.
    err =
        bds_test(bi->v, order, sd ? crit : 0.0, sd ? 0.0 : crit, boot, dataset, opt, prn, nullptr);
  }
  if (err) {
    gui_errmsg(err);
    vemzo_print_destroy(prn);
  } else {
    if (bi->parent != nullptr) {
      lib_command_strcpy("# series residual = $uhat");
      record_command_verbatim();
    }
    // %g writes the decimal separator of the numeric locale. The command must read corr1=0.7 and
    // not 0,7, so the C locale is in force while the line is made and dropped again at once.
    vemzo_push_c_numeric_locale();
    lib_command_sprintf("bds %d %s --%s=%g --boot=%d", order, dataset->series_names[bi->v],
                        sd ? "sdcrit" : "corr1", crit, boot);
    vemzo_pop_c_numeric_locale();
    record_command_verbatim();
    view_buffer(prn, 78, 400, "bds", ROLE_PRINT, nullptr);
  }
  gtk_widget_destroy(bi->dlg);
}

// With digits 0 this is an integer spin in steps of 1; with digits above 0 the step is 0.01.
GtkWidget *bds_spin(double lo, double hi, double value, int digits) {
  GtkWidget *spin = gtk_spin_button_new_with_range(lo, hi, digits > 0 ? 0.01 : 1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), digits);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  return spin;
}

} // namespace

void bdstest_dialog(int v, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return;
  }
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: BDS test"), parent, DLG_BLOCKING);
  BdsDialogInfo bi{v, dlg, parent, nullptr, nullptr, nullptr, nullptr, nullptr};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  const char *dlabel = _("Maximum dimension:");
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(dlabel), FALSE, FALSE, 5);
  bi.dim_spin = bds_spin(2, 10, 2, 0);
  atk_object_set_name(gtk_widget_get_accessible(bi.dim_spin), dlabel);
  gtk_box_pack_start(GTK_BOX(hbox), bi.dim_spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  GtkWidget *l = gtk_label_new(_("Criterion for closeness:"));
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(vbox), l, FALSE, FALSE, 5);
  GtkWidget *corr_radio = gtk_radio_button_new_with_label(nullptr, _("First-order correlation"));
  bi.corr_spin = bds_spin(0.1, 0.9, 0.7, 2);
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), corr_radio, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), bi.corr_spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  bi.sd_radio = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(corr_radio),
                                                            _("Multiple of std. dev."));
  bi.sd_spin = bds_spin(0.1, 4, 1.5, 2);
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), bi.sd_radio, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), bi.sd_spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(corr_radio), TRUE);
  // The correlation radio is the active one, so the other spin starts disabled; the two calls
  // below make each spin follow its own radio from then on.
  gtk_widget_set_sensitive(bi.sd_spin, FALSE);
  sensitize_conditional_on(bi.corr_spin, corr_radio);
  sensitize_conditional_on(bi.sd_spin, bi.sd_radio);

  vbox_add_hsep(vbox);
  GtkWidget *asy = gtk_radio_button_new_with_label(nullptr, _("Asymptotic p-values"));
  bi.boot_radio =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(asy), _("Bootstrap p-values"));
  // Bootstrap p-values are the default below 600 observations, asymptotic ones from 600 up. The
  // count is that of the whole dataset, not of the current sample.
  bool small = dataset != nullptr && dataset->obs_count < 600;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(small ? bi.boot_radio : asy), TRUE);
  gtk_box_pack_start(GTK_BOX(vbox), asy, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), bi.boot_radio, FALSE, FALSE, 0);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(do_bdstest), &bi);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_BDS);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
}
