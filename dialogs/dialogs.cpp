// Generic option dialogs built on the dialog helpers.
#include "dialogs/dialogs.h"

#include <cstdio>

#include <glib/gi18n.h>

#include <vemzo/paths.h>
#include <vemzo/print.h>

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "windows/viewers.h"

namespace {

struct RadioState {
  int chosen;
  int *ret;
  GtkWidget *dlg;
};

void radio_toggled(GtkToggleButton *b, RadioState *st) {
  if (gtk_toggle_button_get_active(b)) {
    st->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "choice"));
  }
}

void radio_ok(GtkButton *, RadioState *st) {
  *st->ret = st->chosen;
  gtk_widget_destroy(st->dlg);
}

} // namespace

GtkWidget *dialog_blurb_box(const char *text) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = gtk_label_new(text);
  gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
  gtk_widget_show_all(hbox);
  return hbox;
}

namespace {

// The first lines of a text file in a viewer, for a look before reading it.
void view_file_head(GtkButton *, gpointer fname) {
  const char *name = static_cast<const char *>(fname);
  FILE *fp = vemzo_fopen(name, "r");
  if (fp == nullptr) {
    file_read_errbox(name);
    return;
  }
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(3, &err);
  if (prn == nullptr) {
    fclose(fp);
    gui_errmsg(err);
    return;
  }
  char line[1024];
  for (int i = 0; i < 20 && fgets(line, sizeof line, fp) != nullptr; i++) {
    pputs(prn, line);
  }
  fclose(fp);
  char *base = g_path_get_basename(name);
  char *title = g_strdup_printf("vemzo: %s", base);
  view_buffer(prn, 78, 300, title, ROLE_FILE_VIEW, nullptr);
  g_free(title);
  g_free(base);
}

// radio_dialog with, when viewfile is given, a "View" button that shows the
// first lines of that file.
int real_radio_dialog(const char *title, const char *blurb, const char **opts, int nopts, int deflt,
                      int hcode, GtkWidget *parent, const char *viewfile) {
  if (maybe_raise_dialog()) {
    return -1;
  }

  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(title, parent, DLG_BLOCKING);
  RadioState st{deflt, &ret, dlg};

  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  if (blurb != nullptr) {
    gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(blurb), TRUE, TRUE, 5);
  }

  GSList *group = nullptr;
  for (int i = 0; i < nopts; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, _(opts[i]));
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "choice", GINT_TO_POINTER(i));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), i == deflt);
    g_signal_connect(b, "toggled", G_CALLBACK(radio_toggled), &st);
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
  }

  GtkWidget *hbox = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(hbox, dlg);
  GtkWidget *ok = ok_button(hbox);
  g_signal_connect(ok, "clicked", G_CALLBACK(radio_ok), &st);
  gtk_widget_grab_default(ok);
  if (hcode > 0) {
    context_help_button(hbox, hcode);
  }
  if (viewfile != nullptr) {
    GtkWidget *view = gtk_button_new_with_label(_("View"));
    gtk_box_pack_start(GTK_BOX(hbox), view, TRUE, TRUE, 0);
    g_signal_connect(view, "clicked", G_CALLBACK(view_file_head), const_cast<char *>(viewfile));
  }

  gtk_widget_show_all(dlg);
  return ret;
}

} // namespace

int radio_dialog(const char *title, const char *blurb, const char **opts, int nopts, int deflt,
                 int hcode, GtkWidget *parent) {
  return real_radio_dialog(title, blurb, opts, nopts, deflt, hcode, parent, nullptr);
}

int csv_open_dialog(const char *fname) {
  const char *opts[] = {N_("Try to interpret the first column as containing\n"
                           "observation information (for example, dates) if\n"
                           "the column heading looks suitable."),
                        N_("Treat the first column as an ordinary data series\n"
                           "regardless of the column heading.")};
  return real_radio_dialog("vemzo", _("Data file options:"), opts, 2, 0, 0, nullptr, fname);
}

int paste_data_dialog(int *append, const char *) {
  *append = 0;
  const char *opts[] = {N_("Clear current dataset first"), N_("Try appending to current dataset")};
  int nopts = data_status ? 2 : 0;
  int resp = radio_dialog(_("vemzo: paste data from clipboard"),
                          _("Try pasting data from clipboard?"), opts, nopts, 0, 0, nullptr);
  if (resp < 0) {
    return -1;
  }
  *append = resp == 1;
  return 0;
}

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
