// The list of the program's open toplevel windows: the Windows menu, Alt+w and
// Alt+Page Up/Down, "Arrange", the lookups that find an open window before a
// second one is opened, and the walks over all windows at exit and session close.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;
struct Model;

// Registers a toplevel under its role (the viewer constructors do it for
// titled windows). The main window is labelled "Main window"; any other
// window by its title without the "vemzo: " prefix; a window without a title
// is not registered. The entry is removed when the window is destroyed (never
// for the main window). Alt+w and Alt+Page Up/Down are connected to the
// window, except for script editors.
void window_list_add(GtkWidget *w, int role);

// Sets the label of a listed window's entry (underscores shown literally).
// Nothing when the window is not listed.
void window_list_revise_label(GtkWidget *w, const char *label);

// Sets a plot window's entry label again from its current title.
void plot_window_set_label(GtkWidget *w);

// The title of a GtkWindow without a leading "vemzo", its blanks and a
// following ":" with its blanks; the whole title when it does not start with
// "vemzo"; NULL for a widget that is not a window or has no title. Points
// into the title (not to be freed).
const char *get_window_title(GtkWidget *w);

// The script editor's form of the above (what get_window_title gives there):
// a title that is exactly "vemzo_edit" becomes "Script editor"; one that
// begins with "vemzo_edit" loses that, its blanks and a following ":" with
// its blanks; any other title stays whole. Points into the title or into a
// static text.
const char *editor_window_list_title(const char *title);

// The window a window-list action stands for, or NULL.
GtkWidget *window_from_action(GtkAction *action);

// Number of listed windows (the main window counts).
int window_list_count(void);

// The listed toplevels in list order (main window first, then by creation):
// a new list the caller frees with g_list_free (not the windows).
GList *window_list_windows(void);

// Builds and pops up the Windows menu, the current window marked with a
// bullet. event may be NULL. The menu lives until the next one is built.
void window_list_popup(GtkWidget *w, GdkEvent *event, gpointer current_window);

// The Windows menu with the viewer's toplevel as the current window.
void vwin_winlist_popup(GtkWidget *w, GdkEvent *event, ViewerWindow *vwin);

// The menu last built by window_list_popup (borrowed), or NULL.
GtkWidget *window_list_menu(void);

// "key-press-event" handler of listed windows: with Alt held, w opens the
// Windows menu, Page Up/Down (also on the keypad) raise the previous/next
// listed window, wrapping round. Other keys are passed on.
gboolean catch_winlist_key(GtkWidget *w, GdkEventKey *event, gpointer data);

// "Arrange": moves the listed windows in list order to (50, 50), (80, 80),
// ... and presents each; nothing with only one window listed.
void cascade_session_windows(void);

// Lookups over the listed windows; each gives NULL (or 0) while fewer than
// two windows are listed. The records and windows are borrowed.
ViewerWindow *get_editor_for_file(const char *filename);
ViewerWindow *get_viewer_for_data(const void *data);
GtkWidget *get_window_for_data(const void *data);  // by "object" object data
GtkWidget *get_window_for_plot(const void *graph); // by "session-ptr" object data
ViewerWindow *get_browser_for_database(const char *path);
ViewerWindow *get_browser_for_vemzo_database(const char *path);
ViewerWindow *get_browser_for_role(int role, const char *path);
int get_script_output_number(void);
ViewerWindow *get_unique_output_viewer(void);

// The models shown in model windows: a new list the caller frees with
// g_list_free (the models stay the windows').
GList *windowed_model_list(void);

// Closes the window showing a user variable that is being deleted: for a
// bundle (icon type 17) the viewer showing it loses its data first (so the
// bundle survives the window); for a matrix (type 15) the window's "object"
// data is cleared first; other types simply close the window.
void maybe_close_window_for_user_var(const void *data, int vartype);

// Asks about every changed editor in turn ("Save changes?"). 0 to go on with
// the exit; non-zero (the first cancelled question) to stay.
int window_list_exit_check(void);

// Closes the windows that belong to a session being closed; the main window,
// script and code editors, the console, script output, help windows and most
// browsers stay, as does a window named "pkg-editor".
void close_session_windows(void);
