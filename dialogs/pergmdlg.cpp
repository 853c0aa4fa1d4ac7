// The periodogram's option dialog.
#include "dialogs/pergmdlg.h"

#include <algorithm>

#include <glib/gi18n.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>

#include "core/dlgutils.h"

namespace {

// Edits the caller's option bits and bandwidth in place while the dialog is open. pergm_dialog
// sets the widgets from the incoming values first and connects the handlers afterwards, so the
// setup does not trigger them. The handlers share this heap block, which points to the caller's
// two values and to the return code on pergm_dialog's stack. Destroying the dialog frees the
// block, so nothing may use it after that.
struct PergmDialog {
  OptionFlags *opt;
  int *bandwidth;
  int *ret;
  GtkWidget *dlg;
  GtkWidget *spin;
};

// Changes one letter's bit and leaves the other options in *opt as they are.
void set_flag(OptionFlags *opt, char letter, bool on) {
  if (on) {
    *opt |= vemzo_opt(letter);
  } else {
    *opt &= ~vemzo_opt(letter);
  }
}

// Connected to the Bartlett button alone, which suffices: choosing the sample periodogram switches
// this button off and so emits its signal too.
void bartlett_toggled(GtkToggleButton *b, PergmDialog *pd) {
  const bool on = gtk_toggle_button_get_active(b);
  set_flag(pd->opt, 'O', on);
  gtk_widget_set_sensitive(pd->spin, on);
}

void bandwidth_changed(GtkSpinButton *s, PergmDialog *pd) {
  *pd->bandwidth = gtk_spin_button_get_value_as_int(s);
}

void log_toggled(GtkToggleButton *b, PergmDialog *pd) {
  set_flag(pd->opt, 'L', gtk_toggle_button_get_active(b));
}

void axis_changed(GtkComboBox *c, PergmDialog *pd) {
  const int i = gtk_combo_box_get_active(c);
  // Both bits are written each time, so one at most is left set; entry 0 clears the two.
  set_flag(pd->opt, 'R', i == 1);
  set_flag(pd->opt, 'D', i == 2);
}

// The result must be stored before the destroy call, which frees pd through pergm_free.
void pergm_ok(GtkWidget *, PergmDialog *pd) {
  *pd->ret = 0;
  gtk_widget_destroy(pd->dlg);
}

void pergm_free(GtkWidget *, PergmDialog *pd) {
  g_free(pd);
}

} // namespace

int pergm_dialog(OptionFlags *opt, int *bandwidth, int bwmin, int bwmax, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  // Stays -1 for every way of closing the dialog other than OK.
  int ret = -1;
  auto *pd = g_new0(PergmDialog, 1);
  pd->opt = opt;
  pd->bandwidth = bandwidth;
  pd->ret = &ret;
  pd->dlg = vemzo_dialog_new(_("vemzo: periodogram"), parent, DLG_BLOCKING);
  g_signal_connect(pd->dlg, "destroy", G_CALLBACK(pergm_free), pd);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(pd->dlg));

  GtkWidget *r1 = gtk_radio_button_new_with_label(nullptr, _("Sample periodogram"));
  gtk_box_pack_start(GTK_BOX(vbox), r1, FALSE, FALSE, 5);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *r2 = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r1),
                                                              _("Bartlett window, bandwidth:"));
  gtk_box_pack_start(GTK_BOX(hbox), r2, FALSE, FALSE, 0);
  // std::clamp needs ordered bounds. With bwmin 5 and bwmax 3, bwmax becomes 5 and the bandwidth
  // can only be 5.
  if (bwmax < bwmin) {
    bwmax = bwmin;
  }
  *bandwidth = std::clamp(*bandwidth, bwmin, bwmax);
  pd->spin = gtk_spin_button_new_with_range(bwmin, bwmax, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(pd->spin), *bandwidth);
  gtk_box_pack_start(GTK_BOX(hbox), pd->spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  const bool bartlett = (*opt & vemzo_opt('O')) != 0;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(bartlett ? r2 : r1), TRUE);
  // Mirrors what bartlett_toggled does, as that handler is not connected yet.
  gtk_widget_set_sensitive(pd->spin, bartlett);
  g_signal_connect(r2, "toggled", G_CALLBACK(bartlett_toggled), pd);
  g_signal_connect(pd->spin, "value-changed", G_CALLBACK(bandwidth_changed), pd);

  vbox_add_hsep(vbox);
  GtkWidget *logc = gtk_check_button_new_with_label(_("log scale"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(logc), (*opt & vemzo_opt('L')) != 0);
  g_signal_connect(logc, "toggled", G_CALLBACK(log_toggled), pd);
  gtk_box_pack_start(GTK_BOX(vbox), logc, FALSE, FALSE, 5);

  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("frequency axis scale:")), FALSE, FALSE, 0);
  GtkWidget *combo = gtk_combo_box_text_new();
  // The order fixes the indices that axis_changed and axis below rely on: 1 is radians, 2 degrees.
  // N_ only marks the strings for translation; _ translates them.
  for (const char *s : {N_("data-based"), N_("radians"), N_("degrees")}) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _(s));
  }
  // If both bits come in set, R wins and the box shows radians.
  const int axis = (*opt & vemzo_opt('R')) ? 1 : (*opt & vemzo_opt('D')) ? 2 : 0;
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), axis);
  g_signal_connect(combo, "changed", G_CALLBACK(axis_changed), pd);
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(pd->dlg));
  cancel_delete_button(aa, pd->dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(pergm_ok), pd);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_PERGM);
  gtk_widget_show_all(pd->dlg); // blocks until the dialog is gone
  // Read from the local variable, since pd has been freed with the dialog.
  return ret;
}
