// The data-exchange option dialogs: the copy/save format of text windows and the questions
// asked before a delimited text file or pasted text is read.
#include "dialogs/exchange.h"

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "windows/textout.h"
#include "windows/viewers.h"

#include <glib/gi18n.h>

#include "vemzo/csvfile.h"
#include "vemzo/print.h"

namespace {

// The formats remembered for the run: one for windows that give several formats, one for
// the others.
int remembered_multi_format = VEMZO_FORMAT_RTF;
int remembered_plain_format = VEMZO_FORMAT_PLAIN;

struct CopyFormatChoice {
  GtkWidget *dlg;
  ViewerWindow *vwin;
  int format;
  bool multi;
  int action;
};

const char *format_label(int code) {
  switch (code) {
  case VEMZO_FORMAT_RTF:
  case VEMZO_FORMAT_RTF_TXT:
    return _("RTF (MS Word)");
  case VEMZO_FORMAT_TAB:
    return _("Tab separated");
  case VEMZO_FORMAT_CSV:
    return _("Comma separated");
  case VEMZO_FORMAT_TEX:
    return _("LaTeX");
  default:
    return _("plain text");
  }
}

void set_copy_format(GtkToggleButton *b, CopyFormatChoice *c) {
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  c->format = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "format"));
  if (c->format != VEMZO_FORMAT_CSV) {
    (c->multi ? remembered_multi_format : remembered_plain_format) = c->format;
  }
}

void copy_with_format_callback(GtkButton *, CopyFormatChoice *c) {
  ViewerWindow *vwin = c->vwin;
  const int fmt = c->format;
  const int action = c->action;
  gtk_widget_destroy(c->dlg);
  if (action == 1) {
    window_copy(vwin, fmt);
  } else {
    window_save(vwin, fmt);
  }
}

} // namespace

int copy_format_choices(ViewerWindow *vwin, int *codes, int max) {
  const bool multi = multiple_formats_ok(vwin);
  const bool data_print = vwin->role == ROLE_PRINT && vwin->data != nullptr;
  const bool tabular = data_print || vwin->role == ROLE_SERIES_VIEW;
  const int rtf = multi || tabular ? VEMZO_FORMAT_RTF : VEMZO_FORMAT_RTF_TXT;
  int cand[5] = {rtf, 0, 0, VEMZO_FORMAT_PLAIN, 0};
  if (tabular) {
    cand[1] = VEMZO_FORMAT_TAB;
  }
  if (tabular || vwin->role == ROLE_MODEL) {
    cand[2] = VEMZO_FORMAT_CSV;
  }
  if (multi) {
    cand[4] = VEMZO_FORMAT_TEX;
  }
  int n = 0;
  for (int code : cand) {
    // a format whose printer the program lacks is not offered
    if (code != 0 && window_format_available(vwin, code) && n < max) {
      codes[n++] = code;
    }
  }
  return n;
}

void copy_format_dialog(ViewerWindow *vwin, int action) {
  if (vwin == nullptr || maybe_raise_dialog()) {
    return;
  }
  auto *c =
      new CopyFormatChoice{nullptr, vwin, VEMZO_FORMAT_PLAIN, multiple_formats_ok(vwin), action};
  c->dlg = vemzo_dialog_new(_("vemzo: select format"), vwin_toplevel(vwin), DLG_BLOCKING);
  g_signal_connect_swapped(c->dlg, "destroy", G_CALLBACK(+[](CopyFormatChoice *p) { delete p; }),
                           c);

  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(c->dlg));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = gtk_label_new(action == 1 ? _("Copy as:") : _("Save as"));
  gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  int codes[5];
  const int n = copy_format_choices(vwin, codes, 5);
  const int remembered = c->multi ? remembered_multi_format : remembered_plain_format;
  int active = 0;
  for (int i = 0; i < n; i++) {
    if (codes[i] == remembered) {
      active = i;
    }
  }
  c->format = n > 0 ? codes[active] : VEMZO_FORMAT_PLAIN;
  GSList *group = nullptr;
  for (int i = 0; i < n; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, format_label(codes[i]));
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "format", GINT_TO_POINTER(codes[i]));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), i == active);
    g_signal_connect(b, "toggled", G_CALLBACK(set_copy_format), c);
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(c->dlg));
  cancel_delete_button(aa, c->dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(copy_with_format_callback), c);
  gtk_widget_grab_default(ok);
  gtk_window_set_keep_above(GTK_WINDOW(c->dlg), TRUE);
  gtk_widget_show_all(c->dlg);
}

namespace {

struct CsvOpenState {
  GtkWidget *dlg;
  const char *fname;
  int choice;
  int *ret;
};

// The first lines of the file as the reader sees them, for a look before reading it.
void peek_csv(GtkButton *, CsvOpenState *st) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(3, &err);
  if (prn == nullptr) {
    gui_errmsg(err);
    return;
  }
  err = peek_at_csv(st->fname, 8, prn);
  if (err != 0) {
    vemzo_print_destroy(prn);
    gui_errmsg(err);
    return;
  }
  pputs(prn, "...\n");
  ViewerWindow *vwin = view_buffer(prn, 84, 300, st->fname, ROLE_PRINT, nullptr);
  if (vwin != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(vwin_toplevel(vwin)), GTK_WINDOW(st->dlg));
  }
}

void csv_open_choice(GtkToggleButton *b, CsvOpenState *st) {
  if (gtk_toggle_button_get_active(b)) {
    st->choice = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  }
}

void csv_open_ok(GtkButton *, CsvOpenState *st) {
  *st->ret = st->choice;
  gtk_widget_destroy(st->dlg);
}

} // namespace

int csv_open_dialog(const char *fname) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(nullptr, nullptr, DLG_BLOCKING);
  CsvOpenState st{dlg, fname, 0, &ret};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(_("Data file options:")), TRUE, TRUE, 5);

  const char *opts[] = {N_("Try to interpret the first column as containing\n"
                           "observation information (for example, dates) if\n"
                           "the column heading looks suitable."),
                        N_("Treat the first column as an ordinary data series\n"
                           "regardless of the column heading.")};
  GSList *group = nullptr;
  for (int i = 0; i < 2; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, _(opts[i]));
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "action", GINT_TO_POINTER(i));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), i == 0);
    g_signal_connect(b, "toggled", G_CALLBACK(csv_open_choice), &st);
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
  }
  vbox_add_hsep(vbox);
  gtk_box_pack_start(GTK_BOX(vbox),
                     dialog_blurb_box(_("\"View\": view the first few lines of the file")), FALSE,
                     FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(csv_open_ok), &st);
  gtk_widget_grab_default(ok);
  GtkWidget *view = gtk_button_new_with_label(_("View"));
  gtk_box_pack_start(GTK_BOX(aa), view, FALSE, FALSE, 0);
  gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(aa), view, TRUE);
  g_signal_connect(view, "clicked", G_CALLBACK(peek_csv), &st);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

int paste_data_dialog(int *append, const char *) {
  *append = 0;
  const char *opts[] = {N_("Clear current dataset first"), N_("Try appending to current dataset")};
  const int nopts = (data_status && dataset != nullptr && dataset->series_count > 0) ? 2 : 0;
  // radio_dialog keeps the one-blocking-dialog rule: -1 while another is open
  const int resp = radio_dialog(_("vemzo: paste data from clipboard"),
                                _("Try pasting data from clipboard?"), opts, nopts, 0, 0, nullptr);
  if (resp < 0) {
    return -1;
  }
  *append = resp == 1;
  return 0;
}
