// Menu bars of viewer windows on a GtkUIManager: the base action table and
// the items merged in at run time.
#include "windows/viewer_menus.h"

#include <string>

#include "windows/viewers.h"

namespace {

int new_menu_counter = 0; // numbers the "NewMenu%d" groups for the whole run

// The caller owns the returned group's one reference until insert_group passes it on. A group that
// is never inserted has to be released by its caller.
GtkActionGroup *new_group(const char *name) {
  GtkActionGroup *group = gtk_action_group_new(name);
  // Set before actions are added, because GTK translates labels and tooltips at the moment an
  // entry table is added to the group.
  gtk_action_group_set_translation_domain(group, "vemzo");
  return group;
}

// Inserts the group at the front (newest actions are found first) and hands
// the UI manager the only reference.
void insert_group(GtkUIManager *ui, GtkActionGroup *group) {
  gtk_ui_manager_insert_action_group(ui, group, 0);
  g_object_unref(group);
}

// The name is used twice, as the node's name in the UI tree and as the action it shows, so a later
// path addresses the node by its action name. The final FALSE appends at the end of path instead
// of the top.
void add_item(GtkUIManager *ui, guint id, const char *path, const char *name,
              GtkUIManagerItemType type) {
  gtk_ui_manager_add_ui(ui, id, path, name, name, type, FALSE);
}

} // namespace

void action_entry_init(GtkActionEntry *entry) {
  entry->stock_id = nullptr;
  entry->accelerator = nullptr;
  entry->tooltip = nullptr;
  entry->callback = nullptr;
}

int vwin_add_ui(ViewerWindow *vwin, const GtkActionEntry *entries, guint n, const char *ui_info) {
  GtkActionGroup *group = new_group("MyActions");
  gtk_action_group_add_actions(group, entries, n, vwin);
  vwin->ui = gtk_ui_manager_new();
  insert_group(vwin->ui, group);
  // An embedded viewer's window is a plain box, which cannot hold an accelerator group, hence the
  // type check as well as the null check.
  if (vwin->window != nullptr && GTK_IS_WINDOW(vwin->window)) {
    gtk_window_add_accel_group(GTK_WINDOW(vwin->window), gtk_ui_manager_get_accel_group(vwin->ui));
  }
  GError *err = nullptr;
  gtk_ui_manager_add_ui_from_string(vwin->ui, ui_info, -1, &err);
  if (err != nullptr) {
    g_message("building menus failed: %s", err->message);
    g_error_free(err);
  }
  // Asking for the widget makes the manager build pending menus, resolving each node's action by
  // name, so the group and the description must both be in place by now.
  vwin->mbar = gtk_ui_manager_get_widget(vwin->ui, "/menubar");
  return 0;
}

GtkActionGroup *get_ad_hoc_group(GtkUIManager *ui, int *newgroup) {
  GList *groups = gtk_ui_manager_get_action_groups(ui);
  for (GList *l = groups; l != nullptr; l = l->next) {
    GtkActionGroup *g = GTK_ACTION_GROUP(l->data);
    if (g_strcmp0(gtk_action_group_get_name(g), "AdHoc") == 0) {
      *newgroup = 0;
      // A group found here is borrowed: the manager holds its reference, and the caller must not
      // release it.
      return g;
    }
  }
  *newgroup = 1;
  return new_group("AdHoc");
}

guint vwin_menu_add_items(ViewerWindow *vwin, const char *path, const GtkActionEntry *entries,
                          guint n) {
  if (vwin == nullptr || vwin->ui == nullptr) {
    return 0;
  }
  int newgroup = 0;
  GtkActionGroup *group = get_ad_hoc_group(vwin->ui, &newgroup);
  gtk_action_group_add_actions(group, entries, n, vwin);
  // Only a new group still carries the creation reference that insert_group drops. Doing this for
  // a found group would release a reference that belongs to the manager.
  if (newgroup) {
    insert_group(vwin->ui, group);
  }
  // One merge id covers the whole table, so removing that id takes all n items away together. With
  // n = 0 the id is still valid but has no items.
  guint id = gtk_ui_manager_new_merge_id(vwin->ui);
  for (guint i = 0; i < n; i++) {
    add_item(vwin->ui, id, path, entries[i].name, GTK_UI_MANAGER_MENUITEM);
  }
  return id;
}

guint vwin_menu_add_item(ViewerWindow *vwin, const char *path, const GtkActionEntry *entry) {
  return vwin_menu_add_items(vwin, path, entry, 1);
}

guint vwin_menu_add_item_unique(ViewerWindow *vwin, const char *grpname, const char *path,
                                const GtkActionEntry *entry) {
  if (vwin == nullptr || vwin->ui == nullptr) {
    return 0;
  }
  GList *groups = gtk_ui_manager_get_action_groups(vwin->ui);
  for (GList *l = groups; l != nullptr; l = l->next) {
    GtkActionGroup *g = GTK_ACTION_GROUP(l->data);
    if (g_strcmp0(gtk_action_group_get_name(g), grpname) == 0) {
      gtk_ui_manager_remove_action_group(vwin->ui, g);
      // The list belongs to the manager and the removal has just altered it, so the walk must not
      // go on to l->next.
      break;
    }
  }
  GtkActionGroup *group = new_group(grpname);
  gtk_action_group_add_actions(group, entry, 1, vwin);
  insert_group(vwin->ui, group);
  guint id = gtk_ui_manager_new_merge_id(vwin->ui);
  add_item(vwin->ui, id, path, entry->name, GTK_UI_MANAGER_MENUITEM);
  return id;
}

guint vwin_menu_add_radios(ViewerWindow *vwin, const char *path, const GtkRadioActionEntry *entries,
                           guint n, int deflt, GCallback callback) {
  if (vwin == nullptr || vwin->ui == nullptr) {
    return 0;
  }
  GtkActionGroup *group = new_group("Radios");
  // GTK matches deflt against the value field of the entries, not against their position in the
  // table. Each call makes its own group, so separate radio sets stay independent.
  gtk_action_group_add_radio_actions(group, entries, n, deflt, callback, vwin);
  insert_group(vwin->ui, group);
  guint id = gtk_ui_manager_new_merge_id(vwin->ui);
  for (guint i = 0; i < n; i++) {
    add_item(vwin->ui, id, path, entries[i].name, GTK_UI_MANAGER_MENUITEM);
  }
  return id;
}

guint vwin_menu_add_menu(ViewerWindow *vwin, const char *path, const GtkActionEntry *entry) {
  if (vwin == nullptr || vwin->ui == nullptr) {
    return 0;
  }
  // The first submenu of the run gets "NewMenu0", the next "NewMenu1", whichever window asks, so
  // one submenu's group never shares its name with another's.
  std::string name = "NewMenu" + std::to_string(new_menu_counter++);
  GtkActionGroup *group = new_group(name.c_str());
  gtk_action_group_add_actions(group, entry, 1, vwin);
  insert_group(vwin->ui, group);
  guint id = gtk_ui_manager_new_merge_id(vwin->ui);
  // The MENU type makes the node a container: items can be added later under path followed by the
  // entry's name.
  add_item(vwin->ui, id, path, entry->name, GTK_UI_MANAGER_MENU);
  return id;
}

void vwin_menu_add_separator(ViewerWindow *vwin, const char *path) {
  if (vwin == nullptr || vwin->ui == nullptr) {
    return;
  }
  guint id = gtk_ui_manager_new_merge_id(vwin->ui);
  gtk_ui_manager_add_ui(vwin->ui, id, path, nullptr, nullptr, GTK_UI_MANAGER_SEPARATOR, FALSE);
}
