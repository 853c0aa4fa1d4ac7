// Tabbed windows: script editors, foreign-language editors and model windows
// can share one notebook window per kind instead of each having a toplevel of
// its own. A tab is an ordinary ViewerWindow whose window is the tab's box and
// whose tab_toplevel is the tabbed window; it carries VWIN_FLAG_TABBED.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;
struct Dataset;
struct Model;

// The record behind a tabbed window (object data "tabwin" on its toplevel).
struct TabbedWindow {
  int role;               // 206, the role of the first foreign editor (213-220), or 185
  GtkWidget *window;      // the toplevel
  GtkWidget *toolbar_box; // shows the current tab's toolbar
  GtkWidget *toolbar;     // the toolbar packed in toolbar_box, or NULL
  GtkWidget *notebook;    // each page is a tab's box
  GtkWidget *dialog;      // the dialog bound to a tab, or NULL
  GtkWidget *dialog_page; // the page owning that dialog, or NULL
};

// A new viewer as a tab of the tabbed window of its role (made when it does
// not exist yet). NULL for roles without a tabbed window, or when memory runs
// out (after the message). The record belongs to its tab box.
ViewerWindow *viewer_tab_new(int role, const char *name, void *data);

// Shows the tab (making it current) and raises its window.
void show_tabbed_viewer(ViewerWindow *vwin);

// Tab titles and the changed marker (" *" after the label).
void tabwin_tab_set_title(ViewerWindow *vwin, const char *title);
const char *tabwin_tab_get_title(ViewerWindow *vwin);
void tabwin_tab_set_status(ViewerWindow *vwin);

// Makes the viewer's toolbar (mbar) the one the tabbed window shows.
void tabwin_register_toolbar(ViewerWindow *vwin);

// Closes a tab from code; the only tab takes its window with it.
void tabwin_tab_destroy(ViewerWindow *vwin);

// Makes the tab current and raises its window.
void tabwin_tab_present(ViewerWindow *vwin);

// '<' or Page Up: previous tab; '>' or Page Down: next tab; k: tab k - 1.
void tabwin_navigate(ViewerWindow *vwin, guint key);

// Moving a viewer between a tab and a window of its own.
void undock_tabbed_viewer(GtkWidget *item, ViewerWindow *vwin);
void dock_viewer(GtkWidget *item, ViewerWindow *vwin);
int window_is_undockable(ViewerWindow *vwin);
int window_is_dockable(ViewerWindow *vwin);
void add_undock_popup_item(GtkWidget *menu, ViewerWindow *vwin);
void add_dock_popup_item(GtkWidget *menu, ViewerWindow *vwin);

// Binds a dialog to the current tab of a tabbed toplevel: the tab's toolbar
// is greyed, it cannot be dragged out and its close button raises the
// dialog, until the dialog is destroyed. Nothing for other toplevels.
void tabwin_register_dialog(GtkWidget *dialog, GtkWidget *toplevel);

// The program-exit check of a tabbed editor window: non-zero keeps the
// program running. 0 for other windows.
int tabwin_exit_check(GtkWidget *toplevel);

// Shows or hides the first two toolbar items (New and Open) of an editor.
void script_editor_show_new_open(ViewerWindow *vwin, gboolean show);

// Lookups (borrowed results; NULL or 0 for windows of the wrong kind).
ViewerWindow *tabwin_get_editor_for_file(const char *filename, GtkWidget *toplevel);
ViewerWindow *get_tab_for_data(const void *data, GtkWidget *toplevel);
ViewerWindow *window_get_active_vwin(GtkWidget *toplevel);
int viewer_n_siblings(ViewerWindow *vwin);
int highest_numbered_var_in_tabwin(GtkWidget *toplevel, const Dataset *dset);
GList *list_add_tabwin_models(GtkWidget *toplevel, GList *list);
void tabwin_close_models_viewer(GtkWidget *toplevel);

// The viewers of the tabs of a tabbed toplevel, in tab order: a new list
// the caller frees with g_list_free; NULL for other windows.
GList *tabwin_tab_viewers(GtkWidget *toplevel);

// A dropped "text/uri-list": the first name only, a regular readable file
// ending in ".inp" of fewer than 512 bytes, opens in a script editor tab
// (never run). 1 when it opened.
int tabwin_open_dropped_uri(const char *data);

// The three tabbed windows' toplevels, NULL when they do not exist.
GtkWidget *tabwin_script_window(void);
GtkWidget *tabwin_foreign_window(void);
GtkWidget *tabwin_models_window(void);
