// The data-exchange option dialogs: CSV options, the copy/save format of text windows, the
// questions asked before a delimited text file, pasted text or a package file is taken in, a
// native database's description, the DB.NOMICS series code and the map-plot options.
#include "dialogs/exchange.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include <glib/gi18n.h>

#include "commands/datasave.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/fileselect.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "packages/fnsave.h"
#include "windows/textout.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/dbdesc.h"
#include "vemzo/numlocale.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"
#include "vemzo/statistics.h"
#include "vemzo/uservar.h"

namespace {

// The formats remembered for the run: one for windows that give several formats, one for
// the others.
int remembered_multi_format = VEMZO_FORMAT_RTF;
int remembered_plain_format = VEMZO_FORMAT_PLAIN;

// Lives on the heap and belongs to the dialog: the "destroy" handler set in copy_format_dialog
// deletes it, so nothing may read it once dlg is destroyed. An action of 1 means copy; other
// values mean save.
struct CopyFormatChoice {
  GtkWidget *dlg;
  ViewerWindow *vwin;
  int format;
  bool multi;
  int action;
};

// Both RTF codes share one label, so the user cannot see which of the two is offered. The text
// comes back already translated, and an unlisted code is shown as plain text.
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

// A radio group emits "toggled" for the button going off as well as for the one going on; only the
// latter carries the new choice.
void set_copy_format(GtkToggleButton *b, CopyFormatChoice *c) {
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  c->format = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "format"));
  // CSV counts for this dialog only. The next one starts again from the last format chosen other
  // than CSV, so neither remembered variable ever holds CSV.
  if (c->format != VEMZO_FORMAT_CSV) {
    (c->multi ? remembered_multi_format : remembered_plain_format) = c->format;
  }
}

// What is needed later is copied out of c first, because the destroy on the way frees it. Closing
// the format dialog before going on also matters for the decimal point question, which is refused
// while another blocking dialog is open.
void copy_with_format_callback(GtkButton *, CopyFormatChoice *c) {
  ViewerWindow *vwin = c->vwin;
  const int fmt = c->format;
  const int action = c->action;
  gtk_widget_destroy(c->dlg); // frees c
  if (action != 1) {
    window_save(vwin, fmt);
    return;
  }
  // Asked only for a model copied as CSV where the locale writes a decimal comma. A negative
  // answer copies nothing, 0 (period) copies under the C numeric locale, and 1 (comma) falls
  // through to the ordinary copy at the end.
  if (vwin->role == ROLE_MODEL && fmt == VEMZO_FORMAT_CSV && get_local_decpoint() == ',') {
    // a model's numbers go to a spreadsheet: let the user say which mark it reads
    const char *opts[] = {N_("period (.)"), N_("comma (,)")};
    const int resp =
        radio_dialog(nullptr, _("decimal point character:"), opts, 2, 0, 0, vwin_toplevel(vwin));
    if (resp < 0) {
      return;
    }
    if (resp == 0) {
      // The push and the pop must stay paired around the copy, or the rest of the program would go
      // on writing numbers with a period.
      vemzo_push_c_numeric_locale();
      window_copy(vwin, fmt);
      vemzo_pop_c_numeric_locale();
      return;
    }
  }
  window_copy(vwin, fmt);
}

} // namespace

// Fills codes with at most max formats in a fixed order: RTF, tab, CSV, plain, LaTeX. A slot left
// at 0 is skipped. For example, a model window with multi set gives RTF, CSV, plain and LaTeX, so
// 4 is returned; a print window without data and without multi gives RTF_TXT and plain, so 2.
int copy_format_candidates(int role, int has_data, int multi, int *codes, int max) {
  // A print window counts as a table only when it carries data; a series view counts as one
  // regardless.
  const bool tabular = (role == ROLE_PRINT && has_data) || role == ROLE_SERIES_VIEW;
  int cand[5] = {multi || tabular ? VEMZO_FORMAT_RTF : VEMZO_FORMAT_RTF_TXT, 0, 0,
                 VEMZO_FORMAT_PLAIN, 0};
  if (tabular) {
    cand[1] = VEMZO_FORMAT_TAB;
  }
  if (tabular || role == ROLE_MODEL) {
    cand[2] = VEMZO_FORMAT_CSV;
  }
  if (multi) {
    cand[4] = VEMZO_FORMAT_TEX;
  }
  int n = 0;
  for (int code : cand) {
    if (code != 0 && n < max) {
      codes[n++] = code;
    }
  }
  return n;
}

// Keeps the order of copy_format_candidates and drops the formats this window cannot produce. The
// result can be 0, which copy_format_dialog allows for. The local array has room for all five
// slots, so only the caller's max can cut the list.
int copy_format_choices(ViewerWindow *vwin, int *codes, int max) {
  int cand[5];
  const int nc =
      copy_format_candidates(vwin->role, vwin->data != nullptr, multiple_formats_ok(vwin), cand, 5);
  int n = 0;
  for (int i = 0; i < nc; i++) {
    // a format whose printer the program lacks is not offered
    if (window_format_available(vwin, cand[i]) && n < max) {
      codes[n++] = cand[i];
    }
  }
  return n;
}

// Does nothing for a null window or while another blocking dialog is open. The work itself is done
// by copy_with_format_callback on OK; cancelling only frees the state.
void copy_format_dialog(ViewerWindow *vwin, int action) {
  if (vwin == nullptr || maybe_raise_dialog()) {
    return;
  }
  // The dialog frees this through the swapped "destroy" connection, which passes c as the
  // handler's first argument in place of the widget. After the final show call c may already be
  // gone, so no code may use it there.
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
  // The first format is preselected when the remembered one is not offered. With RTF_TXT and plain
  // on offer and plain remembered, active becomes 1.
  int active = 0;
  for (int i = 0; i < n; i++) {
    if (codes[i] == remembered) {
      active = i;
    }
  }
  // Set by hand because the preselected button is made active before its "toggled" handler is
  // connected, so set_copy_format does not run for it. With no formats at all, OK falls back to
  // plain text.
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

// Lives on the stack of csv_open_dialog, which stays there until the dialog is gone, so the
// handlers can point to it. ret leads to the value that function returns.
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
  // If reading fails, the buffer is destroyed here and the error is shown; the options dialog
  // stays open, so the user can still choose or cancel.
  err = peek_at_csv(st->fname, 8, prn);
  if (err != 0) {
    vemzo_print_destroy(prn);
    gui_errmsg(err);
    return;
  }
  // Added after whatever was read, even when the file is short enough to have been shown whole.
  pputs(prn, "...\n");
  ViewerWindow *vwin = view_buffer(prn, 84, 300, st->fname, ROLE_PRINT, nullptr);
  if (vwin != nullptr) {
    // The options dialog is kept above other windows, so the viewer is tied to it to avoid opening
    // behind it.
    gtk_window_set_transient_for(GTK_WINDOW(vwin_toplevel(vwin)), GTK_WINDOW(st->dlg));
  }
}

// choice starts at 0, matching the button preselected in csv_open_dialog, so OK without a click
// gives the first option.
void csv_open_choice(GtkToggleButton *b, CsvOpenState *st) {
  if (gtk_toggle_button_get_active(b)) {
    st->choice = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  }
}

// The result is stored before the destroy, since that is what lets the blocked csv_open_dialog
// return.
void csv_open_ok(GtkButton *, CsvOpenState *st) {
  *st->ret = st->choice;
  gtk_widget_destroy(st->dlg);
}

} // namespace

// Returns 0 to let the first column be taken as observation information, 1 to treat it as an
// ordinary series, or -1 when cancelled, closed or refused because another dialog is open.
int csv_open_dialog(const char *fname) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(nullptr, nullptr, DLG_BLOCKING);
  CsvOpenState st{dlg, fname, 0, &ret};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(_("Data file options:")), TRUE, TRUE, 5);

  // N_() only marks the strings for translation; the lookup happens through _() when each button
  // is made.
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
  // As a secondary child, "View" is set apart from Cancel and OK; it does not close the dialog.
  gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(aa), view, TRUE);
  g_signal_connect(view, "clicked", G_CALLBACK(peek_csv), &st);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

int paste_data_dialog(int *append, const char *) {
  *append = 0;
  const char *opts[] = {N_("Clear current dataset first"), N_("Try appending to current dataset")};
  // With no series loaded there is nothing to clear or append to, so the dialog has no options and
  // is a plain question. Its OK then gives 0, which leaves *append at 0; only the second option,
  // answer 1, sets it.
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

// ---- CSV options ----------------------------------------------------------

namespace {

// Lives on the stack of csv_options_dialog. period_button stays null when no decimal point choice
// is offered, and xobs holds the opposite of the check box: nonzero leaves the observations column
// out.
struct CsvExportSettings {
  GtkWidget *dlg;
  GtkWidget *comma_button; // the delimiter radios the decimal point moves
  GtkWidget *semic_button;
  GtkWidget *period_button; // the decimal-point radio a comma delimiter moves
  char delim;
  char decpoint;
  int xobs;
  int *ret;
};

// Works as a pair with set_dec so that delimiter and decimal point are never both a comma.
// Activating the period radio runs set_dec, which finds the delimiter already a comma and changes
// nothing more, so the two handlers do not keep calling each other.
void set_delim(GtkToggleButton *b, CsvExportSettings *cs) {
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  cs->delim = static_cast<char>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "delim")));
  if (cs->delim == ',' && cs->decpoint == ',' && cs->period_button != nullptr) {
    // a comma cannot be both: the decimal point goes back to the period
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cs->period_button), TRUE);
  }
}

// A decimal comma moves any delimiter to the semicolon; going back to the period turns a semicolon
// into a comma. Starting from tab, choosing the decimal comma gives ';', and choosing the period
// again gives ',', not the earlier tab. Space or tab picked after the decimal comma is left alone.
void set_dec(GtkToggleButton *b, CsvExportSettings *cs) {
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  // decpoint is updated before a delimiter radio is activated, because that runs set_delim, which
  // compares the two values.
  cs->decpoint = static_cast<char>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "decpoint")));
  if (cs->decpoint == ',') {
    cs->delim = ';';
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cs->semic_button), TRUE);
  } else if (cs->delim == ';') {
    cs->delim = ',';
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cs->comma_button), TRUE);
  }
}

void set_include_obs(GtkToggleButton *b, CsvExportSettings *cs) {
  cs->xobs = !gtk_toggle_button_get_active(b);
}

// Unlike the other choices here, this one goes to the library as soon as the combo changes,
// without waiting for OK.
void set_na_string(GtkComboBox *box, gpointer) {
  char *s = combo_box_get_active_text(box);
  if (s != nullptr) {
    set_csv_na_write_string(s);
    g_free(s);
  }
}

// The delimiter, decimal mark and observations setting reach the library only here, so cancelling
// leaves them as they were. An xobs whose check box was not shown is written back with the value
// it was read with.
void really_set_csv_stuff(GtkButton *, CsvExportSettings *cs) {
  set_data_export_delimiter(cs->delim);
  set_data_export_decimal_comma(cs->decpoint == ',');
  set_csv_exclude_obs(cs->xobs);
  *cs->ret = 0;
  gtk_widget_destroy(cs->dlg);
}

// Adds one radio to *group and moves *group on, so successive calls build one set; it starts from
// a null list. The value is stored under key, which must be the name that cb reads: "delim" or
// "decpoint".
GtkWidget *csv_radio(GtkWidget *vbox, GSList **group, const char *label, const char *key,
                     char value, bool active, GCallback cb, CsvExportSettings *cs) {
  GtkWidget *b = gtk_radio_button_new_with_label(*group, label);
  *group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
  g_object_set_data(G_OBJECT(b), key, GINT_TO_POINTER(value));
  // Done before the handler is connected, so building the dialog calls no callback for this
  // button. The starting values in cs must therefore agree with the active flags passed in.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), active);
  g_signal_connect(b, "toggled", cb, cs);
  gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
  return b;
}

// Offers six usual markers and selects the one in force. A current marker outside the list, say
// "-99", is appended as a seventh entry at index 6, so opening the dialog never changes the
// setting.
void add_na_row(GtkWidget *vbox) {
  const char *nas[] = {"NA", ".NaN", "-999", "-9999.0", "?", "."};
  const char *cur = get_csv_na_write_string();
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = gtk_label_new(_("Print missing values as:"));
  GtkWidget *combo = gtk_combo_box_text_new();
  atk_object_set_name(gtk_widget_get_accessible(combo), _("Print missing values as:"));
  int active = -1;
  for (int i = 0; i < 6; i++) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), nas[i]);
    if (strcmp(cur, nas[i]) == 0) {
      active = i;
    }
  }
  if (active < 0) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), cur);
    active = 6;
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  // Connected after the selection is made, so that showing the current marker does not write it
  // back.
  g_signal_connect(combo, "changed", G_CALLBACK(set_na_string), nullptr);
  gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
}

} // namespace

// Returns 0 on OK, with the choices stored in the library, or -1 when cancelled or refused. code
// decides the title and the starting delimiter: tab for a copy to the clipboard, otherwise comma.
int csv_options_dialog(int code, int kind, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  const bool copy = code == FC_COPY_CSV;
  GtkWidget *dlg = vemzo_dialog_new(copy ? _("Copy to clipboard") : _("vemzo: data delimiter"),
                                    parent, DLG_BLOCKING);
  CsvExportSettings cs{
      dlg, nullptr, nullptr, nullptr, copy ? '\t' : ',', '.', get_csv_exclude_obs(), &ret};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(_("separator for data columns:")), FALSE,
                     FALSE, 5);
  GSList *group = nullptr;
  const GCallback d = G_CALLBACK(set_delim);
  cs.comma_button = csv_radio(vbox, &group, _("comma (,)"), "delim", ',', cs.delim == ',', d, &cs);
  csv_radio(vbox, &group, _("space"), "delim", ' ', false, d, &cs);
  csv_radio(vbox, &group, _("tab"), "delim", '\t', cs.delim == '\t', d, &cs);
  cs.semic_button = csv_radio(vbox, &group, _("semicolon"), "delim", ';', false, d, &cs);

  // Offered only where the locale itself writes a decimal comma. Elsewhere decpoint stays '.', and
  // set_delim sees a null period_button.
  if (get_local_decpoint() == ',') {
    vbox_add_hsep(vbox);
    gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(_("decimal point character:")), FALSE, FALSE,
                       5);
    GSList *dgroup = nullptr;
    const GCallback c = G_CALLBACK(set_dec);
    cs.period_button = csv_radio(vbox, &dgroup, _("period (.)"), "decpoint", '.', true, c, &cs);
    csv_radio(vbox, &dgroup, _("comma (,)"), "decpoint", ',', false, c, &cs);
  }

  if (kind == CSV_KIND_SERIES && dataset != nullptr) {
    // Only dated data or data with observation markers has something to put in such a column. An
    // undated dataset without markers gets no check box, and the stored setting is kept.
    const bool obs_col = dataset->structure == DS_TIME_SERIES ||
                         dataset->structure == DS_SPECIAL_TIME_SERIES ||
                         dataset->obs_markers != nullptr;
    if (obs_col) {
      vbox_add_hsep(vbox);
      GtkWidget *b = gtk_check_button_new_with_label(_("include observations column"));
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), !cs.xobs);
      g_signal_connect(b, "toggled", G_CALLBACK(set_include_obs), &cs);
      gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
    }
    if (any_missing_user_values(dataset)) {
      // One separator serves both controls; when the check box is shown it has already been drawn.
      if (!obs_col) {
        vbox_add_hsep(vbox);
      }
      add_na_row(vbox);
    }
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(really_set_csv_stuff), &cs);
  gtk_widget_grab_default(ok);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// ---- Database description ---------------------------------------------------

namespace {

// Lives on the stack of database_description_dialog, with its own copy of the file name.
struct DbDescription {
  GtkWidget *dlg;
  GtkWidget *entry;
  std::string fname;
};

// A failed write is reported, but the dialog closes either way, so the typed text is not kept for
// another try.
void db_description_ok(GtkButton *, DbDescription *dd) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(dd->entry));
  const int err = write_db_description(dd->fname.c_str(), text);
  if (err) {
    gui_errmsg(err);
  }
  gtk_widget_destroy(dd->dlg);
}

} // namespace

// Without a file name, or when no description can be had, it returns without showing anything.
// There is no Cancel button: closing the window leaves the description unwritten.
void database_description_dialog(const char *fname) {
  if (fname == nullptr || maybe_raise_dialog()) {
    return;
  }
  char *desc = get_db_description(fname);
  if (desc == nullptr) {
    return;
  }
  GtkWidget *dlg =
      vemzo_dialog_new(_("vemzo: database description"), nullptr, DLG_BLOCKING | DLG_RESIZABLE);
  vemzo_set_window_modal(dlg);
  DbDescription dd{dlg, nullptr, fname};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = gtk_label_new(_("description:"));
  dd.entry = gtk_entry_new();
  atk_object_set_name(gtk_widget_get_accessible(dd.entry), _("description:"));
  gtk_entry_set_width_chars(GTK_ENTRY(dd.entry), 32);
  gtk_entry_set_max_length(GTK_ENTRY(dd.entry), 64);
  gtk_entry_set_text(GTK_ENTRY(dd.entry), desc);
  // The entry keeps its own copy of the text, so the string can be freed at once.
  g_free(desc);
  gtk_entry_set_activates_default(GTK_ENTRY(dd.entry), TRUE);
  gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), dd.entry, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(db_description_ok), &dd);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
}

// ---- Package file -------------------------------------------------------------

int vpk_open_dialog(const char *fname) {
  const char *opts[] = {N_("view code in this package"), N_("install this package"),
                        N_("edit this package")};
  // The main window may not exist yet, in which case the dialog has no parent.
  GtkWidget *parent = mdata != nullptr ? vwin_toplevel(mdata) : nullptr;
  const int resp = radio_dialog("vemzo", fname, opts, 3, 0, 0, parent);
  if (resp == 0) {
    not_available_yet(_("Viewing the code of a function package"));
  } else if (resp == 1) {
    not_available_yet(_("Installing a function package"));
  } else if (resp == 2) {
    edit_specified_package(fname); // says itself when the editor cannot open it
  }
  // The result is 0 on every path. A cancelled dialog answers -1, matches none of the branches and
  // ends here too, so the caller learns nothing about the choice.
  return 0;
}

// ---- DB.NOMICS series code ------------------------------------------------------

namespace {

// code is the caller's pointer, written only on OK, and ret leads to the return value of
// dbnomics_dialog, on whose stack this lives.
struct DbnState {
  GtkWidget *dlg;
  GtkWidget *entry;
  char **code;
  int *ret;
};

// The clipboard's text goes in without the zero-width characters that web pages carry.
void dbnomics_paste_handler(GtkEntry *entry, gpointer) {
  // Stops GTK's own paste handler, which would otherwise insert the raw text as well.
  g_signal_stop_emission_by_name(entry, "paste-clipboard");
  GtkClipboard *cb = gtk_widget_get_clipboard(GTK_WIDGET(entry), GDK_SELECTION_CLIPBOARD);
  char *text = gtk_clipboard_wait_for_text(cb);
  if (text == nullptr) {
    return;
  }
  text_delete_invisibles(text);
  GtkEditable *ed = GTK_EDITABLE(entry);
  // Pasting replaces a selection, so it is removed before the cursor position is read; the
  // deletion can move the cursor.
  gtk_editable_delete_selection(ed);
  int pos = gtk_editable_get_position(ed);
  // The insertion moves pos past the new text: with the cursor at 3 and five characters inserted
  // it becomes 8, where the cursor is then put. Without that step the cursor would not follow the
  // pasted text.
  gtk_editable_insert_text(ed, text, -1, &pos);
  gtk_editable_set_position(ed, pos);
  g_free(text);
}

// With no text to hand over, the dialog stays open and the entry gets the focus. Otherwise the
// string passes to the caller through *code and is not freed here.
void dbn_callback(GtkButton *, DbnState *st) {
  char *text = entry_box_get_trimmed_text(st->entry);
  if (text == nullptr) {
    gtk_widget_grab_focus(st->entry);
    return;
  }
  *st->code = text;
  *st->ret = 0;
  gtk_widget_destroy(st->dlg);
}

} // namespace

// Returns 0 with *code set, or -1 with *code untouched when cancelled, closed or refused.
int dbnomics_dialog(char **code, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: dbnomics access"), parent, DLG_BLOCKING);
  DbnState st{dlg, gtk_entry_new(), code, &ret};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("series code:")), FALSE, FALSE, 5);
  atk_object_set_name(gtk_widget_get_accessible(st.entry), _("series code:"));
  gtk_entry_set_width_chars(GTK_ENTRY(st.entry), 48);
  gtk_entry_set_max_length(GTK_ENTRY(st.entry), 128);
  gtk_entry_set_activates_default(GTK_ENTRY(st.entry), TRUE);
  g_signal_connect(st.entry, "paste-clipboard", G_CALLBACK(dbnomics_paste_handler), nullptr);
  gtk_box_pack_start(GTK_BOX(hbox), st.entry, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(dbn_callback), &st);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_DBNOMICS);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// ---- Map options ---------------------------------------------------------------

namespace {

// The position here is both the row in the palette combo and the palette number in MapChoices. The
// combo shows the translation, while the bundle gets the untranslated name. map_choices_to_bundle
// accepts 1 to 3 only, so a new palette needs that limit raised too.
const char *const map_palettes[] = {N_("default"), N_("blues"), N_("oranges"), N_("green-to-red")};

// The choices remembered for the run: the palette and the series last plotted.
int remembered_map_palette = 0;
// Kept as a name and not as a position, so that it can be found again in a list of other length or
// order.
std::string remembered_map_series;

// Lives on the stack of map_options_dialog. palette_idx and series_name point to the choices
// remembered for the run, which are updated only when have_list is true.
struct MapOptionsInfo {
  int *ret;
  Bundle *opts;
  int *series_id;
  int *palette_idx;
  std::string *series_name;
  bool have_list;
  GtkWidget *series_combo;
  GtkWidget *palette_combo;
  GtkWidget *border_check;
  GtkWidget *logscale_check;
  GtkWidget *width_spin;
  GtkWidget *height_spin;
  GtkWidget *dlg;
};

// Palette and log scale make sense only for a series of many values.
void sensitize_map_controls(GtkComboBox *, MapOptionsInfo *mi) {
  char *name = combo_box_get_active_text(mi->series_combo);
  GtkAdjustment *adj = gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(mi->width_spin));
  bool scaled = false;
  // Without a series, palette and log scale are greyed out and the border width may not go below
  // 0.1; with one, the width may go down to 0.
  if (name == nullptr || strcmp(name, "none") == 0) {
    gtk_adjustment_set_lower(adj, 0.1);
  } else {
    const int v = current_series_index(dataset, name);
    // Coded, string-valued and 0/1 series count as discrete. The dummy test covers the current
    // sample only, so the same series can be judged differently after the sample changes. An index
    // of 0 or below is not tested and counts as not discrete.
    const bool discrete =
        v > 0 && (series_is_coded(dataset, v) || is_string_valued(dataset, v) ||
                  vemzo_isdummy(v, dataset->sample_first, dataset->sample_last, dataset) > 0);
    // The palette combo is about to be greyed out, so it is put back to "default"; otherwise OK
    // would still read the old palette from it.
    if (discrete) {
      gtk_combo_box_set_active(GTK_COMBO_BOX(mi->palette_combo), 0);
    }
    scaled = !discrete;
    gtk_adjustment_set_lower(adj, 0);
  }
  gtk_widget_set_sensitive(mi->palette_combo, scaled);
  gtk_widget_set_sensitive(mi->logscale_check, scaled);
  g_free(name);
}

// Without a list of series, mc keeps its null series and palette 0, and the remembered choices
// stay as they were. If the bundle cannot be filled, the error is shown and the dialog stays open
// with ret still -1.
void map_options_ok(GtkButton *, MapOptionsInfo *mi) {
  MapChoices mc{};
  char *name = nullptr;
  if (mi->have_list) {
    name = combo_box_get_active_text(mi->series_combo);
    mc.palette = gtk_combo_box_get_active(GTK_COMBO_BOX(mi->palette_combo));
    *mi->palette_idx = mc.palette;
    *mi->series_name = name != nullptr ? name : "";
    mc.series = name;
  }
  mc.border = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(mi->border_check));
  // a log scale greyed out for a discrete series is not applied, even if ticked before
  mc.logscale = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(mi->logscale_check)) &&
                gtk_widget_get_sensitive(mi->logscale_check);
  mc.linewidth = gtk_spin_button_get_value(GTK_SPIN_BUTTON(mi->width_spin));
  mc.height = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(mi->height_spin));
  // mc.series points into name, so name is freed only after this call.
  const int err = map_choices_to_bundle(&mc, dataset, mi->opts, mi->series_id);
  g_free(name);
  if (err) {
    gui_errmsg(err);
    return;
  }
  *mi->ret = 0;
  gtk_widget_destroy(mi->dlg);
}

// Returns the row so that the caller can grey out label and control together. The label text is
// also set as the control's accessible name, as the two widgets are not linked otherwise.
GtkWidget *map_row(GtkWidget *vbox, const char *label, GtkWidget *control) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  atk_object_set_name(gtk_widget_get_accessible(control), label);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(label), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(hbox), control, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  return hbox;
}

} // namespace

// Stops at the first error and returns it; members written before it stay in the bundle.
// *series_id is written only when the series is found in dset, so a caller should give it a
// starting value. The palette goes in only with a series, and palette 0 is left out.
int map_choices_to_bundle(const MapChoices *mc, const Dataset *dset, Bundle *opts, int *series_id) {
  int err = 0;
  if (mc->series != nullptr && strcmp(mc->series, "none") != 0) {
    const int v = dset != nullptr ? current_series_index(dset, mc->series) : -1;
    if (v >= 0 && series_id != nullptr) {
      *series_id = v;
    }
    if (mc->palette > 0 && mc->palette < 4) {
      err = vemzo_bundle_set_string(opts, "palette", map_palettes[mc->palette]);
    }
  }
  if (!err) {
    err = vemzo_bundle_set_int(opts, "border", mc->border ? 1 : 0);
  }
  if (!err) {
    err = vemzo_bundle_set_int(opts, "logscale", mc->logscale ? 1 : 0);
  }
  if (!err) {
    err = vemzo_bundle_set_int(opts, "height", mc->height);
  }
  // tenths are what the spin offers; a width that rounds to 1 is the plot's own default
  const double lw = std::round(mc->linewidth * 10.0) / 10.0;
  // Rounding makes the exact comparison sound: 0.96 and 1.04 both become 10 / 10, exactly 1.0, and
  // are left out, while 1.26 is written as 1.3.
  if (!err && lw != 1.0) {
    err = vemzo_bundle_set_scalar(opts, "linewidth", lw);
  }
  return err;
}

// names holds the series to offer, or is null when there are none; deflt is a position in it.
// Returns 0 once the bundle is filled, or -1 when cancelled or refused.
int map_options_dialog(GList *names, int deflt, Bundle *opts, int *series_id) {
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: display map"), nullptr, DLG_BLOCKING);
  // The values follow the order of the fields in MapOptionsInfo, so a field added there needs its
  // place here as well.
  MapOptionsInfo mi{&ret,
                    opts,
                    series_id,
                    &remembered_map_palette,
                    &remembered_map_series,
                    names != nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    dlg};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));

  mi.series_combo = gtk_combo_box_text_new();
  int active = 0;
  if (names != nullptr) {
    int i = 0, remembered = -1;
    for (GList *l = names; l != nullptr; l = l->next, i++) {
      const char *name = static_cast<const char *>(l->data);
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mi.series_combo), name);
      if (remembered < 0 && remembered_map_series == name) {
        remembered = i;
      }
    }
    // The series last plotted comes first, then deflt if it lies within the list, then the first
    // entry. After the loop i is the number of names: with 3 names and deflt 5, entry 0 is chosen.
    active = remembered >= 0 ? remembered : (deflt >= 0 && deflt < i ? deflt : 0);
  } else {
    // Left untranslated because the handlers compare the text with "none".
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mi.series_combo), "none");
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(mi.series_combo), active);
  GtkWidget *row = map_row(vbox, _("series to plot:"), mi.series_combo);
  gtk_widget_set_sensitive(row, names != nullptr);

  mi.palette_combo = gtk_combo_box_text_new();
  for (const char *p : map_palettes) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mi.palette_combo), _(p));
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(mi.palette_combo), remembered_map_palette);
  row = map_row(vbox, _("palette:"), mi.palette_combo);
  gtk_widget_set_sensitive(row, names != nullptr);

  mi.logscale_check = gtk_check_button_new_with_label(_("Log scale"));
  gtk_box_pack_start(GTK_BOX(vbox), mi.logscale_check, FALSE, FALSE, 0);
  mi.border_check = gtk_check_button_new_with_label(_("draw border around map"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mi.border_check), TRUE);
  gtk_box_pack_start(GTK_BOX(vbox), mi.border_check, FALSE, FALSE, 0);

  mi.width_spin = gtk_spin_button_new_with_range(0, 2, 0.1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(mi.width_spin), 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(mi.width_spin), 1.0);
  map_row(vbox, _("Feature border width:"), mi.width_spin);
  mi.height_spin = gtk_spin_button_new_with_range(300, 1000, 50);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(mi.height_spin), 600);
  map_row(vbox, _("height in pixels:"), mi.height_spin);

  // Called once by hand to set the starting state, since the handler is connected only afterwards.
  // It must come after the palette, log scale and width controls are made, because it uses all
  // three. It may also reset a remembered palette when the chosen series is discrete.
  sensitize_map_controls(nullptr, &mi);
  g_signal_connect(mi.series_combo, "changed", G_CALLBACK(sensitize_map_controls), &mi);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(map_options_ok), &mi);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_MAPS);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}
