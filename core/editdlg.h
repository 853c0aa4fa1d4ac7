// The edit dialog: the one dialog in which the user types command text, a one-line entry
// (formula, name, missing-value code, command line) or a multi-line block (nonlinear least
// squares, maximum likelihood, GMM, systems, linear restrictions), handed to the caller's OK
// function. Only one is open at a time (the command entry excepted).
#pragma once

#include <gtk/gtk.h>

typedef unsigned int OptionFlags;
struct Model;

// What clicking a series in the main window feeds into the open edit dialog.
enum EditHook {
  EDIT_HOOK_NONE = 0,
  EDIT_HOOK_ID = 1,   // the entry receives series ID numbers, blank-separated
  EDIT_HOOK_NAME = 2, // the entry receives series names
  EDIT_HOOK_TEXT = 3  // the text receives series names at its cursor
};

struct EditDialog;

// The caller's OK function: called with the OK button and the record. It reads the text with
// the accessors below and closes the dialog itself (edit_dialog_close) when it accepts it.
typedef void (*EditOkFunc)(GtkWidget *button, EditDialog *ed);

// One open edit dialog; allocated when it opens, freed when its window is destroyed.
struct EditDialog {
  int code = 0;                // the CommandIndex edited; selects the layout
  EditOkFunc okfunc = nullptr; // NULL: OK only closes
  void *data = nullptr;        // caller data (a model, a window ...), not owned
  int blocking = 0;            // 1 while a nested main loop runs for it
  int *cancel_flag = nullptr;  // the caller's flag: 1 at open, 0 once OK went through
  OptionFlags opt = 0;         // option bits chosen in the dialog
  GtkWidget *dialog = nullptr; // the dialog window
  GtkWidget *vbox = nullptr;   // its content area
  GtkWidget *bbox = nullptr;   // its button area
  GtkWidget *edit = nullptr;   // the one-line entry or the multi-line text view
  GtkWidget *popup = nullptr;  // the current right-click menu of the text, if any
};

// The open edit dialog's window, or NULL; its record is the window's object data "editdlg".
extern GtkWidget *open_edit_dialog;

// Builds and shows the edit dialog for code, titled title ("vemzo: " is put before a title
// that does not start with "vemzo"), with the prompt info, the default text deflt, the OK
// function okfunc and its data. hook: EditHook. parent NULL: the main window. With a
// cancel_flag the call blocks until the dialog is destroyed; the flag then reads 0 when OK
// went through and 1 otherwise. While another edit dialog is open, any code but the command
// entry (243) presents that one and returns at once.
void blocking_edit_dialog(int code, const char *title, const char *info, const char *deflt,
                          EditOkFunc okfunc, void *data, int hook, GtkWidget *parent,
                          int *cancel_flag);

// The same without blocking.
void edit_dialog(int code, const char *title, const char *info, const char *deflt,
                 EditOkFunc okfunc, void *data, int hook, GtkWidget *parent);

// ---- In the OK function --------------------------------------------------------------

// The one-line entry's text (owned by the entry), or NULL when it is empty: the dialog is
// then closed.
const char *edit_dialog_get_text(EditDialog *ed);
// A new copy (g_free) of the whole multi-line text, also remembered with the dialog's code
// for the next dialog of that code; when the text is empty (or ed is NULL) the dialog is
// closed, the remembered text forgotten and NULL returned.
char *edit_dialog_special_get_text(EditDialog *ed);
OptionFlags edit_dialog_get_opt(const EditDialog *ed);
void *edit_dialog_get_data(EditDialog *ed);
GtkWidget *edit_dialog_get_window(EditDialog *ed);
int edit_dialog_get_action(const EditDialog *ed);
// Destroys the dialog (which frees the record).
void edit_dialog_close(EditDialog *ed);
// Sets the caller's cancel flag back to 1: the OK function rejected the text and keeps the
// dialog open.
void edit_dialog_reset(EditDialog *ed);

// ---- Feeding from the main window ---------------------------------------------------------

// The widget of the open edit dialog that asked to be fed, by kind; NULL otherwise.
GtkWidget *get_active_edit_id(void);
GtkWidget *get_active_edit_name(void);
GtkWidget *get_active_edit_text(void);
// Lets another dialog (the sample-restriction dialog) be fed with names.
void set_active_edit_name(GtkWidget *w);

// ---- Option switches ----------------------------------------------------------------------

// A check button bound to bit of ed->opt, packed (padding 5) in its own row of box, or NULL
// for a bit that has no switch: 0x2 "Use bootstrap", 0x20 "Show full restricted estimates",
// 0x20000 "Robust standard errors" (active when pmod was estimated with it), 0x80000
// "Iterated estimation", 0x200000 "Show details of iterations".
GtkWidget *dialog_option_switch(GtkWidget *box, EditDialog *ed, OptionFlags bit, const Model *pmod);

// The multi-line text remembered for code, or NULL (borrowed). Tests and callers that
// restore a block read it.
const char *edit_dialog_saved_text(int code);
