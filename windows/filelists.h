// Browser windows: one list window per kind of thing the program can open,
// install or fetch (sample data, example scripts, packages, databases,
// DB.NOMICS), their toolbars, popups, keys and the fill dispatcher.
#pragma once

#include <string>

#include <gtk/gtk.h>

struct ViewerWindow;
struct Bundle;

// Opens the browser of a role (ViewerRole 375 to 392), or presents it when
// one is open. path and node are used by the DB.NOMICS roles 382, 384 and
// 390: path is copied; node is taken over (it becomes the window's data; while
// those windows are not part of the program it is freed at once). Roles 386
// to 389 open a database's series window, make_db_index_window(role, path,
// NULL, 0) with path the database file. Roles whose windows are not part of
// the program yet say "... is not available yet" naming them.
void make_browser_window(int role, const char *path, Bundle *node);

// make_browser_window(role, NULL, NULL): the main toolbar and help links.
void display_files(int role);

// Handler of the menu actions DisplayDataFiles, DisplayScripts, NativeDB,
// RemoteDB, LocalVpk, RemoteVpk, Addons and DBNbrowse.
void show_files(GtkAction *action, gpointer data);

// Button callbacks that open one browser each.
void show_local_dbs(GtkWidget *w, ViewerWindow *vwin);
void show_native_dbs(GtkWidget *w, ViewerWindow *vwin);
void show_local_funcs(GtkWidget *w, ViewerWindow *vwin);
void show_server_data_pkgs(GtkWidget *w, ViewerWindow *vwin);
void show_server_dbs(GtkWidget *w, ViewerWindow *vwin);
void show_server_funcs(GtkWidget *w, ViewerWindow *vwin);
void show_vpk_registry(GtkWidget *w, ViewerWindow *vwin);

// Fills the browser's list by its role: 379 populate_dbfilelist(vwin, arg
// as int *count); the collection pages (any role without a filler of its
// own) read_file_descriptions(vwin, arg as FileCollection *). 0, or the
// filler's error (already shown to the user).
int populate_filelist(ViewerWindow *vwin, void *arg);

// The list of a browser of the role (columns, hidden columns, the requested
// size scaled by gui_scale) packed into box; a tree for role 380.
void files_vbox(ViewerWindow *vwin, GtkWidget *box);

// Selects the first row of the viewer's list and gives the list the focus.
void listbox_select_first(ViewerWindow *vwin);

// The local browser standing beside a server one: 379 for 380, 377 for 378;
// NULL otherwise or when it is not open.
ViewerWindow *get_local_viewer(int role);

// "key-press-event" of browsers: Ctrl+S shows the selected row's
// information (375: the data file's description). TRUE when handled.
gboolean catch_browser_key(GtkWidget *w, GdkEventKey *event, ViewerWindow *vwin);

// What the local browsers' titles call this computer: host, or the
// translated "local machine" when it is missing or 48 bytes or longer.
std::string browser_host_label(const char *host);

// The window title of a browser role (host names filled in); a new string,
// or NULL for a role that has none here.
char *browser_title(int role, const char *path);
