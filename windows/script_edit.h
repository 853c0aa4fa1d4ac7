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

// Automatic closing brackets for the key just typed (an opening bracket; other keys are left
// alone). TRUE when it inserted the pair (the key is then consumed).
gboolean script_bracket_handler(GtkWidget *w, guint keyval);

// Tab-triggered completion: when completion is "on Tab" and the word before
// the cursor is long enough, shows the proposals. TRUE when shown.
gboolean maybe_try_completion(GtkWidget *w, int role);

// Re-indents the whole script (or the selection) by the block structure.
void indent_tolmo(GtkWidget *w, ViewerWindow *vwin);

// Re-indents the current line by the statements before it.
void auto_indent_script(GtkWidget *w, ViewerWindow *vwin);

// 1 when the cursor of the text view stands inside a foreign ... end foreign
// block of a tolmo script.
int in_foreign_land(GtkWidget *view);

// Inserts "()", "[]" or "{}" for the opening bracket keyval with the cursor
// between the two, when nothing is selected and only blanks follow the
// cursor on its line. 1 when the pair was inserted.
int maybe_insert_auto_bracket(GtkWidget *view, guint keyval);

// The right-click menu of a script view: the text menu plus the script
// items for the cursor's line or the selected lines (a new floating menu;
// the state its items work on lives as long as the menu).
GtkWidget *build_script_popup(ViewerWindow *vwin);

// Shows again the folded region of vwin->text whose placeholder holds
// where. 1 when a region was revealed.
int reveal_folded_region(ViewerWindow *vwin, GtkTextIter *where);

// The text between start and end for the clipboard: as shown, except that
// the lines of folded regions are included and their placeholders left out.
// New string (g_free).
char *script_text_for_copy(GtkTextBuffer *buf, const GtkTextIter *start, const GtkTextIter *end);
