// Estimators' sub-dialogs and the output layout dialogs.
#include "dialogs/estdlg.h"

#include <glib/gi18n.h>

#include "core/dlgutils.h"

namespace {

struct MidasTermState {
  GtkWidget *dlg;
  GtkWidget *ptype;
  GtkWidget *nparm;
  GtkWidget *minlag;
  GtkWidget *maxlag;
  int *ret;
  int *out_minlag, *out_maxlag, *out_ptype, *out_nparm;
};

void midas_term_ok(GtkButton *, MidasTermState *st) {
  *st->out_ptype = gtk_combo_box_get_active(GTK_COMBO_BOX(st->ptype));
  *st->out_nparm = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(st->nparm));
  *st->out_minlag = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(st->minlag));
  *st->out_maxlag = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(st->maxlag));
  *st->ret = 0;
  gtk_widget_destroy(st->dlg);
}

// One row of the term's grid: the control in column 1, its label in column 0. The control is
// attached first, so that a search through the dialog by name meets it before its label.
void midas_grid_row(GtkWidget *grid, int row, const char *label, GtkWidget *control) {
  atk_object_set_name(gtk_widget_get_accessible(control), label);
  gtk_grid_attach(GTK_GRID(grid), control, 1, row, 1, 1);
  GtkWidget *l = gtk_label_new(label);
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
}

GtkWidget *midas_spin(int value, int lo, int hi) {
  GtkWidget *spin = gtk_spin_button_new_with_range(lo, hi, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  return spin;
}

} // namespace

int midas_term_dialog(const char *name, int m, int *minlag, int *maxlag, int *ptype, int *nparm,
                      int others, GtkWidget *parent) {
  (void)m; // the lag range is the user's to set; m only names the frequency ratio
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: MIDAS term"), parent, DLG_BLOCKING);
  MidasTermState st{dlg, nullptr, nullptr, nullptr, nullptr, &ret, minlag, maxlag, ptype, nparm};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));

  char *head = g_strdup_printf(_("High-frequency regressor %s"), name != nullptr ? name : "");
  gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(head), FALSE, FALSE, 5);
  g_free(head);

  const char *types[] = {N_("Unrestricted (U-MIDAS)"),
                         N_("Normalized exponential Almon"),
                         N_("Normalized beta (zero last lag)"),
                         N_("Normalized beta (non-zero last lag)"),
                         N_("Almon polynomial"),
                         N_("Normalized beta, one parameter")};
  int ntypes = others ? 5 : 6; // a one-parameter beta term cannot join others
  st.ptype = gtk_combo_box_text_new();
  for (int i = 0; i < ntypes; i++) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(st.ptype), _(types[i]));
  }
  int t = (*ptype >= 0 && *ptype < ntypes) ? *ptype : 0;
  gtk_combo_box_set_active(GTK_COMBO_BOX(st.ptype), t);
  st.nparm = midas_spin(*nparm, 1, 10);
  st.minlag = midas_spin(*minlag, -100, 100);
  st.maxlag = midas_spin(*maxlag, -100, 100);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 5);
  midas_grid_row(grid, 0, _("Parameterization"), st.ptype);
  midas_grid_row(grid, 1, _("Number of parameters"), st.nparm);
  midas_grid_row(grid, 2, _("Lags"), st.minlag);
  midas_grid_row(grid, 3, _("to"), st.maxlag);
  gtk_box_pack_start(GTK_BOX(vbox), grid, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(midas_term_ok), &st);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}
