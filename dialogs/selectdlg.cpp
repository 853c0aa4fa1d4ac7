// Generic selection and naming dialogs and the confidence-level and
// bootstrap-iteration rows that option dialogs add to themselves.
#include "dialogs/selectdlg.h"

#include <cstring>

#include <glib/gi18n.h>

#include <vemzo/dataset.h>
#include <vemzo/uservar.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"

namespace {

// A name buffer of the dialogs below holds at most this many bytes and its NUL.
constexpr int NAME_BUF = 32;

void destroy_dialog(GtkButton *, GtkWidget *dlg) {
  gtk_widget_destroy(dlg);
}

// Cancel, then OK as the default button: OK first copies *choice (0 without
// one) into *ret, then destroys the dialog.
GtkWidget *add_cancel_ok(GtkWidget *dlg, int *ret, int *choice) {
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_validate_button(aa, ret, choice);
  // GObject runs handlers in the order they were connected. This one must come after
  // ok_validate_button has wired its copy, because destroying the dialog ends the blocking call
  // and the opener then returns *ret.
  g_signal_connect(ok, "clicked", G_CALLBACK(destroy_dialog), dlg);
  gtk_widget_grab_default(ok);
  return ok;
}

// *ret follows the combo live, as a zero-based row; GTK reports -1 when no row is active.
void combo_set_retval(GtkComboBox *box, int *ret) {
  *ret = gtk_combo_box_get_active(box);
}

void label_line(GtkWidget *vbox, const char *text) {
  gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(text), FALSE, FALSE, 5);
}

// With a label, its text also becomes the combo's accessible name, so a screen reader can announce
// what the choice is about; without one the combo stays unnamed.
GtkWidget *named_combo(const char *accessible_name) {
  GtkWidget *combo = gtk_combo_box_text_new();
  if (accessible_name != nullptr) {
    atk_object_set_name(gtk_widget_get_accessible(combo), accessible_name);
  }
  return combo;
}

// OK of the series dialog: the active name's series ID.
void set_var_from_combo(GtkButton *, GtkWidget *dlg) {
  GtkWidget *combo = GTK_WIDGET(g_object_get_data(G_OBJECT(dlg), "combo"));
  int *selvar = static_cast<int *>(g_object_get_data(G_OBJECT(dlg), "selvar"));
  char *name = combo_box_get_active_text(combo);
  // With no active row the name is NULL and *selvar keeps the opener's DIALOG_CANCELLED, though
  // the dialog still closes. The lookup goes by name rather than row number, so entries skipped
  // while filling the combo cannot shift the result.
  if (name != nullptr && dataset != nullptr) {
    *selvar = current_series_index(dataset, name);
  }
  g_free(name);
  gtk_widget_destroy(dlg);
}

// Type 0 gives a radio group over all n strings, type 2 a single check box for strs[0]. Neither
// branch reads *opts->optp to set the buttons, so the caller's initial flags should agree with the
// first radio button active, or the box unticked. The handlers keep opts itself, which must
// therefore outlive the dialog.
void add_option_controls(GtkWidget *vbox, DialogOptions *opts) {
  if (opts->type == 0) {
    GSList *group = nullptr;
    for (int i = 0; i < opts->n; i++) {
      // The first button, made with a NULL group, is active from the start, before its handler is
      // connected, so building the group changes no flags.
      GtkWidget *b = gtk_radio_button_new_with_label(group, _(opts->strs[i]));
      group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
      g_object_set_data(G_OBJECT(b), "i", GINT_TO_POINTER(i));
      g_signal_connect(b, "toggled", G_CALLBACK(dialog_option_callback), opts);
      gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
    }
  } else if (opts->type == 2) {
    GtkWidget *b = gtk_check_button_new_with_label(_(opts->strs[0]));
    // Index 0 is stored as a NULL pointer, which GObject treats as no data; dialog_option_callback
    // reads the absent entry back as 0, the same index.
    g_object_set_data(G_OBJECT(b), "i", GINT_TO_POINTER(0));
    g_signal_connect(b, "toggled", G_CALLBACK(dialog_option_callback), opts);
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
  } else {
    dummy_call();
  }
}

void set_listname(GtkComboBox *box, char *listname) {
  char *s = combo_box_get_active_text(box);
  if (s != nullptr) {
    // Copies at most 31 bytes plus the NUL, so listname must point to at least NAME_BUF bytes.
    g_strlcpy(listname, s, NAME_BUF);
  }
  g_free(s);
}

// OK of the name dialog: the name must pass validation, else the dialog stays.
void object_name_ok(GtkButton *, GtkWidget *dlg) {
  GtkWidget *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(dlg), "entry"));
  char *name = static_cast<char *>(g_object_get_data(G_OBJECT(dlg), "name"));
  int type = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dlg), "type"));
  int *ret = static_cast<int *>(g_object_get_data(G_OBJECT(dlg), "retptr"));
  const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
  // a validated name has at most 31 bytes: it fits the buffer whole
  if (gui_validate_varname(text, type, dlg) == 0) {
    // text belongs to the entry, which goes with the dialog, so it has to be copied before the
    // destroy below.
    g_strlcpy(name, text, NAME_BUF);
    *ret = 0;
    gtk_widget_destroy(dlg);
  }
}

// A row of the label and a spin button over adj with the given decimals,
// named by the label; the spin goes to *pspin.
GtkWidget *labelled_spin_row(const char *label, GtkAdjustment *adj, int digits, GtkWidget **pspin) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(label), FALSE, FALSE, 5);
  // The spin button takes over the floating reference of adj, so callers can pass a freshly made
  // adjustment and need not release it.
  GtkWidget *spin = gtk_spin_button_new(adj, 1, digits);
  atk_object_set_name(gtk_widget_get_accessible(spin), label);
  gtk_box_pack_start(GTK_BOX(row), spin, FALSE, FALSE, 5);
  *pspin = spin;
  return row;
}

// Packs row into dlg's content area; when dlg has a single check box the
// row follows it.
void add_conditional_row(GtkWidget *dlg, GtkWidget *row) {
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 5);
  // The dialog's creator may have stored its check box under "checkbox"; without that entry the
  // row stays enabled. The current state is applied by hand here, since the box may already be
  // ticked or not before it is next toggled.
  GtkWidget *check = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dlg), "checkbox"));
  if (check != nullptr) {
    gtk_widget_set_sensitive(row,
                             gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? TRUE : FALSE);
    sensitize_conditional_on(row, check);
  }
  // Shows only the row and its children. The dialog is left to its opener, since showing a
  // blocking dialog would start the wait.
  gtk_widget_show_all(row);
}

} // namespace

// A radio change toggles two buttons, and so calls this twice: with vals {1, 2} and *optp at 1,
// picking the second button clears 1 and sets 2, leaving 2. Bits outside vals are untouched. The
// change is made at once, not at OK, so cancelling does not undo it.
void dialog_option_callback(GtkWidget *w, DialogOptions *opts) {
  int i = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "i"));
  if (opts == nullptr || opts->optp == nullptr || i < 0 || i >= opts->n) {
    return;
  }
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) {
    *opts->optp |= opts->vals[i];
  } else {
    *opts->optp &= ~opts->vals[i];
  }
}

// Returns the zero-based row chosen, or DIALOG_CANCELLED when Cancel is used or another dialog is
// already open. The handlers write to the locals ret and choice, which stay valid because the
// function does not return before the dialog is gone.
int combo_selector_dialog(GList *list, const char *label, int deflt, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return DIALOG_CANCELLED;
  }
  int ret = DIALOG_CANCELLED;
  int choice = deflt;
  GtkWidget *dlg = vemzo_dialog_new(nullptr, parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  if (label != nullptr) {
    label_line(vbox, label);
  }
  GtkWidget *combo = named_combo(label);
  set_combo_box_strings_from_list(combo, list);
  // "changed" is connected only after this call, so choice has to be read back explicitly. With
  // three strings and deflt 5 no row becomes active and choice is -1.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), deflt);
  // what is shown is what OK returns, also for a default beyond the list
  choice = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  g_signal_connect(combo, "changed", G_CALLBACK(combo_set_retval), &choice);
  gtk_box_pack_start(GTK_BOX(vbox), combo, FALSE, FALSE, 5);
  add_cancel_ok(dlg, &ret, &choice);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// list holds its count in list[0] and series IDs from list[1] on. The result is the ID of the
// chosen series; selvar starts as DIALOG_CANCELLED and is overwritten only by the OK handler.
int select_var_from_list_with_opt(const int *list, const char *label, DialogOptions *opts,
                                  int hcode, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return DIALOG_CANCELLED;
  }
  if (list == nullptr || list[0] <= 0 || dataset == nullptr) {
    errbox(_("There are no series to choose from"));
    return DIALOG_CANCELLED;
  }
  int selvar = DIALOG_CANCELLED;
  char *title = g_strdup_printf("vemzo: %s", _("select variable"));
  GtkWidget *dlg = vemzo_dialog_new(title, parent, DLG_BLOCKING);
  g_free(title);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  if (label != nullptr) {
    label_line(vbox, label);
  }
  GtkWidget *combo = named_combo(label);
  int shown = 0;
  for (int i = 1; i <= list[0]; i++) {
    const char *name = series_get_name(dataset, list[i]);
    if (name != nullptr) {
      combo_box_append_text(combo, name);
      shown++;
    }
  }
  // The last name appended is preselected. For list {3, 4, 7, 9} with all three named, shown is 3
  // and row 2, series 9, is active; if one has no name, shown is 2 and row 1 is active. With no
  // names at all the index is -1, which selects nothing.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), shown - 1);
  gtk_box_pack_start(GTK_BOX(vbox), combo, FALSE, FALSE, 5);
  g_object_set_data(G_OBJECT(dlg), "combo", combo);
  g_object_set_data(G_OBJECT(dlg), "selvar", &selvar);
  if (opts != nullptr) {
    add_option_controls(vbox, opts);
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(set_var_from_combo), dlg);
  gtk_widget_grab_default(ok);
  if (hcode > 0) {
    context_help_button(aa, hcode);
  }
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return selvar;
}

// listname needs room for NAME_BUF bytes and is filled with the first list's name before the
// dialog appears. It can therefore have changed even on a cancel, and callers must go by the
// return value: 0 after OK.
int select_list_dialog(char *listname) {
  if (maybe_raise_dialog()) {
    return DIALOG_CANCELLED;
  }
  int n = 0;
  char **names = user_var_names_for_type(TYPE_LIST, &n);
  if (names == nullptr || n == 0) {
    g_strfreev(names);
    warnbox(_("No named lists are defined"));
    return DIALOG_CANCELLED;
  }
  // The handler for "changed" is connected after row 0 is made active, so the initial choice must
  // be copied here or a plain OK would leave listname unset.
  g_strlcpy(listname, names[0], NAME_BUF);

  int ret = DIALOG_CANCELLED;
  GtkWidget *dlg = vemzo_dialog_new(nullptr, nullptr, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  label_line(vbox, _("Choose named list"));
  GtkWidget *combo = named_combo(_("Choose named list"));
  for (int i = 0; i < n; i++) {
    combo_box_append_text(combo, names[i]);
  }
  g_strfreev(names);
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  g_signal_connect(combo, "changed", G_CALLBACK(set_listname), listname);
  gtk_box_pack_start(GTK_BOX(vbox), combo, FALSE, FALSE, 5);
  add_cancel_ok(dlg, &ret, nullptr);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// name supplies the proposed text and must have room for NAME_BUF bytes; it is overwritten only
// when OK accepts the entry, which also turns the result from DIALOG_CANCELLED to 0.
int object_name_entry_dialog(char *name, int type, const char *descrip, int *show,
                             GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return DIALOG_CANCELLED;
  }
  int ret = DIALOG_CANCELLED;
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: name variable"), parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  if (descrip != nullptr) {
    GtkWidget *l = gtk_label_new(_(descrip));
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
    gtk_box_pack_start(GTK_BOX(vbox), l, FALSE, FALSE, 5);
  }
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), NAME_BUF - 1);
  // GTK counts characters here, not bytes, so a name with multibyte characters can pass this limit
  // and still be longer than 31 bytes.
  gtk_entry_set_max_length(GTK_ENTRY(entry), NAME_BUF - 1);
  gtk_entry_set_text(GTK_ENTRY(entry), name);
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  // Enter in the entry triggers the default button, which is the OK button given the default
  // below, so it goes through the same validation.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(entry), _("name"));
  gtk_box_pack_start(GTK_BOX(vbox), entry, FALSE, FALSE, 5);

  // Strings and arrays get no check box, even when show is given. For the other types the box is
  // wired straight to *show, not to OK.
  if (show != nullptr && type != TYPE_STRING && type != TYPE_ARRAY) {
    const char *s = type == TYPE_SCALAR ? _("show scalars window") : _("show icons window");
    GtkWidget *cb = gtk_check_button_new_with_label(s);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cb), *show != 0);
    g_signal_connect(cb, "toggled", G_CALLBACK(option_check_set), show);
    gtk_box_pack_start(GTK_BOX(vbox), cb, FALSE, FALSE, 5);
  }

  g_object_set_data(G_OBJECT(dlg), "entry", entry);
  g_object_set_data(G_OBJECT(dlg), "name", name);
  g_object_set_data(G_OBJECT(dlg), "type", GINT_TO_POINTER(type));
  // The address of a local is stored for object_name_ok; it stays valid because this function
  // waits for the dialog to go.
  g_object_set_data(G_OBJECT(dlg), "retptr", &ret);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(object_name_ok), dlg);
  gtk_widget_grab_default(ok);
  gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// Call this before the dialog is shown. level and bars are handed to signal handlers, so both must
// stay valid as long as the dialog does.
void dialog_add_confidence_selector(GtkWidget *dlg, double *level, int *bars) {
  GtkWidget *spin = nullptr;
  GtkWidget *row =
      labelled_spin_row("1 - \xce\xb1 =", // 1 - alpha
                        gtk_adjustment_new(*level, 0.60, 0.99, 0.01, 0.1, 0), 2, &spin);
  // a level the spin cannot show is replaced by the one it shows
  *level = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
  g_signal_connect(spin, "value-changed", G_CALLBACK(set_double_from_spin), level);
  add_conditional_row(dlg, row);

  if (bars != nullptr) {
    GtkWidget *brow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
    GtkWidget *shaded = gtk_radio_button_new_with_label(nullptr, _("shaded area"));
    GtkWidget *ebars =
        gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(shaded), _("error bars"));
    // The state is set before the handler is connected, so *bars is normalized separately: 5
    // becomes 1.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ebars), *bars != 0);
    *bars = *bars != 0 ? 1 : 0;
    // One handler is enough for the pair, since choosing the shaded area switches this button off
    // and so toggles it too.
    g_signal_connect(ebars, "toggled", G_CALLBACK(option_check_set), bars);
    gtk_box_pack_start(GTK_BOX(brow), shaded, FALSE, FALSE, 5);
    gtk_box_pack_start(GTK_BOX(brow), ebars, FALSE, FALSE, 5);
    add_conditional_row(dlg, brow);
  }
}

// *iters is clamped at once to 499..999999, so 100 becomes 499, and then follows the spin. Steps
// of 500 from the minimum give 999, 1499 and so on. The pointer must stay valid while the dialog
// exists.
void dialog_add_iters_spin(GtkWidget *dlg, int *iters) {
  GtkWidget *spin = nullptr;
  GtkWidget *row = labelled_spin_row(
      _("bootstrap iterations"), gtk_adjustment_new(*iters, 499, 999999, 500, 500, 0), 0, &spin);
  *iters = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin));
  g_signal_connect(spin, "value-changed", G_CALLBACK(set_int_from_spin), iters);
  add_conditional_row(dlg, row);
}
