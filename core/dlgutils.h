// Dialog construction helpers: the one dialog constructor with its flags, the
// one-blocking-dialog rule, standard buttons, option check buttons and combo
// boxes that write into an OptionFlags word, and text-combo and entry helpers.
#pragma once

#include <gtk/gtk.h>

typedef unsigned int OptionFlags;

// Bits of the flags argument of vemzo_dialog_new.
enum DialogFlags {
  DLG_MODAL = 0x1,       // modal; the main window is insensitive while it lives
  DLG_BLOCKING = 0x2,    // becomes current_dialog; showing it runs a nested main loop
  DLG_RESIZABLE = 0x4,   // may be resized
  DLG_QUASI_MODAL = 0x8, // not modal, but the main window is insensitive while it lives
  DLG_UNDECORATED = 0x10 // no title bar
};

// Entries of an options combo: choosing entry i sets vals[i] in *optp and
// clears the other entries' bits. The caller keeps the record alive as long as
// the combo box.
struct ComboOptions {
  OptionFlags *optp;
  const OptionFlags *vals;
  const char **strs; // NULL-terminated, untranslated labels
};

// Choices carried to the option dialogs; holds the caller's pointers, owns none.
struct DialogOptions {
  int n;
  int type;
  OptionFlags *optp;
  const OptionFlags *vals;
  const char **strs;
};

// The open blocking dialog, or NULL.
extern GtkWidget *current_dialog;

// A new dialog (see DialogFlags) with title (NULL: "vemzo"), over parent (NULL:
// the main window when it exists). The caller fills and shows it; for a
// blocking dialog the show returns only once the dialog has been destroyed.
GtkWidget *vemzo_dialog_new(const char *title, GtkWidget *parent, int flags);

// Waits in a nested main loop until dlg (already shown) is destroyed, for a
// dialog built and shown without DLG_BLOCKING whose caller must wait for it.
void vemzo_dialog_wait(GtkWidget *dlg);

// Makes dlg transient for parent and destroyed with it.
void vemzo_dialog_set_destruction(GtkWidget *dlg, GtkWidget *parent);

// Content border 10 and spacing 5; button-box border 5.
void set_dialog_border_widths(GtkWidget *ca, GtkWidget *aa);

// 1 when a dialog is in the way of opening another (it is presented), else 0.
int maybe_raise_dialog(void);

// Set while a plug-in shows a dialog of its own.
void set_plugin_dialog_open(gboolean s);

// Gives a plain window a dialog layout: Escape closes it; *pcontent and
// *pbbox receive the content box and the button box.
void vemzo_emulated_dialog_add_structure(GtkWidget *w, GtkWidget **pcontent, GtkWidget **pbbox);

// "key-press-event" handler: Escape destroys w and is handled.
gboolean esc_kills_window(GtkWidget *w, GdkEventKey *event, gpointer data);

// Standard stock buttons, packed into the button box and returned.
GtkWidget *ok_button(GtkWidget *hbox);
GtkWidget *ok_validate_button(GtkWidget *hbox, int *retptr, int *valptr);
GtkWidget *apply_button(GtkWidget *hbox);
GtkWidget *cancel_button(GtkWidget *hbox);
GtkWidget *close_button(GtkWidget *hbox);
GtkWidget *next_button(GtkWidget *hbox);
GtkWidget *back_button(GtkWidget *hbox);
// A Cancel button that destroys dlg when clicked.
GtkWidget *cancel_delete_button(GtkWidget *hbox, GtkWidget *dlg);

// A horizontal separator packed into box.
void vbox_add_hsep(GtkWidget *box);
// Packs w (padding 5) into a new horizontal box packed into box; returns that box.
GtkWidget *pack_in_hbox(GtkWidget *w, GtkWidget *box, int padding);

// Check buttons that set (or, switched, clear) the option bit in *popt when
// active. The caller sets the initial state.
GtkWidget *vemzo_option_check_button(const char *label, OptionFlags *popt, OptionFlags bit);
GtkWidget *vemzo_option_check_button_switched(const char *label, OptionFlags *popt,
                                              OptionFlags bit);

// w is sensitive exactly while the toggle is active (or, desensitize, inactive).
void sensitize_conditional_on(GtkWidget *w, GtkWidget *button);
void desensitize_conditional_on(GtkWidget *w, GtkWidget *button);

// "value-changed" handlers that store the spin button's value.
void set_double_from_spin(GtkSpinButton *b, double *x);
void set_int_from_spin(GtkSpinButton *b, int *k);

// Options combo (see ComboOptions). deflt is the position among the shown
// entries; masked (a count-first int list, may be NULL) hides entries by index.
// The default entry's bit is set in the word at once.
GtkWidget *vemzo_opts_combo_full(ComboOptions *opts, int deflt, const int *masked,
                                 GCallback callback, gpointer calldata);
GtkWidget *vemzo_opts_combo(ComboOptions *opts, int deflt);
GtkWidget *vemzo_opts_combo_masked(ComboOptions *opts, int deflt, const int *masked);

// A new DialogOptions record (NULL after the out-of-memory message) and its free.
DialogOptions *dialog_opts_new(int n, int type, OptionFlags *optp, const OptionFlags *vals,
                               const char **strs);
void dialog_opts_free(DialogOptions *opts);

// Text-combo and entry helpers.
void depopulate_combo_box(GtkComboBox *box);
void set_combo_box_strings_from_list(GtkWidget *box, GList *list);
void set_combo_box_default_text(GtkComboBox *box, const char *s);
GtkWidget *combo_box_text_new_with_entry(void);
char *combo_box_get_active_text(gpointer box); // caller g_frees
void combo_box_append_text(gpointer box, const char *s);
void combo_box_prepend_text(gpointer box, const char *s);
void combo_box_remove(gpointer box, int pos);
// A new copy of the entry's text without surrounding white space, or NULL when
// it is empty or blank; caller g_frees.
char *entry_box_get_trimmed_text(GtkWidget *w);
// A text combo box of interface languages (the core library's names). With a
// name: the languages of codes 0 to 22, the entry equal to the name chosen
// (the last one when several are equal). Without: codes 2 to 22, the entry of
// the language in use chosen. The chosen position goes to *pidx when pidx is
// given, else it is made active. The caller packs the box.
GtkWidget *lang_selector_combo(const char *lang, int *pidx);

// Adds a "gtk-help" button for help topic code as a secondary child of a
// dialog's button box, able to be the default. With code 0 or more its
// "clicked" runs context_help with the code; a negative code leaves the
// handler to the caller. Returns the button.
GtkWidget *context_help_button(GtkWidget *button_box, int code);

// "clicked" handler of Help buttons: the GUI help for the code
// (show_gui_help).
void context_help(GtkWidget *w, gpointer code);

// Pointer position and modifiers relative to w: 0 when w has no window yet.
int widget_get_pointer_info(GtkWidget *w, gint *x, gint *y, GdkModifierType *mask);
