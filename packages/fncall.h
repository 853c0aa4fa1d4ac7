// Calling package functions from dialogs and menus, and the registry of
// packages attached to menus.
#pragma once

struct ViewerWindow;

// Adds the menu items of the registered packages to the main window's menus.
void maybe_add_packages_to_menus(ViewerWindow *vwin);

// Writes the package registry back when it changed in this run, then frees
// it. Called at program exit.
void destroy_gui_package_info(void);
