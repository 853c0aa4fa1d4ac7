// Calling package functions from dialogs and menus, and the registry of
// packages attached to menus.
#pragma once

struct ViewerWindow;
typedef struct _GtkWidget GtkWidget;

// Adds the menu items of the registered packages to the main window's menus.
void maybe_add_packages_to_menus(ViewerWindow *vwin);

// Writes the package registry back when it changed in this run, then frees
// it. Called at program exit.
void destroy_gui_package_info(void);

// After count new series or scalars were defined from a call dialog's "+" button: the
// argument widget arg (a combo box with text, "ptype" TYPE_SERIES or TYPE_SCALAR) is refilled
// with the names of that type, selects the new one, and its dialog is raised.
void fncall_register_genr(int count, GtkWidget *arg);
