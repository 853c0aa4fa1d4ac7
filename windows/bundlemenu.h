// The menus of a window that shows a bundle: its members, each of which can
// be saved as a series or a user variable, and the plots of the function
// package that made it.
#pragma once

struct ViewerWindow;
struct Bundle;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAction GtkAction;

// The menu of the members of the window's bundle (vwin->data), or NULL when
// it has none to offer. Each item is an action named by the member key whose
// activation runs save_bundled_item_call. With more than 12 members of more
// than one type group the members go into one submenu per group ("scalars",
// "series", "matrices", "strings", "bundles", "arrays", "lists"). Empty
// members and matrices with no rows or no columns get no item. The caller
// owns the menu.
GtkWidget *make_bundle_content_menu(ViewerWindow *vwin);

// The label of the member key of b at the top of the menu (layered 0) or
// inside a type submenu (layered 1), underscores doubled; NULL when the
// member gets no item. g_free.
char *bundle_member_label(const Bundle *b, const char *key, int layered);

// The menu of the plots of the package that made the window's bundle, one
// item per value label of the plot function's index parameter (greyed when
// the package's check says that plot cannot be drawn now), or NULL when the
// package has no plot function, the index has no labels, or the check
// leaves nothing to draw (*noplot then 1). The caller owns the menu.
GtkWidget *make_bundle_plot_menu(ViewerWindow *vwin, int *noplot);

// Runs the plot the action names ("function:index") on the window's bundle;
// an error is shown.
void bundle_plot_call(GtkAction *action, ViewerWindow *vwin);

// Saves the member named by the action of the window's bundle: a series no
// longer than the dataset as a series (observations 0 on), a one-column
// matrix made from a series whose first and last observations both lie in
// the dataset as a series over them, anything else as a user variable whose
// name the user is asked for (a longer series as a column matrix). Errors
// are shown; nothing is stored then.
void save_bundled_item_call(GtkAction *action, ViewerWindow *vwin);
