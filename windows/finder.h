// Searching in viewers: the toolbar or footer finder entry, the one find
// dialog shared by the program, the search in lists and in help texts, and
// the find-and-replace dialog of editable texts.
#pragma once

#include <string>

#include "windows/viewers.h"

// The text last searched for by a finder or the find dialog (the dialog's
// entry starts with it); replaced at every search.
extern std::string needle;

// The one find dialog and its entry, or NULL. The dialog carries "windat"
// (the viewer it searches) and, for the main window, "vnames_only".
extern GtkWidget *find_dialog;
extern GtkWidget *find_entry;

// Whether a search for s is case-sensitive: s holds a character that differs
// from its lower-case form. Otherwise ASCII case is ignored.
bool needle_is_case_sensitive(const char *s);

// Searches the text view for s from the later of the insert cursor and the
// selection bound; with wrap allowed (nowrap false) the whole text is
// searched again from its top when nothing follows. A match is selected
// (cursor at its start) and scrolled into view. Returns 1 on a match, else 0.
int real_find_in_text(GtkTextView *view, const char *s, bool case_sensitive, bool nowrap);

// Searches the top-level rows of the viewer's list for s, starting after the
// row active_var names and wrapping once (never back onto row 0 of the main
// window, the constant). vnames_only compares the name column alone. A match
// gets the cursor and becomes active_var. Returns 1 on a match, else 0 (also
// for a viewer without a list or model).
int real_find_in_listbox(ViewerWindow *vwin, const char *s, bool case_sensitive, bool vnames_only);

// Scans raw help text for s (byte-wise, case-sensitive, mark-up included)
// outside the topic that starts at byte offset cur_pos (0: the index page):
// from the next topic line ("\n# ") to the end, then once from the top until
// the current topic is reached again. Returns the byte offset of the "#" that
// starts the topic holding the match (0 for text before any topic line), or -1
// when there is none.
long help_text_find_topic(const char *text, long cur_pos, const char *s);

// Makes the viewer's finder entry (vwin->finder) in the box that holds its
// toolbar, with a scope combo for help and DB.NOMICS browser roles.
void vwin_add_finder(ViewerWindow *vwin);

// "activate" handler of a finder entry: runs the finder search.
void vwin_finder_callback(GtkWidget *entry, ViewerWindow *vwin);

// "key-press-event" handler of a finder entry: Tab completion on the index
// page of command and function help, Ctrl+G for the next match.
gboolean finder_key_handler(GtkWidget *entry, GdkEventKey *event, ViewerWindow *vwin);

// Find in a text window (Ctrl+F, toolbar "Find..."): focuses the finder,
// opens the footer bar (VWIN_FLAG_FOOTER_FINDER) or the find dialog.
void text_find(GtkWidget *w, ViewerWindow *vwin);

// Ctrl+G in text windows: the finder's search again, or the find dialog's
// when it is bound to this viewer; else nothing.
void text_find_again(GtkWidget *w, ViewerWindow *vwin);

// Find in list windows: focuses the finder, else opens the find dialog with
// the list search.
void listbox_find(GtkWidget *w, ViewerWindow *vwin);

// Ctrl+G in list windows: the finder's search again, or the find dialog's
// when it is bound to this viewer.
void listbox_find_again(GtkWidget *w, ViewerWindow *vwin);

// The search operations of the find dialog; dialog is the find dialog.
void find_in_text(GtkWidget *w, gpointer dialog);
void find_in_listbox(GtkWidget *w, gpointer dialog);

using FindOperation = void (*)(GtkWidget *w, gpointer dialog);

// Opens the find dialog for vwin with the given search, or binds the open
// dialog to vwin and its search.
void find_string_dialog(FindOperation op, ViewerWindow *vwin);

// The not-found notice: the entry gets the "error" style, the focus and its
// text selected; the next edit clears the style.
void notify_string_not_found(GtkWidget *entry);

// Selects the first row of the viewer's list whose column 0 contains name
// (case-sensitive) and makes it active_var. 1 when found, else 0.
int find_package_in_viewer(ViewerWindow *vwin, const char *name);

// The find-and-replace dialog of an editable text window (Ctrl+H, toolbar
// "Replace..."). Runs until the dialog is closed; the editor stays usable.
void text_replace(GtkWidget *w, ViewerWindow *vwin);

// The main toolbar's "find series": the list search of the main window, or
// "Please open a data file first" without data.
void maybe_find_series(GtkWidget *w, ViewerWindow *vwin);
