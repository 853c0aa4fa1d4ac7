// The main window's action table (main_entries) and the handler that tells
// the user plainly when a menu item's work is not part of the program yet.
#pragma once

#include <gtk/gtk.h>

// The 260 rows of the main window's actions: 36 submenus and 224 items.
// Borrowed, static.
const GtkActionEntry *main_action_entries(int *n_entries);

// "activate" handler of an item whose work is not part of the program yet:
// a warning box naming the item ("<label> is not available yet").
void action_not_available(GtkAction *action, gpointer data);

// The action's label without mnemonic marks and trailing dots, or its name
// when it has no label. A new string; caller g_frees.
char *action_display_name(GtkAction *action);

// Adds the items that the menu definition leaves to code (menu font,
// X-12-ARIMA, TRAMO, new instance), each after a neighbouring item of its
// menu so that it ends up at /menubar/<menu>/<action>; then the items of the
// recent-file lists.
void add_main_menu_items_by_code(GtkUIManager *ui);

// Tooltips of the Help menu's guides to the add-ons.
void set_main_menu_tooltips(GtkUIManager *ui);
