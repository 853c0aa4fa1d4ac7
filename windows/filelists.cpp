// Browser windows: the common machinery behind the lists of sample data,
// example scripts, databases, packages and DB.NOMICS, one window per role.
#include "windows/filelists.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/uservar.h>

#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/datafiles.h"
#include "data/dbwin.h"
#include "windows/finder.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// The browser toolbar's buttons, walked in order; a role takes the rows it
// uses (tool_for_role). The id is the button kind.
const ToolbarItem files_items[] = {
    {N_("Open"), "gtk-open", nullptr, 10},
    {N_("Select directory"), "gtk-directory", nullptr, 11},
    {N_("Info"), "gtk-info", nullptr, 1},
    {N_("Help"), "vemzo-pdf", nullptr, 13},
    {N_("Details"), "gtk-properties", nullptr, 16},
    {N_("Sample script"), "gtk-justify-left", nullptr, 2},
    {N_("View code"), "gtk-properties", nullptr, 2},
    {N_("Execute"), "gtk-execute", nullptr, 5},
    {N_("List series"), "gtk-index", nullptr, 3},
    {N_("Install"), "gtk-save", nullptr, 4},
    {N_("Resources..."), "gtk-open", nullptr, 12},
    {N_("Add to menu"), "gtk-add", nullptr, 6},
    {N_("Unload/delete..."), "gtk-delete", nullptr, 7},
    {N_("Package registry"), "gtk-preferences", nullptr, 14},
    {N_("Look on server"), "gtk-network", nullptr, 8},
    {N_("Local machine"), "gtk-home", nullptr, 9},
    {"DB.NOMICS", "vemzo-dbnomics", nullptr, 15},
};

// Button kinds (ids of files_items).
enum FileButton {
  // The values must equal the ids in the last field of files_items. Only the kinds that code below
  // tests for have a name; ids in the table may repeat, as 2 does.
  BTN_INFO = 1,
  BTN_LIST_SERIES = 3,
  BTN_SERVER = 8,
  BTN_OPEN = 10,
  BTN_DIR = 11,
  BTN_DBNOMICS = 15
};

// What a browser role lists, its columns and the size its list asks for.
struct BrowserColumns {
  // The key that columns_for_role searches by.
  int role;
  // Counts the hidden columns too. Local packages have 7 with 2 hidden, which leaves the 5 that
  // have titles; the same sum must hold in each row.
  int columns;
  int hidden;
  // The server packages row fills all eight places. A ninth column would need larger arrays here
  // and in files_vbox, which copies the types into an array of the same size.
  GType types[8];
  // N_ only marks the strings for translation, so the table holds them untranslated.
  const char *titles[8];
  // Width and height are in pixels before files_vbox multiplies them by gui_scale.
  int width;
  int height;
};

// The first row with the role wins, so a second row for the same role would not be read.
const BrowserColumns browser_columns[] = {
    {ROLE_DATA_FILES,
     3,
     0,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING},
     {N_("File"), N_("Summary"), N_("Type")},
     600,
     300},
    {ROLE_SCRIPT_FILES,
     3,
     0,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING},
     {N_("Script"), N_("Topic"), N_("Data")},
     560,
     300},
    {ROLE_LOCAL_PACKAGES,
     7,
     2,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
      G_TYPE_INT},
     {N_("Package"), N_("Version"), N_("Date"), N_("Author"), N_("Summary")},
     760,
     320},
    {ROLE_SERVER_PACKAGES,
     8,
     2,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
      G_TYPE_BOOLEAN, G_TYPE_STRING},
     {N_("Package"), N_("Version"), N_("Date"), N_("Author"), N_("Summary"), N_("Local status")},
     760,
     340},
    {ROLE_LOCAL_DATABASES,
     3,
     1,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING},
     {N_("Database"), N_("Source")},
     580,
     300},
    {ROLE_SERVER_DATABASES,
     3,
     0,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING},
     {N_("Database"), N_("Source"), N_("Local status")},
     580,
     300},
    {ROLE_DBN_PROVIDERS, 2, 0, {G_TYPE_STRING, G_TYPE_STRING}, {N_("Code"), N_("Name")}, 650, 300},
    {ROLE_DBN_CATEGORIES,
     2,
     0,
     {G_TYPE_STRING, G_TYPE_STRING},
     {N_("Code"), N_("Content")},
     650,
     300},
    {ROLE_DBN_DATASETS,
     2,
     0,
     {G_TYPE_STRING, G_TYPE_STRING},
     {N_("Code"), N_("Content")},
     650,
     300},
    {ROLE_SERVER_DATA_PACKAGES,
     3,
     0,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING},
     {N_("File"), N_("Source"), N_("Date")},
     600,
     300},
    {ROLE_DBN_SERIES,
     2,
     0,
     {G_TYPE_STRING, G_TYPE_STRING},
     {N_("Code"), N_("Description")},
     600,
     300},
    {ROLE_ADDONS,
     4,
     1,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING},
     {N_("Addon"), N_("Summary"), N_("Date")},
     520,
     300},
    {ROLE_PACKAGE_REGISTRY,
     3,
     0,
     {G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING},
     {N_("Package"), N_("Window"), N_("Menu")},
     600,
     300},
};

// For roles without a row of their own. Its role field is not looked at.
const BrowserColumns other_columns = {
    0, 2, 0, {G_TYPE_STRING, G_TYPE_STRING}, {N_("File"), N_("Summary")}, 580, 300};

// Cannot fail: the result refers to a static table, or to other_columns when the role is not
// listed, and stays valid for the whole run.
const BrowserColumns &columns_for_role(int role) {
  for (const BrowserColumns &b : browser_columns) {
    if (b.role == role) {
      return b;
    }
  }
  return other_columns;
}

// What the browsers that are not part of the program yet list, for the
// message that says so.
const char *unavailable_browser(int role) {
  // The result is a test as well as a name: make_browser_window and populate_filelist both refuse
  // a role for which it is not NULL. A browser that becomes available must lose its case here, or
  // it will not be built.
  switch (role) {
  case ROLE_LOCAL_PACKAGES:
    return _("The function packages browser");
  case ROLE_SERVER_PACKAGES:
    return _("Function packages on the server");
  case ROLE_SERVER_DATABASES:
    return _("Databases on the server");
  // These five roles share one name, so the user sees the same message whichever of them was asked
  // for.
  case ROLE_DBN_PROVIDERS:
  case ROLE_DBN_CATEGORIES:
  case ROLE_DBN_CATEGORY:
  case ROLE_DBN_DATASETS:
  case ROLE_DBN_SERIES:
    return _("DB.NOMICS browsing");
  case ROLE_SERVER_DATA_PACKAGES:
    return _("Data packages on the server");
  case ROLE_ADDONS:
    return _("The addons browser");
  case ROLE_PACKAGE_REGISTRY:
    return _("The packages on menus");
  default:
    return nullptr;
  }
}

// The host name, taken once a run.
const char *host_name(void) {
  // Computed at the first call and not changed afterwards, which keeps the returned pointer valid.
  // When the label falls back to the translated text, the translation of that moment stays.
  static std::string host = browser_host_label(g_get_host_name());
  return host.c_str();
}

void dbnomics_series_callback(GtkWidget *, gpointer) {
  not_available_yet(_("DB.NOMICS series by code"));
}

// Goes through the usual entry point, so for now it ends in the message from unavailable_browser
// and will open the window once that role is allowed.
void dbnomics_browse_callback(GtkWidget *, gpointer) {
  display_files(ROLE_DBN_PROVIDERS);
}

// The callback a role gives a toolbar row, or NULL when the role does not use
// the row.
ToolCallback tool_for_role(int row_id, int role) {
  // Returning NULL is how a button is left out. The order of the tests does not matter, since the
  // buttons appear in the order of files_items.
  switch (role) {
  case ROLE_DATA_FILES:
    return row_id == BTN_OPEN     ? browser_open_data
           : row_id == BTN_INFO   ? show_datafile_info
           : row_id == BTN_SERVER ? show_server_data_pkgs
                                  : nullptr;
  case ROLE_SCRIPT_FILES:
    return row_id == BTN_OPEN ? browser_open_ps : nullptr;
  case ROLE_LOCAL_DATABASES:
    return row_id == BTN_DIR           ? alt_db_dir
           : row_id == BTN_LIST_SERIES ? open_db_index
           : row_id == BTN_SERVER      ? show_server_dbs
                                       : nullptr;
  // A role without a case gets no buttons from the table, only what add_browser_toolbar adds for
  // itself.
  default:
    return nullptr;
  }
}

// The DB.NOMICS button of the local databases browser: a menu of two items.
void add_dbnomics_button(ViewerWindow *vwin, const ToolbarItem *item) {
  GtkWidget *menu = gtk_menu_new();
  GtkWidget *browse = gtk_menu_item_new_with_label(_("Browse..."));
  g_signal_connect(browse, "activate", G_CALLBACK(dbnomics_browse_callback), nullptr);
  GtkWidget *series = gtk_menu_item_new_with_label(_("Specific series..."));
  g_signal_connect(series, "activate", G_CALLBACK(dbnomics_series_callback), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), browse);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), series);
  // Menu items are created hidden, so without this the popup would come up empty.
  gtk_widget_show_all(menu);
  vwin_record_toolbar_popup(vwin, menu);
  // The callback is NULL because the button opens the menu; the two items carry the handlers.
  vwin_toolbar_insert(item, nullptr, menu, vwin, -1);
}

void add_browser_toolbar(ViewerWindow *vwin, GtkWidget *hbox) {
  // Must be set before the loop, which inserts the buttons into vwin->mbar.
  vwin->mbar = vemzo_toolbar_new(nullptr);
  gtk_box_pack_start(GTK_BOX(hbox), vwin->mbar, FALSE, FALSE, 0);
  // For the local databases the walk yields Select directory, List series, Look on server and
  // DB.NOMICS; for the data files Open, Info and Look on server.
  for (const ToolbarItem &item : files_items) {
    // This row needs a menu instead of a callback, so it is dealt with apart and skipped for the
    // other roles.
    if (item.id == BTN_DBNOMICS) {
      if (vwin->role == ROLE_LOCAL_DATABASES) {
        add_dbnomics_button(vwin, &item);
      }
      continue;
    }
    ToolCallback func = tool_for_role(item.id, vwin->role);
    if (func != nullptr) {
      vemzo_toolbar_insert(vwin->mbar, &item, func, vwin, -1);
    }
  }
  vwin_add_winlist(vwin);
  if (vwin->role != ROLE_ADDONS) {
    vwin_add_finder(vwin);
  }
}

// The fixed right-click menu of the local databases browser.
void add_db_popup(ViewerWindow *vwin) {
  // Needs vwin->listbox, so files_vbox must have run before.
  GtkWidget *menu = gtk_menu_new();
  add_popup_item(_("List series"), menu, G_CALLBACK(open_db_index), vwin);
  add_popup_item(_("Find..."), menu, G_CALLBACK(listbox_find), vwin);
  vwin->popup = menu;
  // The menu itself is the handler's data; the viewer reaches the two callbacks through the items.
  g_signal_connect(vwin->listbox, "button-press-event", G_CALLBACK(popup_menu_handler), menu);
}

} // namespace

std::string browser_host_label(const char *host) {
  // the name had to fit a 48-byte buffer, and no title is cut
  if (host == nullptr || *host == '\0' || strlen(host) >= 48) {
    return _("local machine");
  }
  return host;
}

// The result is allocated in each branch that returns a title, even for fixed texts, so the caller
// can always pass it to g_free.
char *browser_title(int role, const char *path) {
  switch (role) {
  case ROLE_DATA_FILES:
    return g_strdup(_("vemzo: data files"));
  case ROLE_SCRIPT_FILES:
    return g_strdup(_("vemzo: example scripts"));
  case ROLE_LOCAL_PACKAGES:
    return g_strdup_printf(_("vemzo: function packages on %s"), host_name());
  case ROLE_SERVER_PACKAGES:
    return g_strdup(_("vemzo: function packages on server"));
  case ROLE_LOCAL_DATABASES:
    return g_strdup_printf(_("vemzo: databases on %s"), host_name());
  case ROLE_SERVER_DATABASES:
    return g_strdup(_("vemzo: databases on server"));
  case ROLE_DBN_PROVIDERS:
    return g_strdup(_("vemzo: DB.NOMICS providers"));
  case ROLE_DBN_CATEGORIES:
    // A NULL path is replaced by an empty string, as "%s" must not be given NULL. With path "abc"
    // the title is "vemzo: abc categories".
    return g_strdup_printf("vemzo: %s categories", path != nullptr ? path : "");
  case ROLE_DBN_DATASETS:
    return g_strdup_printf("vemzo: %s datasets", path != nullptr ? path : "");
  case ROLE_SERVER_DATA_PACKAGES:
    return g_strdup(_("vemzo: data packages on server"));
  case ROLE_DBN_SERIES:
    return g_strdup_printf("vemzo: %s", path != nullptr ? path : "");
  case ROLE_ADDONS:
    return g_strdup(_("vemzo: addons"));
  case ROLE_PACKAGE_REGISTRY:
    return g_strdup(_("vemzo: packages on menus"));
  default:
    return nullptr;
  }
}

// The order of the steps matters: node is released before any return, then come the database index
// roles, a window already open, the roles not available, and last the building of a new window.
void make_browser_window(int role, const char *path, Bundle *node) {
  // No window built here keeps a DB.NOMICS reply yet: it is taken and let go.
  if (node != nullptr) {
    vemzo_bundle_destroy(node);
  }
  // Tests a range, so it holds only while the database roles keep consecutive values between these
  // two. Without a path there is no database to open and the call does nothing.
  if (role >= ROLE_NATIVE_DB && role <= ROLE_REMOTE_DB) {
    if (path != nullptr) {
      make_db_index_window(role, path, nullptr, 0);
    }
    return;
  }
  // Looked up before anything is built, so asking twice brings the existing window forward instead
  // of making a second one.
  ViewerWindow *open = get_browser_for_role(role, path);
  if (open != nullptr) {
    vemzo_viewer_present(open);
    return;
  }
  if (const char *what = unavailable_browser(role)) {
    not_available_yet(what);
    return;
  }
  // The last gate: a role that is to get a window must be added here as well as dropped from
  // unavailable_browser.
  if (role != ROLE_DATA_FILES && role != ROLE_SCRIPT_FILES && role != ROLE_LOCAL_DATABASES) {
    fprintf(stderr, "make_browser_window: no browser for role %d\n", role);
    return;
  }

  char *title = browser_title(role, path);
  // The title is ours to free whether or not a window was made, so it is released before the
  // result is tested.
  ViewerWindow *vwin = vemzo_browser_new(role, title);
  g_free(title);
  if (vwin == nullptr) {
    return;
  }
  vwin->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(vwin->vbox), 4);
  gtk_container_add(GTK_CONTAINER(vwin->window), vwin->vbox);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(vwin->vbox), hbox, FALSE, FALSE, 0);
  add_browser_toolbar(vwin, hbox);
  // Shows the toolbar only. The window itself waits until the list has been filled, so a failed
  // fill does not flash an empty window.
  gtk_widget_show_all(hbox);

  int err = 0;
  if (role == ROLE_DATA_FILES || role == ROLE_SCRIPT_FILES) {
    err = build_files_notebook(vwin, vwin->vbox);
  } else {
    // Creates vwin->listbox, which the popup menu and the filling below both need.
    files_vbox(vwin, vwin->vbox);
    add_db_popup(vwin);
    int count = 0;
    err = populate_filelist(vwin, &count);
    // A longer list gets more room: at a gui_scale of 1, 13 databases raise the requested height
    // from 300 to 400, while 12 leave it at 300.
    if (!err && count > 12) {
      // The box that files_vbox attached to the list under this key; the size request sits on it,
      // not on the list.
      auto *area =
          static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->listbox), "files-area"));
      int w = 0;
      int h = 0;
      gtk_widget_get_size_request(area, &w, &h);
      gtk_widget_set_size_request(area, w, h + 100);
    }
  }
  // The filler has already told the user, so the window just goes. vwin must not be used after
  // this.
  if (err) {
    gtk_widget_destroy(vwin->window);
    return;
  }

  gtk_widget_show_all(vwin->window);
  gtk_widget_grab_focus(vwin->listbox);
  // Of the three roles that get here, catch_browser_key acts only for the data files, so the
  // others are not connected.
  if (role == ROLE_DATA_FILES) {
    g_signal_connect(vwin->window, "key-press-event", G_CALLBACK(catch_browser_key), vwin);
  }
  // In effect this is for the local databases, the one other role that passes the gate above.
  if (role != ROLE_DATA_FILES && role != ROLE_SCRIPT_FILES) {
    listbox_select_first(vwin);
  }
}

void display_files(int role) {
  make_browser_window(role, nullptr, nullptr);
}

// One handler serves all these menu actions and tells them apart by name. An action that is not in
// the table opens nothing.
void show_files(GtkAction *action, gpointer) {
  // The names must match those of the menu definitions exactly, as the comparison is by case.
  // "RemoteDB", for instance, gives ROLE_SERVER_DATABASES, which at present ends in the message
  // that it is not available.
  static const struct {
    const char *name;
    int role;
  } actions[] = {
      {"DisplayDataFiles", ROLE_DATA_FILES},
      {"DisplayScripts", ROLE_SCRIPT_FILES},
      {"NativeDB", ROLE_LOCAL_DATABASES},
      {"RemoteDB", ROLE_SERVER_DATABASES},
      {"LocalVpk", ROLE_LOCAL_PACKAGES},
      {"RemoteVpk", ROLE_SERVER_PACKAGES},
      {"Addons", ROLE_ADDONS},
      {"DBNbrowse", ROLE_DBN_PROVIDERS},
  };
  const char *name = gtk_action_get_name(action);
  for (const auto &a : actions) {
    if (strcmp(name, a.name) == 0) {
      display_files(a.role);
      return;
    }
  }
}

// This and the functions after it ignore their arguments; they have them so that they can serve as
// toolbar callbacks, as two of them do in tool_for_role.
void show_local_dbs(GtkWidget *, ViewerWindow *) {
  display_files(ROLE_LOCAL_DATABASES);
}
// Opens the same browser as show_local_dbs.
void show_native_dbs(GtkWidget *, ViewerWindow *) {
  display_files(ROLE_LOCAL_DATABASES);
}
void show_local_funcs(GtkWidget *, ViewerWindow *) {
  display_files(ROLE_LOCAL_PACKAGES);
}
void show_server_data_pkgs(GtkWidget *, ViewerWindow *) {
  display_files(ROLE_SERVER_DATA_PACKAGES);
}
void show_server_dbs(GtkWidget *, ViewerWindow *) {
  display_files(ROLE_SERVER_DATABASES);
}
void show_server_funcs(GtkWidget *, ViewerWindow *) {
  display_files(ROLE_SERVER_PACKAGES);
}
void show_vpk_registry(GtkWidget *, ViewerWindow *) {
  display_files(ROLE_PACKAGE_REGISTRY);
}

// The role decides what arg must point to, and the casts cannot check it: an int for the local
// databases, a FileCollection for the collection pages. A mismatch would corrupt memory.
int populate_filelist(ViewerWindow *vwin, void *arg) {
  if (vwin->role == ROLE_LOCAL_DATABASES) {
    return populate_dbfilelist(vwin, static_cast<int *>(arg));
  }
  if (const char *what = unavailable_browser(vwin->role)) {
    not_available_yet(what);
    // Any value but 0 counts as failure, which makes make_browser_window discard the window it was
    // building.
    return 1;
  }
  return read_file_descriptions(vwin, static_cast<FileCollection *>(arg));
}

void files_vbox(ViewerWindow *vwin, GtkWidget *box) {
  const BrowserColumns &b = columns_for_role(vwin->role);
  GtkWidget *area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The table's sizes are scaled here: 600 by 300 at a gui_scale of 1.5 asks for 900 by 450.
  gtk_widget_set_size_request(area, static_cast<int>(b.width * gui_scale),
                              static_cast<int>(b.height * gui_scale));
  gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
  // The table is const, so the list box is given a local copy. Only the first b.columns entries
  // are filled.
  GType types[8];
  for (int i = 0; i < b.columns; i++) {
    types[i] = b.types[i];
  }
  // Sets vwin->listbox, which the next statement uses.
  vwin_add_list_box(vwin, GTK_BOX(area), b.columns, b.hidden, types,
                    const_cast<const char **>(b.titles), vwin->role == ROLE_SERVER_DATABASES);
  // Lets make_browser_window find the box again to enlarge it. No reference is taken; the pointer
  // is merely borrowed.
  g_object_set_data(G_OBJECT(vwin->listbox), "files-area", area);
  gtk_widget_show(area);
}

void listbox_select_first(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->listbox == nullptr) {
    return;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox));
  GtkTreeIter iter;
  // False for an empty list: nothing is selected then, but the list still gets the focus.
  if (model != nullptr && gtk_tree_model_get_iter_first(model, &iter)) {
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
    gtk_tree_selection_select_iter(sel, &iter);
  }
  gtk_widget_grab_focus(vwin->listbox);
}

// Only looks among the open windows and does not open one.
ViewerWindow *get_local_viewer(int role) {
  if (role == ROLE_SERVER_DATABASES) {
    return get_browser_for_role(ROLE_LOCAL_DATABASES, nullptr);
  }
  if (role == ROLE_SERVER_PACKAGES) {
    return get_browser_for_role(ROLE_LOCAL_PACKAGES, nullptr);
  }
  return nullptr;
}

gboolean catch_browser_key(GtkWidget *, GdkEventKey *event, ViewerWindow *vwin) {
  // The Ctrl key's own press and keys typed without Ctrl are passed on, so that normal navigation
  // in the list keeps working.
  if (is_control_key(event->keyval) || !(event->state & GDK_CONTROL_MASK)) {
    return FALSE;
  }
  // Raised to upper case first, so that Ctrl+S also works with Shift or Caps Lock.
  if (gdk_keyval_to_upper(event->keyval) == GDK_KEY_S && vwin->role == ROLE_DATA_FILES) {
    // Calls the Info button's callback directly, so key and button do the same; there is no button
    // widget to pass. TRUE then stops further handling of the key.
    show_datafile_info(nullptr, vwin);
    return TRUE;
  }
  return FALSE;
}
