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

// What a package call dialog (its window, dlg) says about the object being
// defined for one of its arguments: *series_ok (when given) is 1 unless the
// dialog carries "matrix-no-series" object data; *name (when given) becomes a
// new copy (g_free) of the "parname" of the dialog's "button" object data
// when that names neither a series nor an existing object, and is left
// alone otherwise. Nothing happens for a NULL dialog.
void get_fncall_param_info(GtkWidget *dlg, int *series_ok, char **name);
