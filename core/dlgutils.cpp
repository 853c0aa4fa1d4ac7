// Dialog construction helpers: vemzo_dialog_new and the blocking-dialog rule,
// standard buttons, option widgets bound to an OptionFlags word, combo helpers.
#include "core/dlgutils.h"

#include <cstring>

#include <glib/gi18n.h>

#include <vemzo/lang.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/progkind.h"
#include "core/vemzo.h"
#include "windows/focus.h"
#include "windows/helpsys.h"
#include "windows/tabwin.h"
#include "windows/viewers.h"

// Builds dialogs and the widgets that go in them, and makes sure a blocking dialog holds its
// caller until it is gone. vemzo_dialog_new records a blocking dialog in current_dialog and
// connects handlers so that showing it runs a main loop and destroying it quits that loop.
// maybe_raise_dialog reads the same pointer, with the plug-in flag and the open edit dialog, to
// refuse a second dialog. Option buttons and combos keep their bit or index map as object data and
// write into the caller's word from signal handlers, so that word must outlive the widgets.
GtkWidget *current_dialog = nullptr;

namespace {

// A flag and not a count: the last call of set_plugin_dialog_open decides what maybe_raise_dialog
// sees.
int plugin_dialog_open = 0;

// A blocking dialog runs its own main loop from "show" to "destroy". The loop
// is the dialog's own, so destroying it ends exactly that loop (and nothing
// when it was never shown), whatever other loops run meanwhile.
void blocking_dialog_destroyed(GtkWidget *w, gpointer) {
  // A later blocking dialog may have taken over the pointer. Clearing it unchecked would make
  // maybe_raise_dialog overlook that one.
  if (current_dialog == w) {
    current_dialog = nullptr;
  }
  // The data is NULL before the first show and again after run_nested_loop has returned.
  auto *loop = static_cast<GMainLoop *>(g_object_get_data(G_OBJECT(w), "nested-loop"));
  if (loop != nullptr && g_main_loop_is_running(loop)) {
    g_main_loop_quit(loop);
  }
}

void run_nested_loop(GtkWidget *w, gpointer) {
  // Hiding the dialog does not end its loop, so a second "show" can arrive while the first handler
  // is still inside g_main_loop_run. A second loop would overwrite the pointer that the destroy
  // handler needs to end the first.
  if (g_object_get_data(G_OBJECT(w), "nested-loop") != nullptr) {
    return; // shown again while its loop runs
  }
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  // Must be stored before the loop runs, since blocking_dialog_destroyed finds the loop through
  // this data.
  g_object_set_data(G_OBJECT(w), "nested-loop", loop);
  // The reference keeps the object's memory valid after "destroy", so its data can still be
  // cleared once the loop ends.
  g_object_ref(w);
  g_main_loop_run(loop);
  g_object_set_data(G_OBJECT(w), "nested-loop", nullptr);
  g_object_unref(w);
  g_main_loop_unref(loop);
}

// Runs when the dialog is realized. The parent arrives as a bare pointer, so it must still exist
// at that moment.
void dialog_set_destruction_callback(GtkWidget *dlg, gpointer parent) {
  vemzo_dialog_set_destruction(dlg, GTK_WIDGET(parent));
}

void option_toggled(GtkToggleButton *b, OptionFlags *popt) {
  // The bit travels inside the pointer value itself, so nothing has to be freed. With *popt at 0x5
  // and the bit 0x4, switching off leaves 0x1.
  auto bit = static_cast<OptionFlags>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "optval")));
  if (gtk_toggle_button_get_active(b)) {
    *popt |= bit;
  } else {
    *popt &= ~bit;
  }
}

// The mirror image of option_toggled, for options whose bit means "do not": ticking clears the bit
// and unticking sets it.
void option_toggled_switched(GtkToggleButton *b, OptionFlags *popt) {
  auto bit = static_cast<OptionFlags>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "optval")));
  if (gtk_toggle_button_get_active(b)) {
    *popt &= ~bit;
  } else {
    *popt |= bit;
  }
}

void sensitize_on_toggle(GtkToggleButton *b, GtkWidget *w) {
  gtk_widget_set_sensitive(w, gtk_toggle_button_get_active(b));
}

void desensitize_on_toggle(GtkToggleButton *b, GtkWidget *w) {
  gtk_widget_set_sensitive(w, !gtk_toggle_button_get_active(b));
}

void destroy_dialog_callback(GtkButton *, GtkWidget *dlg) {
  gtk_widget_destroy(dlg);
}

void validate_callback(GtkButton *b, int *valptr) {
  // The user data slot already carries valptr, so the target address comes from the button's data.
  // *valptr is read at the click and so gives its latest value; a NULL valptr stores 0.
  int *retptr = static_cast<int *>(g_object_get_data(G_OBJECT(b), "retptr"));
  if (retptr != nullptr) {
    *retptr = valptr != nullptr ? *valptr : 0;
  }
}

GtkWidget *stock_button(GtkWidget *hbox, const char *stock) {
  GtkWidget *w = gtk_button_new_from_stock(stock);
  // This merely permits the button to be the default. The caller still has to grab the default for
  // Enter to reach it.
  gtk_widget_set_can_default(w, TRUE);
  gtk_container_add(GTK_CONTAINER(hbox), w);
  return w;
}

// Combo options: the combo box's entries map to indices of opts->vals through
// "optmap" (a shown position to the entry's index).
void set_combo_option(ComboOptions *opts, int idx) {
  // Visits the whole list so that the bits of unchosen entries go too. With vals {0, 0x80,
  // 0x20000}, a word of 0x20001 and idx 1, the word becomes 0x20081 and then 0x81. An entry that
  // shared bits with an earlier chosen one would clear them again, so the values must be disjoint;
  // vals needs one value per label.
  for (int i = 0; opts->strs[i] != nullptr; i++) {
    if (i == idx) {
      *opts->optp |= opts->vals[i];
    } else {
      *opts->optp &= ~opts->vals[i];
    }
  }
}

void opts_combo_changed(GtkComboBox *box, ComboOptions *opts) {
  int pos = gtk_combo_box_get_active(box);
  auto *map = static_cast<GArray *>(g_object_get_data(G_OBJECT(box), "optmap"));
  // pos is -1 when no row is active, so the sign is tested before the cast to unsigned.
  if (pos >= 0 && map != nullptr && static_cast<guint>(pos) < map->len) {
    set_combo_option(opts, g_array_index(map, int, pos));
  }
}

// Destroy notifier for "optmap": the map goes when the combo box drops its data.
void free_optmap(gpointer p) {
  g_array_free(static_cast<GArray *>(p), TRUE);
}

bool list_has(const int *list, int k) {
  if (list == nullptr) {
    return false;
  }
  // Element 0 is the count and the members start at 1: {2, 1, 4} holds 1 and 4. An empty list is
  // {0}.
  for (int i = 1; i <= list[0]; i++) {
    if (list[i] == k) {
      return true;
    }
  }
  return false;
}

} // namespace

void set_dialog_border_widths(GtkWidget *ca, GtkWidget *aa) {
  gtk_container_set_border_width(GTK_CONTAINER(ca), 10);
  gtk_box_set_spacing(GTK_BOX(ca), 5);
  gtk_container_set_border_width(GTK_CONTAINER(aa), 5);
}

void vemzo_dialog_set_destruction(GtkWidget *dlg, GtkWidget *parent) {
  gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(parent));
  // Works through the transient parent set just above, so it has no effect without one.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dlg), TRUE);
  // over a tabbed window the dialog belongs to the current tab
  tabwin_register_dialog(dlg, parent);
}

// The order of the signal connections matters here: the destroy handler must be in place before
// the "show" handler can start a loop that waits for it. When both modal flags are given,
// DLG_MODAL wins.
GtkWidget *vemzo_dialog_new(const char *title, GtkWidget *parent, int flags) {
  GtkWidget *d = vemzo_gtk_dialog();

  if (flags & DLG_UNDECORATED) {
    gtk_window_set_decorated(GTK_WINDOW(d), FALSE);
  } else {
    gtk_window_set_title(GTK_WINDOW(d), title != nullptr ? title : "vemzo");
  }

  GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(d));
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(d));
  gtk_button_box_set_layout(GTK_BUTTON_BOX(aa), GTK_BUTTONBOX_END);
  set_dialog_border_widths(ca, aa);
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_MOUSE);

  // Recorded at construction and not at show, so maybe_raise_dialog already reports the dialog
  // while the caller is still filling it.
  if (flags & DLG_BLOCKING) {
    current_dialog = d;
  }
  if (flags & DLG_MODAL) {
    vemzo_set_window_modal(d);
  } else if (flags & DLG_QUASI_MODAL) {
    vemzo_set_window_quasi_modal(d);
  }
  if (!(flags & DLG_RESIZABLE)) {
    gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
  }
  if (flags & DLG_BLOCKING) {
    g_signal_connect(d, "destroy", G_CALLBACK(blocking_dialog_destroyed), nullptr);
  }

  // The main window may not exist yet during start-up; the dialog then stays without a parent.
  if (parent == nullptr && mdata != nullptr && mdata->window != nullptr) {
    parent = gtk_widget_get_toplevel(mdata->window);
  }
  if (parent != nullptr && parent != d) {
    // The tie to the parent is made when the dialog is realized, so before that, destroying the
    // parent does not destroy the dialog.
    g_signal_connect(d, "realize", G_CALLBACK(dialog_set_destruction_callback), parent);
  }

  if (flags & DLG_BLOCKING) {
    // GTK maps the widget before it calls connected "show" handlers, so the dialog is visible when
    // the loop starts. A "show" handler that the caller connects later is held up until this loop
    // ends.
    g_signal_connect(d, "show", G_CALLBACK(run_nested_loop), nullptr);
  }
  return d;
}

void vemzo_dialog_wait(GtkWidget *dlg) {
  // A dialog that is already going would not send another "destroy" to end the loop, so waiting
  // for it could hang.
  if (dlg == nullptr || !GTK_IS_WIDGET(dlg) || gtk_widget_in_destruction(dlg)) {
    return;
  }
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  // Swapped, so that g_main_loop_quit receives the loop as its first argument instead of the
  // dialog.
  gulong id = g_signal_connect_swapped(dlg, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  // Needed because dlg is still examined after the loop, when it has been destroyed.
  g_object_ref(dlg);
  g_main_loop_run(loop);
  // Destruction may already have dropped the handler, and disconnecting an unknown id draws a GLib
  // warning.
  if (g_signal_handler_is_connected(dlg, id)) {
    g_signal_handler_disconnect(dlg, id);
  }
  g_object_unref(dlg);
  g_main_loop_unref(loop);
}

// Callers should give up opening their dialog when this returns 1. The tests run in order of
// precedence, so at most one window is presented.
int maybe_raise_dialog(void) {
  // the script editor has no plug-in or edit dialogs: only the blocking one counts
  if (vemzo_is_editor()) {
    if (current_dialog != nullptr) {
      gtk_window_present(GTK_WINDOW(current_dialog));
      return 1;
    }
    return 0;
  }
  // No pointer to the plug-in's dialog is kept, so this case blocks without raising a window.
  if (plugin_dialog_open) {
    return 1;
  }
  if (current_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(current_dialog));
    return 1;
  }
  if (open_edit_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(open_edit_dialog));
    return 1;
  }
  return 0;
}

void set_plugin_dialog_open(gboolean s) {
  plugin_dialog_open = s ? 1 : 0;
}

gboolean esc_kills_window(GtkWidget *w, GdkEventKey *event, gpointer) {
  if (event->keyval == GDK_KEY_Escape) {
    gtk_widget_destroy(w);
    // TRUE stops further handling of the key, which matters because w has just been destroyed.
    return TRUE;
  }
  return FALSE;
}

// Builds an outer vertical box with the content above the buttons. Nothing is shown here; the
// caller shows w with its children.
void vemzo_emulated_dialog_add_structure(GtkWidget *w, GtkWidget **pcontent, GtkWidget **pbbox) {
  g_signal_connect(w, "key-press-event", G_CALLBACK(esc_kills_window), nullptr);

  GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_container_add(GTK_CONTAINER(w), outer);

  GtkWidget *content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(content), 5);
  gtk_box_pack_start(GTK_BOX(outer), content, TRUE, TRUE, 0);

  GtkWidget *bbox = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(bbox), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(bbox), 10);
  gtk_container_set_border_width(GTK_CONTAINER(bbox), 5);
  // Packed without expansion, so extra height goes to the content and the button row keeps its
  // size.
  gtk_box_pack_start(GTK_BOX(outer), bbox, FALSE, FALSE, 0);

  *pcontent = content;
  *pbbox = bbox;
}

GtkWidget *ok_button(GtkWidget *hbox) {
  return stock_button(hbox, "gtk-ok");
}

GtkWidget *ok_validate_button(GtkWidget *hbox, int *retptr, int *valptr) {
  GtkWidget *w = stock_button(hbox, "gtk-ok");
  g_object_set_data(G_OBJECT(w), "retptr", retptr);
  // Connected here, ahead of handlers the caller adds to the returned button, so *retptr is filled
  // before one of those closes the dialog. Both pointers must stay valid as long as the button.
  g_signal_connect(w, "clicked", G_CALLBACK(validate_callback), valptr);
  return w;
}

GtkWidget *apply_button(GtkWidget *hbox) {
  return stock_button(hbox, "gtk-apply");
}

GtkWidget *cancel_button(GtkWidget *hbox) {
  return stock_button(hbox, "gtk-cancel");
}

GtkWidget *close_button(GtkWidget *hbox) {
  return stock_button(hbox, "gtk-close");
}

GtkWidget *next_button(GtkWidget *hbox) {
  return stock_button(hbox, "gtk-go-forward");
}

GtkWidget *back_button(GtkWidget *hbox) {
  return stock_button(hbox, "gtk-go-back");
}

GtkWidget *cancel_delete_button(GtkWidget *hbox, GtkWidget *dlg) {
  GtkWidget *w = gtk_button_new_from_stock("gtk-cancel");
  gtk_widget_set_can_default(w, TRUE);
  // Packed to expand and fill, unlike the buttons from stock_button, so it also suits a plain box.
  gtk_box_pack_start(GTK_BOX(hbox), w, TRUE, TRUE, 0);
  g_signal_connect(w, "clicked", G_CALLBACK(destroy_dialog_callback), dlg);
  return w;
}

void vbox_add_hsep(GtkWidget *box) {
  GtkWidget *sep = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_box_pack_start(GTK_BOX(box), sep, FALSE, FALSE, 0);
  gtk_widget_show(sep);
}

GtkWidget *pack_in_hbox(GtkWidget *w, GtkWidget *box, int padding) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  // w keeps its natural width at the start of the row, while the row itself expands within box.
  gtk_box_pack_start(GTK_BOX(hbox), w, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(box), hbox, TRUE, TRUE, padding);
  return hbox;
}

GtkWidget *vemzo_option_check_button(const char *label, OptionFlags *popt, OptionFlags bit) {
  GtkWidget *b = gtk_check_button_new_with_label(label);
  g_object_set_data(G_OBJECT(b), "optval", GUINT_TO_POINTER(bit));
  // Connected while the button is unticked and without touching *popt. A later
  // gtk_toggle_button_set_active(b, TRUE) by the caller therefore runs the handler and sets the
  // bit.
  g_signal_connect(b, "toggled", G_CALLBACK(option_toggled), popt);
  return b;
}

GtkWidget *vemzo_option_check_button_switched(const char *label, OptionFlags *popt,
                                              OptionFlags bit) {
  GtkWidget *b = gtk_check_button_new_with_label(label);
  g_object_set_data(G_OBJECT(b), "optval", GUINT_TO_POINTER(bit));
  // Here a later gtk_toggle_button_set_active(b, TRUE) clears the bit, so a fresh, unticked button
  // agrees with a word whose bit is set.
  g_signal_connect(b, "toggled", G_CALLBACK(option_toggled_switched), popt);
  return b;
}

void sensitize_conditional_on(GtkWidget *w, GtkWidget *button) {
  // Reacts to changes from now on; the caller gives w the sensitivity that fits the button's
  // present state.
  g_signal_connect(button, "toggled", G_CALLBACK(sensitize_on_toggle), w);
}

void desensitize_conditional_on(GtkWidget *w, GtkWidget *button) {
  g_signal_connect(button, "toggled", G_CALLBACK(desensitize_on_toggle), w);
}

void set_double_from_spin(GtkSpinButton *b, double *x) {
  *x = gtk_spin_button_get_value(b);
}

void set_int_from_spin(GtkSpinButton *b, int *k) {
  *k = gtk_spin_button_get_value_as_int(b);
}

GtkWidget *vemzo_opts_combo_full(ComboOptions *opts, int deflt, const int *masked,
                                 GCallback callback, gpointer calldata) {
  GtkWidget *combo = gtk_combo_box_text_new();
  // Row positions and entry indices part ways once an entry is hidden. With four labels and masked
  // {1, 1} the map is {0, 2, 3}, so row 1 stands for entry 2.
  GArray *map = g_array_new(FALSE, FALSE, sizeof(int));

  for (int i = 0; opts->strs[i] != nullptr; i++) {
    if (!list_has(masked, i)) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), _(opts->strs[i]));
      g_array_append_val(map, i);
    }
  }
  // The combo box owns the map from here on, so it lasts as long as the "changed" handler that
  // reads it.
  g_object_set_data_full(G_OBJECT(combo), "optmap", map, free_optmap);

  // The default entry's option holds from the start, before any change.
  if (deflt >= 0 && static_cast<guint>(deflt) < map->len) {
    set_combo_option(opts, g_array_index(map, int, deflt));
  }
  // Done before the handlers are connected, so neither runs for the default. That is why the word
  // was set by hand above. A deflt of -1 leaves the combo without a choice and the word unchanged.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), deflt);
  g_signal_connect(combo, "changed", G_CALLBACK(opts_combo_changed), opts);
  if (callback != nullptr) {
    // Connected after opts_combo_changed. GTK runs handlers in order of connection, so the
    // caller's callback already sees the new bits in the word.
    g_signal_connect(combo, "changed", callback, calldata);
  }
  return combo;
}

GtkWidget *vemzo_opts_combo(ComboOptions *opts, int deflt) {
  return vemzo_opts_combo_full(opts, deflt, nullptr, nullptr, nullptr);
}

GtkWidget *vemzo_opts_combo_masked(ComboOptions *opts, int deflt, const int *masked) {
  return vemzo_opts_combo_full(opts, deflt, masked, nullptr, nullptr);
}

DialogOptions *dialog_opts_new(int n, int type, OptionFlags *optp, const OptionFlags *vals,
                               const char **strs) {
  auto *opts = static_cast<DialogOptions *>(mymalloc(sizeof(DialogOptions)));
  if (opts != nullptr) {
    opts->n = n;
    opts->type = type;
    opts->optp = optp;
    opts->vals = vals;
    opts->strs = strs;
  }
  return opts;
}

// Frees the record alone; the option word, values and labels remain the caller's.
void dialog_opts_free(DialogOptions *opts) {
  g_free(opts);
}

void depopulate_combo_box(GtkComboBox *box) {
  GtkTreeModel *model = gtk_combo_box_get_model(box);
  GtkTreeIter iter;
  // Removing row 0 moves the rest up, so the loop ends when the model has no first row. An empty
  // box is left as it is.
  while (model != nullptr && gtk_tree_model_get_iter_first(model, &iter)) {
    gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(box), 0);
  }
}

void set_combo_box_strings_from_list(GtkWidget *box, GList *list) {
  for (GList *l = list; l != nullptr; l = l->next) {
    // The combo box stores its own copy of the string, so the list and its texts remain the
    // caller's.
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(box), static_cast<const char *>(l->data));
  }
}

void set_combo_box_default_text(GtkComboBox *box, const char *s) {
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(box));
  // A combo box without an entry has another kind of child and is left alone. A NULL text empties
  // the entry.
  if (entry != nullptr && GTK_IS_ENTRY(entry)) {
    gtk_entry_set_text(GTK_ENTRY(entry), s != nullptr ? s : "");
  }
}

GtkWidget *combo_box_text_new_with_entry(void) {
  return gtk_combo_box_text_new_with_entry();
}

char *combo_box_get_active_text(gpointer box) {
  return gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(box));
}

void combo_box_append_text(gpointer box, const char *s) {
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(box), s);
}

void combo_box_prepend_text(gpointer box, const char *s) {
  gtk_combo_box_text_prepend_text(GTK_COMBO_BOX_TEXT(box), s);
}

void combo_box_remove(gpointer box, int pos) {
  gtk_combo_box_text_remove(GTK_COMBO_BOX_TEXT(box), pos);
}

char *entry_box_get_trimmed_text(GtkWidget *w) {
  const char *s = gtk_entry_get_text(GTK_ENTRY(w));
  if (s == nullptr) {
    return nullptr;
  }
  // g_strstrip works in place and returns its argument, so it is given a copy; the entry's own
  // string must not be modified.
  char *ret = g_strstrip(g_strdup(s));
  if (*ret == '\0') {
    g_free(ret);
    return nullptr;
  }
  return ret;
}

int widget_get_pointer_info(GtkWidget *w, gint *x, gint *y, GdkModifierType *mask) {
  GdkWindow *window = gtk_widget_get_window(w);
  // Returns before the outputs are written, so the caller must not read x, y or mask after a 0.
  if (window == nullptr) {
    return 0;
  }
  GdkDisplay *disp = gdk_window_get_display(window);
  GdkSeat *seat = gdk_display_get_default_seat(disp);
  GdkDevice *dev = gdk_seat_get_pointer(seat);
  gdk_window_get_device_position(window, dev, x, y, mask);
  return 1;
}

GtkWidget *lang_selector_combo(const char *lang, int *pidx) {
  GtkWidget *combo = gtk_combo_box_text_new();
  int first = lang != nullptr ? 0 : 2;
  const char *want = lang;
  if (want == nullptr) {
    want = vemzo_lang_string_from_id(vemzo_lang_id_from_name(nullptr));
  }
  // pos counts the rows added, not the codes, because codes without a name are skipped. If codes 2
  // and 4 have names and 3 has none, code 4 is at row 1. With no match, chosen stays at row 0.
  int pos = 0, chosen = 0;
  for (int id = first; id <= VEMZO_LANG_MAX; id++) {
    const char *name = vemzo_lang_string_from_id(id);
    if (name == nullptr) {
      continue;
    }
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), name);
    if (want != nullptr && strcmp(name, want) == 0) {
      chosen = pos;
    }
    pos++;
  }
  if (pidx != nullptr) {
    *pidx = chosen;
  } else {
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), chosen);
  }
  return combo;
}

void context_help(GtkWidget *, gpointer code) {
  show_gui_help(GPOINTER_TO_INT(code));
}

GtkWidget *context_help_button(GtkWidget *button_box, int code) {
  GtkWidget *button = gtk_button_new_from_stock("gtk-help");
  gtk_widget_set_can_default(button, TRUE);
  gtk_container_add(GTK_CONTAINER(button_box), button);
  // In a button box with the END layout a secondary child sits at the opposite end, apart from OK
  // and Cancel. Other containers do not know the property.
  if (GTK_IS_BUTTON_BOX(button_box)) {
    gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(button_box), button, TRUE);
  }
  if (code >= 0) {
    g_signal_connect(button, "clicked", G_CALLBACK(context_help), GINT_TO_POINTER(code));
  }
  // Shown here, so a caller need not show it separately when the rest of the dialog is already
  // visible.
  gtk_widget_show(button);
  return button;
}
