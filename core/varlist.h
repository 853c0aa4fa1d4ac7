// The main window's series list (rows, nesting, selection, keys, right
// clicks, drops and pastes), the pending file and how a file is opened by
// its suffix.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;
struct PrintBuffer;
struct Dataset;

// The program's drag-and-drop targets; the info code equals the index.
enum DragInfo {
  DRAG_INFO_URI_LIST = 0,
  DRAG_INFO_DB_SERIES = 1,
  DRAG_INFO_MODEL = 2,
  DRAG_INFO_REMOTE_DB = 3,
  DRAG_INFO_REMOTE_PKG = 4,
  DRAG_INFO_GRAPH_FILE = 5
};
extern const GtkTargetEntry vemzo_drag_targets[6];

// Rebuilds the series list from the dataset: series 0 and series without a
// parent at the top level, lags and dummies under their parent, hidden
// series left out; the active series' position is kept (or the last row).
void populate_varlist(void);

// Empties the tree store or list store behind any tree view.
void clear_varlist(GtkWidget *view);

// Selects the last top-level row, after clearing the selection.
void mdata_select_last_var(void);

// Number of selected series in the main window.
int mdata_selection_count(void);

// The number of the one selected series, else 0; stored as the main
// window's active series either way.
int mdata_active_var(void);

// The pending file. set_tryfile drops a leading "file://" and refuses (1,
// pending file unchanged) a name of 512 bytes or more; 0 otherwise.
int set_tryfile(const char *fname);
char *get_tryfile(void);
void clear_tryfile(void);
int tryfile_is_set(void);

// The editor role a script suffix asks for (".inp", ".R", ".plt", ".gp",
// ".ox", ".m", ".py", ".jl", ".do", ".ado", ".mod", ".lp"), else 0.
int script_type(const char *fname);

// Opens the pending file by its suffix: scripts in an editor, databases,
// sessions, packages, package spec files, and data (with the choice to
// append offered when check_append is set). At start-up (startup set) a
// script that cannot be read leads to the start-up script dialog, whose
// Quit ends the program with status 1. Returns 1 when something was opened.
int open_tryfile(gboolean startup, gboolean check_append);

// Opens the pending file in an editor of the role; 1, or 0 after an error
// box.
int do_open_script(int role);

// The start-up script question: GTK_RESPONSE_OK for "New script", another
// response for "Quit" or a closed window.
int script_start_dialog(const char *msg);

// Handlers of the main window's list (connected when the window is built or
// on the first rebuild).
gboolean catch_mdata_key(GtkWidget *w, GdkEventKey *event, ViewerWindow *vwin);
void mdata_handle_drag(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                       GtkSelectionData *data, guint info, guint time, gpointer p);
gboolean main_popup_handler(GtkWidget *w, GdkEventButton *event, gpointer data);
void check_varmenu_state(GtkTreeSelection *sel, gpointer data);
void mdata_avoid_zero(GtkTreeView *view, gpointer p);

// Data > Paste (and Ctrl+v on the list): asks, writes the clipboard's text
// to a file in the dot directory and opens it as data.
void mdata_handle_paste(GtkAction *action = nullptr, gpointer data = nullptr);
// The same for a text already received (NULL: nothing).
void paste_text_as_data(const char *text);

// Data > Select all: every row but the constant's.
void mdata_select_all(GtkAction *action = nullptr, gpointer data = nullptr);
// Data > Select from list: the rows of the series of a named list.
void mdata_select_list(GtkAction *action = nullptr, gpointer data = nullptr);

// A right-button press on the widget pops up menu and stops the event.
gboolean popup_menu_handler(GtkWidget *w, GdkEventButton *event, gpointer menu);
// Appends a labelled item whose "activate" calls callback with data.
void add_popup_item(const char *label, GtkWidget *menu, GCallback callback, gpointer data);

// True for the Control, Meta and Alt keys (left and right) and Escape.
int is_control_key(guint k);

// Puts the viewer's content box into the empty right side of the main
// window's split (only with the console embedded): 1, else 0.
int mainwin_insert_vwin(ViewerWindow *vwin);
// 1 when mainwin_insert_vwin would succeed, else -1.
int mainwin_get_vwin_insertion(void);

// The Stop button of a script run: asks the core library to stop.
void do_stop_script(GtkButton *button = nullptr, gpointer data = nullptr);

// After a run: 0 when no stop was asked for; otherwise the core library's
// message for a stop goes into prn (unless prn, which may be NULL, holds it
// already), the request is cleared and 1 returned.
int clear_stop_script(PrintBuffer *prn);

// Restores the full sample of dset (when it holds data) and updates the
// sample menus; 0, or the error code after its message box.
int gui_restore_sample(Dataset *dset);

// Sample > Restore full range: gui_restore_sample, the sample label, and
// "smpl --full" in the command log.
void restore_sample_callback(GtkAction *action = nullptr, gpointer data = nullptr);

// Sample > Show status: an information box with the sample status.
void show_sample_callback(GtkAction *action = nullptr, gpointer data = nullptr);

// The readable, translated label path ("Model/Univariate time series") of a
// package's menu path ("MAINWIN/Model/TSModels", "/menubar/Model/TSModels"),
// without underscores; NULL for a path that names no submenus of the main
// window (reported on standard error) or a model-window path. With
// modelwin set only "Analysis" is rewritten; other texts come back
// translated. A new string; caller g_frees.
char *user_friendly_menu_path(const char *path, gboolean modelwin);
