// Menu bars of viewer windows: built once from an action table and a UI
// description, then extended at run time with items, radio groups, submenus
// and separators, each addition returning the merge id that removes it again.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// Empties the entry's stock id, accelerator, tooltip and callback, keeping
// its name and label.
void action_entry_init(GtkActionEntry *entry);

// Builds the viewer's menu bar: a "MyActions" group of the n entries (their
// callbacks get vwin as user data) in a new UI manager stored in vwin->ui
// (the record holds the one reference), whose accelerators work in
// vwin->window; the description is merged (a parse error is logged as
// "building menus failed: %s" and processing goes on) and vwin->mbar becomes
// the "/menubar" widget (NULL when the description has none). Returns 0.
int vwin_add_ui(ViewerWindow *vwin, const GtkActionEntry *entries, guint n, const char *ui_info);

// The "AdHoc" group of the UI manager with *newgroup = 0, or a new one (not
// yet inserted; the caller inserts it and drops its reference) with
// *newgroup = 1.
GtkActionGroup *get_ad_hoc_group(GtkUIManager *ui, int *newgroup);

// Adds the entry's action to the "AdHoc" group and a menu item for it at the
// end of path; returns the merge id (0 without a UI manager).
guint vwin_menu_add_item(ViewerWindow *vwin, const char *path, const GtkActionEntry *entry);

// The same for n entries under one merge id, in table order.
guint vwin_menu_add_items(ViewerWindow *vwin, const char *path, const GtkActionEntry *entries,
                          guint n);

// Replaces any action group named grpname by a new one holding the entry,
// with a menu item at path; returns the merge id.
guint vwin_menu_add_item_unique(ViewerWindow *vwin, const char *grpname, const char *path,
                                const GtkActionEntry *entry);

// A new "Radios" group of n radio actions (initial value, change callback
// with vwin as user data) and one menu item each at path; returns the merge id.
guint vwin_menu_add_radios(ViewerWindow *vwin, const char *path, const GtkRadioActionEntry *entries,
                           guint n, int deflt, GCallback callback);

// A submenu for the entry at path, its action in a new group "NewMenu%d"
// (numbered for the whole run across all windows); returns the merge id.
guint vwin_menu_add_menu(ViewerWindow *vwin, const char *path, const GtkActionEntry *entry);

// A separator at the end of path under a new merge id.
void vwin_menu_add_separator(ViewerWindow *vwin, const char *path);
