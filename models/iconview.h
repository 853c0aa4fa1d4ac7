// The session's icon view: a window of icons for the dataset, the model
// table, the notes, the scalars and every saved object, with a menu per kind,
// double-click opening and drag and drop onto the model table; also the
// matrix properties report and the notes editor that the icons open.
#pragma once

#include <glib.h>

#include <string>

typedef struct _GtkWidget GtkWidget;
struct Matrix;
struct PrintBuffer;
struct SessionGraph;
struct SessionIcon;
struct ViewerWindow;

// Opens the icon view, or raises it when it is open. The body of
// view_session.
void iconview_open(void);

// Non-zero while the icon view window exists.
int iconview_is_open(void);

// Destroys the icon view when it is open (its icons are freed, the menus
// kept). 1 when a view was closed, else 0.
int iconview_close(void);

// Makes the open icon view insensitive (on = FALSE) while a script waits for
// its first output, or sensitive again.
void iconview_set_sensitive(gboolean on);

// Makes an insensitive icon view sensitive again (the script runner calls it
// when output arrived).
void maybe_sensitize_iconview(void);

// TRUE when w is the icon view window.
gboolean widget_is_iconview(GtkWidget *w);

// Makes the icon of a session object: data is the SessionModel's object
// pointer (kinds 1 to 3), the SessionGraph (12, 13), the text record (14),
// the user variable (15, 17) or NULL for the icon-only kinds (4 to 11, 16).
// Mode 0 appends it to the icon list only (the view is being built); mode 1
// appends it and places it at once after the last icon of the open view.
// Nothing is made (a diagnostic goes to standard error) when the object has
// no name, or with mode 1 when the view is closed.
void session_add_icon(void *data, int sort, int mode);

// Takes the icon out of the view's table and the list and frees it.
void session_delete_icon(SessionIcon *icon);

// The icon whose data is data, or NULL (also while the view is closed). The
// view keeps ownership.
SessionIcon *session_icon_for_data(const void *data);

// Removes the icon whose data is data, when the open view has one.
void session_delete_icon_for_data(const void *data);

// Gives the icon a new name: its caption shows the name when it has fewer
// than 16 characters, else its first 12 characters and "...".
void session_icon_set_name(SessionIcon *icon, const char *name);

// The icon's name, type and data (the view keeps ownership).
const char *session_icon_name(const SessionIcon *icon);
int session_icon_type(const SessionIcon *icon);
void *session_icon_data(const SessionIcon *icon);

// Makes the icon view's "Save session" item sensitive or not (when the
// menus were built).
void iconview_save_item_state(gboolean on);

// Opens the notes editor on the session notes, or raises it.
void edit_session_notes(void);

// The notes editor's "Show/hide" tool: asks whether the notes are shown when
// the session file is opened.
void session_notes_callback(GtkWidget *w, ViewerWindow *vwin);

// The tooltip of a plot file: its title, or "Y versus X" from its axis
// labels when both come before the plot line; empty otherwise (also for a
// file that cannot be read or text that is not UTF-8).
std::string graph_str(const char *fname);

// Writes the properties report of matrix m (name may be NULL) to prn.
void print_matrix_properties(const Matrix *m, const char *name, PrintBuffer *prn);

// Shows the properties report of m in a viewer titled with the name.
void view_matrix_properties(const Matrix *m, const char *name);

// The icon's "Copy" (graphs, plots and matrices): asks for the name of the
// copy ("vemzo: copy object"); copy_object_callback makes it.
void copy_object_dialog(SessionIcon *icon);

// Opens the plot commands of a saved graph in an editable viewer.
void view_plot_commands(SessionGraph *graph);
