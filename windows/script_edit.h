// Editing commands of script and foreign-language editors: the key table,
// smart Enter and Tab, automatic brackets, whole-script and region
// indentation, the script popup with its region commands, and folding.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// Key-press handler of a tolmo script editor (also serves the other editable
// roles that use source views). TRUE when the key was consumed.
gboolean script_key_handler(GtkWidget *w, GdkEventKey *event, ViewerWindow *vwin);

// Key-press handler of a foreign-language editor (R, Ox, Octave, Python,
// Stata, Julia, Dynare, lpsolve, X-13 spec, plot commands).
gboolean foreign_script_key_handler(GtkWidget *w, GdkEventKey *event, ViewerWindow *vwin);

// Right-click handler of script views: builds and shows the script popup.
gboolean script_popup_handler(GtkWidget *w, GdkEventButton *event, ViewerWindow *vwin);

// Automatic closing brackets and quotes for the key just typed. TRUE when it
// inserted the pair (the key is then consumed).
gboolean script_bracket_handler(GtkWidget *w, guint keyval);

// Tab-triggered completion: when completion is "on Tab" and the word before
// the cursor is long enough, shows the proposals. TRUE when shown.
gboolean maybe_try_completion(GtkWidget *w, int role);

// Re-indents the whole script (or the selection) by the block structure.
void indent_tolmo(GtkWidget *w, ViewerWindow *vwin);

// Re-indents the current line by the statements before it.
void auto_indent_script(GtkWidget *w, ViewerWindow *vwin);
